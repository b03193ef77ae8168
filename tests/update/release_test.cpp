// The release tool: what it publishes from an installation folder passes the
// game's own checks (manifest, digests, stamp), openssl agrees with its
// signatures as the README checks them by hand, every publish and roll-back
// has a higher serial, names the game would refuse are refused at publishing,
// and the private key is its owner's alone from its first moment.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/update/update_test_util.h"
#include "tools/release/release.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using updatetest::read;
using updatetest::write;

// Gives each test its own temporary folder with an installation to publish from, a web folder to
// publish to and a new key pair. Tests call release::publish or the command line tool and then
// read the results back with the update functions, so the writing side is checked by the reading
// side.
class Release : public ::testing::Test {
protected:
    void SetUp() override {
        write(from() / "velbrin_stapix", "programm");
        // The tests of the published list expect the executable flag on this file and on no other.
        fs::permissions(from() / "velbrin_stapix", fs::perms::owner_exec, fs::perm_options::add);
        write(from() / "assets/pics/bg.png", updatetest::bytes(70000, 3));
        write(from() / "assets/fonts/NotoSans-Bold.ttf", "schrift");
        // What an updated installation keeps beside its files: never published.
        write(from() / "velbrin_stapix.alt", "alt");
        write(from() / "update-alt.txt", "velbrin_stapix.alt\n");
        write(from() / "update-neu/halb", "x");
        std::string error;
        // A fatal failure here keeps the test body from running, so no test goes on without keys.
        ASSERT_TRUE(release::makeKeyPair(privatePem, publicPem, error)) << error;
    }
    // Source and target lie side by side, so nothing published ends up among the files of the next
    // publish.
    fs::path from() const { return folder.path / "installation"; }
    fs::path to() const { return folder.path / "www"; }
    // The fields are filled by position: source, version, system, target, private key. Tests that
    // need something else change the returned copy.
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
    // SetUp wrote six files; the three left over from an update are not counted.
    EXPECT_EQ(result.files, 3);
    EXPECT_TRUE(result.signedManifest);

    // Read once, so that signature, parsing and digest below all judge the same bytes.
    std::string text = read(to() / "linux/latest.txt");
    std::string signature = read(to() / "linux/latest.txt.sig");
    EXPECT_TRUE(update::verifySignature(text, signature, publicPem));
    update::Manifest manifest;
    ASSERT_TRUE(update::parseManifest(text, manifest)) << text;
    EXPECT_EQ(manifest.version, "v1.0.1");
    // The base is system and version, each with a slash, and is relative to the web folder: the
    // picture is served from www/linux/v1.0.1/assets/pics/bg.png.
    EXPECT_EQ(manifest.base, "linux/v1.0.1/");
    std::vector<std::string> paths;
    // Measures the copies in the web folder, not the originals, so a damaged or incomplete copy
    // would show here.
    for (const update::File& file : manifest.files) {
        paths.push_back(file.path);
        fs::path served = to() / manifest.base / file.path;
        EXPECT_EQ(update::sha256OfFile(served), file.sha256) << file.path;
        EXPECT_EQ(fs::file_size(served), file.size) << file.path;
        EXPECT_EQ(file.executable, file.path == "velbrin_stapix") << file.path;
    }
    // Also fixes the order of the list, which is sorted by path.
    EXPECT_EQ(paths, (std::vector<std::string>{"assets/fonts/NotoSans-Bold.ttf", "assets/pics/bg.png",
                                               "velbrin_stapix"}));
    // Nothing of the installation differs from the published release.
    EXPECT_TRUE(update::changedFiles(manifest, from()).empty());

    // The stamp names this publish and the list's digest.
    update::Stamp stamp;
    // Reading the stamp takes the public key, and the fields below are compared only after it has
    // succeeded.
    ASSERT_TRUE(update::readStamp(read(to() / "linux/latest.txt.stamp"), publicPem, stamp));
    EXPECT_EQ(stamp.system, "linux");
    EXPECT_EQ(stamp.serial, result.serial);
    EXPECT_EQ(stamp.sha256, update::sha256Hex(text));

