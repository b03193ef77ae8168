// The Updater against a private nginx on 127.0.0.1: checks and installations
// over TLS with the test CA, signed manifests (a key made with openssl at test
// time), and the failures a player can meet. After every failure the
// installation folder holds the previous release, unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/net/loopback_server.h"
#include "tests/net/nginx_fixture.h"
#include "tests/net/test_certs.h"
#include "tests/update/update_test_util.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using updatetest::read;
using updatetest::snapshot;
using updatetest::write;
using Clock = std::chrono::steady_clock;

const Files OLD_RELEASE = {{"velbrin_stapix", "programm 1.0.0"}, {"assets/a.txt", "a bleibt"},
                           {"assets/b.txt", "b alt"}};
const Files NEW_RELEASE = {{"velbrin_stapix", "programm 1.0.1 " + updatetest::bytes(300000, 1)},
                           {"assets/a.txt", "a bleibt"},
                           {"assets/b.txt", "b neu"},
                           {"assets/c.txt", "c ist neu"}};
constexpr int TIMEOUT_MS = 5000;

// The publisher's key pair and a second one nobody trusts, made once.
struct Keys {
    std::string folder;
    std::string privateFile, publicPem;
    std::string strangerFile;
    bool ok = false;
};

// The releases of the system the tests run on ("linux", "windows").
const std::string SYSTEM = update::systemName();

// A command of the host (openssl); the paths in it are quoted with hostFile().
bool run(const std::string& command) {
    return nettest::runHostShell(command + " >/dev/null 2>&1", nettest::temporaryBase()) == 0;
}
std::string hostFile(const fs::path& file) { return nettest::shellQuoted(nettest::hostPath(file.string())); }

// Writes the signature of `manifest` beside it, as "<manifest>.sig".
bool sign(const fs::path& manifest, const std::string& keyFile) {
    return run("openssl dgst -sha256 -sign " + hostFile(keyFile) + " -out " + hostFile(manifest.string() + ".sig") +
               " " + hostFile(manifest));
}

const Keys& keys() {
    static updatetest::Folder folder;
    static Keys made = [] {
        Keys k;
        k.folder = folder.path.string();
        k.privateFile = k.folder + "/publisher.pem";
        k.strangerFile = k.folder + "/stranger.pem";
        std::string publicFile = k.folder + "/publisher.pub.pem";
        k.ok = run("openssl ecparam -name prime256v1 -genkey -noout -out " + hostFile(k.privateFile)) &&
               run("openssl ecparam -name prime256v1 -genkey -noout -out " + hostFile(k.strangerFile)) &&
               run("openssl ec -in " + hostFile(k.privateFile) + " -pubout -out " + hostFile(publicFile));
        k.publicPem = read(publicFile);
        return k;
    }();
    return made;
}

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const testcerts::Certificates& certs = testcerts::certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        ASSERT_TRUE(keys().ok) << "openssl could not make the test keys";
        site = std::make_unique<updatetest::Folder>();
        nginx = std::make_unique<nettest::NginxServer>();
        ASSERT_TRUE(nginx->start(site->path.string(), certs.localhost.certFile, certs.localhost.keyFile))
            << nginx->error;
    }
    static void TearDownTestSuite() {
        nginx.reset();
        site.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(nginx) << "nginx is not serving";
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(site->path)) fs::remove_all(entry.path(), ignored);
        for (const auto& [path, content] : OLD_RELEASE) write(install.path / path, content);
    }

    // Publishes `files` as `version` for this system, signed with `keyFile` (none: no signature).
    static std::string publish(const std::string& version, const Files& files, const std::string& keyFile) {
        std::string manifest = "MARULLA-UPDATE 1\nversion " + version + "\nbase " + SYSTEM + "/" + version + "/\n";
        for (const auto& [path, content] : files) {
            write(site->path / SYSTEM / version / path, content);
            manifest += "file " + update::sha256Hex(content) + " " + std::to_string(content.size()) + " " +
                        (path == "velbrin_stapix" ? "x " : "- ") + path + "\n";
        }
        fs::path manifestFile = site->path / SYSTEM / "latest.txt";
        write(manifestFile, manifest);
        if (!keyFile.empty())
            sign(manifestFile, keyFile);
        return manifest;
    }

    update::Updater::Options options(bool tls = true) const {
        update::Updater::Options o;
        o.host = "localhost";
        o.port = tls ? nginx->tlsPort : nginx->plainPort;
        o.tls = tls;
        o.trust.systemRoots = false;
        o.trust.extraRoots = testcerts::certificates().caPem;
        o.installDir = install.path;
        o.currentVersion = "v1.0.0";
        o.timeoutMs = TIMEOUT_MS;
        o.publicKey = keys().publicPem;
        return o;
    }

    // Polls until the updater leaves `busy`; returns the state it reached.
    static int waitWhile(update::Updater& updater, int busy, std::vector<float>* progress = nullptr) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (updater.state() == busy && Clock::now() < deadline) {
            if (progress) progress->push_back(updater.progress());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return updater.state();
    }

    static int checked(update::Updater& updater) {
        updater.check();
        return waitWhile(updater, update::Updater::Checking);
    }

    static std::unique_ptr<updatetest::Folder> site;
    static std::unique_ptr<nettest::NginxServer> nginx;
    updatetest::Folder install;
};

