// The release tool: what it publishes from an installation folder passes the
// game's own checks (manifest, digests, signature), openssl agrees with its
// signatures, and names the game would refuse are refused at publishing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/update/update_test_util.h"
#include "tools/release/release.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using updatetest::read;
using updatetest::write;

class Release : public ::testing::Test {
protected:
    void SetUp() override {
        write(from() / "velbrin_stapix", "programm");
        fs::permissions(from() / "velbrin_stapix", fs::perms::owner_exec, fs::perm_options::add);
        write(from() / "assets/pics/bg.png", updatetest::bytes(70000, 3));
        write(from() / "assets/fonts/NotoSans-Bold.ttf", "schrift");
        // What an updated installation keeps beside its files: never published.
        write(from() / "velbrin_stapix.alt", "alt");
        write(from() / "update-alt.txt", "velbrin_stapix.alt\n");
        write(from() / "update-neu/halb", "x");
        std::string error;
        ASSERT_TRUE(release::makeKeyPair(privatePem, publicPem, error)) << error;
    }
    fs::path from() const { return folder.path / "installation"; }
    fs::path to() const { return folder.path / "www"; }
    release::PublishOptions options(const std::string& version = "v1.0.1") const {
        return {from(), version, "linux", to(), privatePem};
    }

    updatetest::Folder folder;
    std::string privatePem, publicPem;
};

TEST_F(Release, PublishesWhatTheGameAccepts) {
    release::PublishResult result;
    std::string error;
    ASSERT_TRUE(release::publish(options(), result, error)) << error;
    EXPECT_EQ(result.files, 3);
    EXPECT_TRUE(result.signedManifest);

    std::string text = read(to() / "linux/latest.txt");
    std::string signature = read(to() / "linux/latest.txt.sig");
    EXPECT_TRUE(update::verifySignature(text, signature, publicPem));
    update::Manifest manifest;
    ASSERT_TRUE(update::parseManifest(text, manifest)) << text;
    EXPECT_EQ(manifest.version, "v1.0.1");
    EXPECT_EQ(manifest.base, "linux/v1.0.1/");
    std::vector<std::string> paths;
    for (const update::File& file : manifest.files) {
        paths.push_back(file.path);
        fs::path served = to() / manifest.base / file.path;
        EXPECT_EQ(update::sha256OfFile(served), file.sha256) << file.path;
        EXPECT_EQ(fs::file_size(served), file.size) << file.path;
        EXPECT_EQ(file.executable, file.path == "velbrin_stapix") << file.path;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"assets/fonts/NotoSans-Bold.ttf", "assets/pics/bg.png",
                                               "velbrin_stapix"}));
    // Nothing of the installation differs from the published release.
    EXPECT_TRUE(update::changedFiles(manifest, from()).empty());

    // The signature is the usual DER form: openssl checks it with the public key.
    write(folder.path / "public.pem", publicPem);
    std::string command = "openssl dgst -sha256 -verify " + (folder.path / "public.pem").string() + " -signature " +
                          (to() / "linux/latest.txt.sig").string() + " " + (to() / "linux/latest.txt").string() +
                          " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Release, RefusesNamesTheGameWouldRefuse) {
    const std::vector<std::pair<std::string, std::string>> badFiles = {
        {"assets/mit leerzeichen.png", "»assets/mit leerzeichen.png« taugt nicht"},
        {"assets/.versteckt", "»assets/.versteckt« taugt nicht"},
        {"-programm", "»-programm« taugt nicht"},
        {"assets/\xc3\xa4rger.txt", "taugt nicht"},
    };
    for (const auto& [name, message] : badFiles) {
        write(from() / name, "x");
        release::PublishResult result;
        std::string error;
        EXPECT_FALSE(release::publish(options(), result, error)) << name;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(to() / "linux/latest.txt")) << name;
        fs::remove(from() / name);
    }
    for (const char* version : {"", "v 1", "v/1", ".v1"}) {
        release::PublishResult result;
        std::string error;
        EXPECT_FALSE(release::publish(options(version), result, error)) << version;
        EXPECT_TRUE(error.starts_with("Die Fassung")) << error;
    }
}

TEST_F(Release, NeverChangesAPublishedVersion) {
    release::PublishResult result;
    std::string error;
    ASSERT_TRUE(release::publish(options(), result, error)) << error;
    write(from() / "velbrin_stapix", "anders");
    EXPECT_FALSE(release::publish(options(), result, error));
    EXPECT_NE(error.find("liegt in"), std::string::npos) << error;
    ASSERT_TRUE(release::publish(options("v1.0.2"), result, error)) << error;
    update::Manifest manifest;
    ASSERT_TRUE(update::parseManifest(read(to() / "linux/latest.txt"), manifest));
    EXPECT_EQ(manifest.version, "v1.0.2");
}

TEST_F(Release, UnsignedReleaseHasNoStaleSignature) {
    release::PublishResult result;
    std::string error;
    ASSERT_TRUE(release::publish(options(), result, error)) << error;
    release::PublishOptions unsigned_ = options("v1.0.2");
    unsigned_.privateKeyPem.clear();
    ASSERT_TRUE(release::publish(unsigned_, result, error)) << error;
    EXPECT_FALSE(result.signedManifest);
    EXPECT_FALSE(fs::exists(to() / "linux/latest.txt.sig"));
}

TEST_F(Release, CommandLineMakesKeysAndPublishes) {
    const std::string tool = STAPIX_RELEASE_TOOL;
    const std::string keyFile = (folder.path / "privat.pem").string();
    const std::string publicFile = (folder.path / "oeffentlich.pem").string();
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(run(tool + " key " + keyFile + " " + publicFile), 0);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(run(tool + " key " + keyFile + " " + publicFile), 0) << "an existing key was overwritten";
    ASSERT_EQ(run(tool + " publish " + from().string() + " v2 linux " + to().string() + " " + keyFile), 0);
    EXPECT_TRUE(update::verifySignature(read(to() / "linux/latest.txt"), read(to() / "linux/latest.txt.sig"),
                                        read(publicFile)));
    write(from() / "kaputt\\name", "x");
    EXPECT_EQ(run(tool + " publish " + from().string() + " v3 linux " + to().string()), 256);  // exit code 1
    EXPECT_NE(run(tool + " hilfe"), 0);
}

}  // namespace