    // openssl checks both by hand, as the README shows: the signature is the
    // usual DER form, the stamp's its first four lines and its last line in base64.
    write(folder.path / "public.pem", publicPem);
    const std::string web = (to() / "linux").string();
    // The steps are joined with &&, so the first failure decides the result. The stamp is split
    // into its four signed lines and the second word of its last line, which is decoded to the raw
    // signature. The final grep wants a whole line equal to sha256 and the digest that sha256sum
    // finds for the list.
    const std::string byHand = "cd " + web + " && openssl dgst -sha256 -verify " + (folder.path / "public.pem").string() +
                               " -signature latest.txt.sig latest.txt && head -n 4 latest.txt.stamp > " +
                               (folder.path / "stamp.txt").string() + " && tail -n 1 latest.txt.stamp | cut -d' ' -f2 " +
                               "| base64 -d > " + (folder.path / "stamp.sig").string() +
                               " && openssl dgst -sha256 -verify " + (folder.path / "public.pem").string() +
                               " -signature " + (folder.path / "stamp.sig").string() + " " +
                               (folder.path / "stamp.txt").string() +
                               " && grep -qx \"sha256 $(sha256sum latest.txt | cut -d' ' -f1)\" latest.txt.stamp";
    // The brackets make the redirection cover the whole chain, while the inner redirections to
    // stamp.txt and stamp.sig still apply.
    EXPECT_EQ(std::system(("(" + byHand + ") >/dev/null 2>&1").c_str()), 0) << byHand;
}

TEST_F(Release, EveryPublishAndRollBackHasAHigherSerial) {
    release::PublishResult first, second, back, again;
    std::string error;
    ASSERT_TRUE(release::publish(options(), first, error)) << error;
    // Kept for a comparison byte by byte after the roll-back.
    const std::string firstList = read(to() / "linux/latest.txt");
    const fs::path v101 = folder.path / "v1.0.1";
    // Copied before the program is changed below, because a roll-back needs the files of the old
    // version as they were published.
    fs::copy(from(), v101, fs::copy_options::recursive);
    write(from() / "velbrin_stapix", "programm 1.0.2");
    ASSERT_TRUE(release::publish(options("v1.0.2"), second, error)) << error;
    EXPECT_GT(second.serial, first.serial);

    // Back to v1.0.1: the same list as its first publish, a new stamp.
    release::PublishOptions rollBack = options();
    // The usual source folder holds the program of v1.0.2 by now, so the saved copy takes its
    // place.
    rollBack.from = v101;
    rollBack.rollBack = true;
    ASSERT_TRUE(release::publish(rollBack, back, error)) << error;
    EXPECT_GT(back.serial, second.serial);
    // Equal bytes mean that nothing specific to one publish stands in the list; the serial is
    // found in the stamp alone.
    EXPECT_EQ(read(to() / "linux/latest.txt"), firstList);
    update::Stamp stamp;
    ASSERT_TRUE(update::readStamp(read(to() / "linux/latest.txt.stamp"), publicPem, stamp));
    EXPECT_EQ(stamp.serial, back.serial);

    // An older genuine stamp put back on the server, or one planted with a
    // huge serial and another key, does not pull the next serial down or up.
    write(to() / "linux/latest.txt.stamp", "MARULLA-STEMPEL 1\nsystem linux\nserial 99999999999999999\nsha256 " +
                                               std::string(64, 'a') + "\nsignature AAAA\n");
    ASSERT_TRUE(release::publish(rollBack, again, error)) << error;
    // The stamp with the last serial has just been overwritten, so the new serial cannot simply
    // continue from what that file says. It has to lie above back.serial and below the planted
    // number.
    EXPECT_GT(again.serial, back.serial);
    EXPECT_LT(again.serial, 99999999999999999u);

    // A roll-back only to a published version, and only with exactly its files.
    release::PublishResult refused;
    // This version was never published, so there is nothing to go back to.
    rollBack.version = "v1.0.3";
    EXPECT_FALSE(release::publish(rollBack, refused, error));
    EXPECT_NE(error.find("zurück geht es nur zu einer veröffentlichten Fassung"), std::string::npos) << error;
    rollBack.version = "v1.0.1";
    // Same path, other content: the comparison has to notice changed bytes, not just missing
    // names.
    write(v101 / "assets/fonts/NotoSans-Bold.ttf", "andere schrift");
    EXPECT_FALSE(release::publish(rollBack, refused, error));
    EXPECT_NE(error.find("sind nicht die der veröffentlichten Fassung v1.0.1"), std::string::npos) << error;
    // The font is put right again, which leaves the additional file as the sole reason for the
    // next refusal.
    write(v101 / "assets/fonts/NotoSans-Bold.ttf", "schrift");
    write(v101 / "assets/extra.txt", "mehr");
    EXPECT_FALSE(release::publish(rollBack, refused, error));
    // Checked once after all three refusals; a change made by any of them would still be visible.
    EXPECT_EQ(read(to() / "linux/latest.txt"), firstList) << "a refused roll-back changed the list";
}