std::unique_ptr<updatetest::Folder> UpdaterTest::site;
std::unique_ptr<nettest::NginxServer> UpdaterTest::nginx;

TEST_F(UpdaterTest, ChecksAndInstallsASignedReleaseOverTls) {
    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    update::Updater updater(options());
    EXPECT_EQ(updater.state(), update::Updater::Idle);
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    EXPECT_EQ(updater.offeredVersion(), "v1.0.1");
    EXPECT_EQ(updater.progress(), 0.0f);

    std::vector<float> progress;
    updater.install();
    ASSERT_EQ(waitWhile(updater, update::Updater::Installing, &progress), update::Updater::Installed)
        << updater.error();
    EXPECT_EQ(updater.error(), "");
    EXPECT_EQ(updater.progress(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress went backwards";

    Files expected = NEW_RELEASE;
    expected["velbrin_stapix.alt"] = OLD_RELEASE.at("velbrin_stapix");
    expected["assets/b.txt.alt"] = OLD_RELEASE.at("assets/b.txt");
    expected["update-alt.txt"] = "assets/b.txt.alt\nvelbrin_stapix.alt\n";  // manifest order
    EXPECT_TRUE(updatetest::holds(install.path, expected));
#ifndef _WIN32  // Windows files have no execute permission
    EXPECT_NE(fs::status(install.path / "velbrin_stapix").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif

    updater.install();  // Installed is final
    updater.check();
    EXPECT_EQ(updater.state(), update::Updater::Installed);

    update::cleanup(install.path);  // the next start
    EXPECT_TRUE(updatetest::holds(install.path, NEW_RELEASE));
}

TEST_F(UpdaterTest, OffersEveryOtherVersionButNotTheInstalledOne) {
    const std::pair<const char*, int> cases[] = {{"v1.0.1", update::Updater::Available},
                                                 {"v0.9.0", update::Updater::Available},
                                                 {"v1.0.0", update::Updater::UpToDate}};
    for (const auto& [version, expected] : cases) {
        publish(version, NEW_RELEASE, keys().privateFile);
        update::Updater updater(options());
        EXPECT_EQ(checked(updater), expected) << version << ": " << updater.error();
        EXPECT_EQ(updater.offeredVersion(), version);
    }
}

TEST_F(UpdaterTest, MatchingFilesAreNotDownloadedAgain) {
    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    for (const auto& [path, content] : NEW_RELEASE) write(install.path / path, content);
    fs::remove_all(site->path / SYSTEM / "v1.0.1");  // a download would fail now
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
    EXPECT_EQ(updater.progress(), 1.0f);
}

// One failure each; every one leaves the previous release in place.
struct FailureCase {
    const char* name;
    std::function<void()> damage;  // after publishing a good release
    std::function<void(update::Updater::Options&)> adjust;
    bool duringInstall;  // the check succeeds and the installation fails
    std::string error;   // the message, or its beginning when it ends in ": "
};

TEST_F(UpdaterTest, FailuresLeaveThePreviousRelease) {
    const fs::path root = site->path;
    const nettest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    const auto none = [](update::Updater::Options&) {};
    const std::vector<FailureCase> cases = {
        {"no release for this system", [&] { fs::remove_all(root / SYSTEM); }, none, false,
         "Keine Verbindung zum Update-Server: Auf dem Server liegt diese Datei nicht (404)."},
        {"server not trusted", [] {}, [](auto& o) { o.trust.extraRoots.clear(); }, false,
         "Keine Verbindung zum Update-Server: "},
        {"nobody listening", [] {}, [&](auto& o) { o.port = closed.port(); }, false,
         "Keine Verbindung zum Update-Server: "},
        {"signature missing", [&] { fs::remove(root / SYSTEM / "latest.txt.sig"); }, none, false,
         "Die Liste der neuen Fassung ist nicht unterschrieben."},
        {"signed by a stranger",
         [&] {
             sign(root / SYSTEM / "latest.txt", keys().strangerFile);
         },
         none, false, "Die Unterschrift der Liste der neuen Fassung stimmt nicht."},
        {"manifest changed after signing",
         [&] { write(root / SYSTEM / "latest.txt", read(root / SYSTEM / "latest.txt") + "\n"); }, none, false,
         "Die Unterschrift der Liste der neuen Fassung stimmt nicht."},
        {"signature of garbage", [&] { write(root / SYSTEM / "latest.txt.sig", "keine Unterschrift"); }, none, false,
         "Die Unterschrift der Liste der neuen Fassung stimmt nicht."},
        {"signed but invalid manifest",
         [&] {
             write(root / SYSTEM / "latest.txt", "MARULLA-UPDATE 1\r\nversion v1.0.1\n");
             sign(root / SYSTEM / "latest.txt", keys().privateFile);
         },
         none, false, "Die Liste der neuen Fassung ist beschädigt."},
        {"plain HTTP without a key", [] {}, [this](auto& o) { o = options(false), o.publicKey.clear(); }, false,
         "Ohne den Schlüssel des Herausgebers lädt das Spiel Updates nur über eine verschlüsselte Verbindung."},
        {"file corrupted on the server", [&] { write(root / SYSTEM / "v1.0.1/assets/c.txt", "c ist NEU"); }, none,
         true, "Eine Datei des Updates ist beschädigt angekommen: assets/c.txt"},
        {"file missing on the server", [&] { fs::remove(root / SYSTEM / "v1.0.1/assets/b.txt"); }, none, true,
         "Das Update ließ sich nicht laden: Auf dem Server liegt diese Datei nicht (404)."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        publish("v1.0.1", NEW_RELEASE, keys().privateFile);
        c.damage();
        update::Updater::Options o = options();
        c.adjust(o);
        update::Updater updater(o);
        int state = checked(updater);
        if (c.duringInstall) {
            ASSERT_EQ(state, update::Updater::Available) << updater.error();
            updater.install();
            state = waitWhile(updater, update::Updater::Installing);
        }
        EXPECT_EQ(state, update::Updater::Failed);
        if (c.error.ends_with(": "))
            EXPECT_TRUE(updater.error().starts_with(c.error) && updater.error().size() > c.error.size())
                << updater.error();
        else
            EXPECT_EQ(updater.error(), c.error);
        EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
        EXPECT_EQ(updater.progress(), 0.0f);
    }
}

TEST_F(UpdaterTest, KeylessClientUsesTls) {
    publish("v1.0.1", NEW_RELEASE, "");
    update::Updater::Options o = options();
    o.publicKey.clear();
    update::Updater updater(o);
    EXPECT_EQ(checked(updater), update::Updater::Available) << updater.error();
}

TEST_F(UpdaterTest, SignedReleaseOverPlainHttp) {
    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    update::Updater updater(options(false));
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
}

// A folder the game cannot write into. Made the same way on every system and
// for every user (root ignores write permissions): a folder stands where the
// installation writes its journal before renaming it into place.
TEST_F(UpdaterTest, UnwritableInstallationFolderFailsBeforeAnythingChanges) {
    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    ASSERT_TRUE(fs::create_directory(install.path / "update-journal.tmp"));
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_EQ(updater.error(), "Das Update lässt sich nicht speichern. Ist der Ordner des Spiels schreibgeschützt?");
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
    EXPECT_FALSE(fs::exists(install.path / "update-journal.txt"));
}

TEST_F(UpdaterTest, RetryAfterAFailedInstallation) {
    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    fs::remove(site->path / SYSTEM / "v1.0.1/assets/c.txt");
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    updater.install();
    ASSERT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_EQ(updater.offeredVersion(), "v1.0.1");  // the manifest stays

    publish("v1.0.1", NEW_RELEASE, keys().privateFile);
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    EXPECT_EQ(updater.error(), "");
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
}

// A slow server: the download is under way long enough to cut it.
class SlowServer : public UpdaterTest {
protected:
    void SetUp() override {
        const testcerts::Certificates& certs = testcerts::certificates();
        slow.limitRate = "512k";
        ASSERT_TRUE(slow.start(site->path.string(), certs.localhost.certFile, certs.localhost.keyFile)) << slow.error;
        UpdaterTest::SetUp();
        Files release = NEW_RELEASE;
        release["assets/gross.bin"] = updatetest::bytes(4 << 20, 2);
        publish("v1.0.1", release, keys().privateFile);
    }
    update::Updater::Options slowOptions() {
        update::Updater::Options o = options();
        o.port = slow.tlsPort;
        return o;
    }
    bool waitForProgress(update::Updater& updater) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (updater.progress() <= 0.0f && updater.state() == update::Updater::Installing && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return updater.progress() > 0.0f && updater.state() == update::Updater::Installing;
    }
    nettest::NginxServer slow;
};

TEST_F(SlowServer, ServerGoneMidDownload) {
    update::Updater updater(slowOptions());
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    updater.install();
    ASSERT_TRUE(waitForProgress(updater));
    slow.stop();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_TRUE(updater.error().starts_with("Das Update ließ sich nicht laden: ")) << updater.error();
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
}

TEST_F(SlowServer, DestroyingDuringAnInstallationStopsTheDownloadAndWaits) {
    {
        update::Updater updater(slowOptions());
        ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
        updater.install();
        ASSERT_TRUE(waitForProgress(updater));
    }
    // The worker has finished: the staging folder is gone, nothing else changed.
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
}

TEST_F(UpdaterTest, DestroyingDuringACheckDoesNotWaitForTheServer) {
    nettest::Listener silent;  // takes connections into its backlog and never answers
    ASSERT_TRUE(silent.listening());
    update::Updater::Options o = options();
    o.port = silent.port();
    o.timeoutMs = 60000;
    auto started = Clock::now();
    {
        update::Updater updater(o);
        updater.check();
        EXPECT_EQ(updater.state(), update::Updater::Checking);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30)) << "the destructor waited for the check";
}

}  // namespace