TEST_F(Release, RefusesNamesTheGameWouldRefuse) {
    // Each name comes with the part of the message it must cause. For the name with the umlaut
    // just the end of the message is compared.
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
        // No publish has succeeded in this folder yet, so a list found here would have been
        // written in spite of the refusal.
        EXPECT_FALSE(fs::exists(to() / "linux/latest.txt")) << name;
        // Without removing it, the next round could fail because of this name instead of its own.
        fs::remove(from() / name);
    }
    // The version becomes a folder beside the list, so latest.txt and latest.txt.stamp would
    // collide with the files of those names.
    for (const char* version : {"", "v 1", "v/1", ".v1", "latest.txt", "latest.txt.stamp"}) {
        release::PublishResult result;
        std::string error;
        EXPECT_FALSE(release::publish(options(version), result, error)) << version;
        // The start of the message shows that the version was refused and not some file.
        EXPECT_TRUE(error.starts_with("Die Fassung")) << error;
    }
}

TEST_F(Release, NeverChangesAPublishedVersion) {
    release::PublishResult result;
    std::string error;
    ASSERT_TRUE(release::publish(options(), result, error)) << error;
    // The same version with other content would change what was already published under that name.
    write(from() / "velbrin_stapix", "anders");
    EXPECT_FALSE(release::publish(options(), result, error));
    EXPECT_NE(error.find("liegt in"), std::string::npos) << error;
    // The same files pass under a new version, so the refusal above was about the version and not
    // about the content.
    ASSERT_TRUE(release::publish(options("v1.0.2"), result, error)) << error;
    update::Manifest manifest;
    ASSERT_TRUE(update::parseManifest(read(to() / "linux/latest.txt"), manifest));
    EXPECT_EQ(manifest.version, "v1.0.2");
}

TEST_F(Release, UnsignedReleaseHasNoStaleSignature) {
    release::PublishResult result;
    std::string error;
    // Signed first, so that a signature and a stamp exist which would not fit the next list.
    ASSERT_TRUE(release::publish(options(), result, error)) << error;
    release::PublishOptions unsigned_ = options("v1.0.2");
    // An empty key asks for a release without a signature; it is not an error.
    unsigned_.privateKeyPem.clear();
    ASSERT_TRUE(release::publish(unsigned_, result, error)) << error;
    EXPECT_FALSE(result.signedManifest);
    // Both files of the first publish have to be gone, since they belong to the list that has been
    // replaced.
    EXPECT_FALSE(fs::exists(to() / "linux/latest.txt.sig"));
    EXPECT_FALSE(fs::exists(to() / "linux/latest.txt.stamp"));
}

TEST_F(Release, CommandLineMakesKeysPublishesAndRollsBack) {
    const std::string tool = STAPIX_RELEASE_TOOL;
    const std::string keyFile = (folder.path / "privat.pem").string();
    const std::string publicFile = (folder.path / "oeffentlich.pem").string();
    // Returns the raw status of std::system and discards the output; 0 means success.
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(run(tool + " key " + keyFile + " " + publicFile), 0);
    ASSERT_EQ(run(tool + " publish " + from().string() + " v2 linux " + to().string() + " " + keyFile), 0);
    update::Stamp published;
    ASSERT_TRUE(update::readStamp(read(to() / "linux/latest.txt.stamp"), read(publicFile), published));
    write(from() / "velbrin_stapix", "programm 3");
    ASSERT_EQ(run(tool + " publish " + from().string() + " v3 linux " + to().string() + " " + keyFile), 0);
    // Restores the program as it was in v2, because a roll-back is accepted only with exactly the
    // published files.
    write(from() / "velbrin_stapix", "programm");
    ASSERT_EQ(run(tool + " rollback " + from().string() + " v2 linux " + to().string() + " " + keyFile), 0);
    update::Stamp rolledBack;
    ASSERT_TRUE(update::readStamp(read(to() / "linux/latest.txt.stamp"), read(publicFile), rolledBack));
    // Going back to v2 still counts as a newer publish than the first one of v2.
    EXPECT_GT(rolledBack.serial, published.serial);
    update::Manifest manifest;
    ASSERT_TRUE(update::parseManifest(read(to() / "linux/latest.txt"), manifest));
    EXPECT_EQ(manifest.version, "v2");
    write(from() / "kaputt\\name", "x");
    // On POSIX systems std::system returns a wait status with the exit code in the second byte, so
    // code 1 appears as 1 * 256.
    EXPECT_EQ(run(tool + " publish " + from().string() + " v4 linux " + to().string()), 256);  // exit code 1
    EXPECT_NE(run(tool + " hilfe"), 0);
}

// The private key file is made with owner-only access, and no existing file
// or link at either name is ever written through.
TEST_F(Release, KeyFileIsTheOwnersAloneAndNeverReplaced) {
    const std::string tool = STAPIX_RELEASE_TOOL;
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    const fs::path keyFile = folder.path / "privat.pem";
    const fs::path publicFile = folder.path / "oeffentlich.pem";
    // The tool inherits the mask, and with 0 nothing is taken away from the permissions it asks
    // for. The old mask is restored before the result is checked, so a failed check cannot leave 0
    // behind for later tests.
    const mode_t before = ::umask(0);  // the widest the tool may ask for shows
    int made = run(tool + " key " + keyFile.string() + " " + publicFile.string());
    ::umask(before);
    ASSERT_EQ(made, 0);
    // Exactly 0600 for the private key; the public key below gets 0644.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(publicFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const std::string key = read(keyFile);
    // The name for the public key is unused, so the refusal must come from the existing private
    // key.
    EXPECT_NE(run(tool + " key " + keyFile.string() + " " + (folder.path / "b.pem").string()), 0);
    EXPECT_EQ(read(keyFile), key) << "an existing key was overwritten";

    // A link where the key is to go: refused, and its target never made.
    const fs::path linked = folder.path / "verlinkt.pem";
    // The target does not exist. An ordinary open that creates files would follow the link and
    // make ziel.pem, which the last check rules out.
    fs::create_symlink(folder.path / "ziel.pem", linked);
    EXPECT_NE(run(tool + " key " + linked.string() + " " + (folder.path / "c.pem").string()), 0);
    EXPECT_FALSE(fs::exists(folder.path / "ziel.pem"));
}

}  // namespace
