// The Updater against a private nginx on 127.0.0.1: checks and installations
// over TLS with the test CA, stamped manifests (keys made by the release
// tool's library at test time), and the failures a player can meet. After
// every failure the installation folder holds the previous release, unchanged.
// Releases the game must refuse: an older one served again, one for the other
// system, one naming the updater's own files; a roll-back published by the
// release tool is installed, and checks while the tool publishes see the old
// or the new release, never a forgery.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/kit/loopback_server.h"
#include "tests/kit/nginx.h"
#include "tests/kit/certificates.h"
#include "tests/update/update_test_util.h"
#include "tools/release/release.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using updatetest::read;
using updatetest::snapshot;
using updatetest::write;
using Clock = std::chrono::steady_clock;

// The two releases cover the three kinds of file an update meets: assets/a.txt is equal in both
// and stays untouched, assets/b.txt and the program are replaced, and assets/c.txt is new.
const Files OLD_RELEASE = {{"velbrin_stapix", "programm 1.0.0"}, {"assets/a.txt", "a bleibt"},
                           {"assets/b.txt", "b alt"}};
const Files NEW_RELEASE = {{"velbrin_stapix", "programm 1.0.1 " + updatetest::bytes(300000, 1)},
                           {"assets/a.txt", "a bleibt"},
                           {"assets/b.txt", "b neu"},
                           {"assets/c.txt", "c ist neu"}};
constexpr int TIMEOUT_MS = 5000;

const char* const MSG_STALE = "Der Update-Server bietet eine ältere Liste an als zuletzt; das Spiel lehnt sie ab.";
const char* const MSG_PUBLISHING =
    "Auf dem Update-Server wird gerade eine neue Fassung abgelegt; das Spiel fragt beim nächsten Mal wieder.";
const char* const MSG_BAD_SIGNATURE = "Die Unterschrift der Liste der neuen Fassung stimmt nicht.";

// The publisher's key pair and a second one nobody trusts, made once.
struct Keys {
    std::string privatePem, publicPem;
    std::string strangerPem, strangerPublicPem;
    // Stays false when either pair could not be made; SetUpTestSuite checks it before a test uses
    // the keys.
    bool ok = false;
};

// The static is filled at the first call and then shared, so stamps signed in one test and the
// public key given to an updater in another belong to the same pair.
const Keys& keys() {
    static Keys made = [] {
        Keys k;
        std::string error;
        k.ok = release::makeKeyPair(k.privatePem, k.publicPem, error) &&
               release::makeKeyPair(k.strangerPem, k.strangerPublicPem, error);
        return k;
    }();
    return made;
}

// The releases of the system the tests run on ("linux", "windows"), and the other one.
const std::string SYSTEM = update::systemName();
const std::string OTHER_SYSTEM = SYSTEM == "linux" ? "windows" : "linux";

// The web folder, its nginx and the serial counter are shared by the whole suite, while the
// installation folder belongs to a single test. A test publishes into the web folder, lets an
// Updater check and install from it, and compares the installation folder with the expected files.
class UpdaterTest : public ::testing::Test {
protected:
    // SlowServer inherits this function and its counterpart, so they run once for that suite too
    // and make a new web folder and server for it.
    static void SetUpTestSuite() {
        const testcerts::Certificates& certs = testcerts::certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        ASSERT_TRUE(keys().ok) << "no test keys";
        site = std::make_unique<updatetest::Folder>();
        nginx = std::make_unique<nettest::NginxServer>();
        ASSERT_TRUE(nginx->start(site->path.string(), certs.localhost.certFile, certs.localhost.keyFile))
            << nginx->error;
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves.
        nginx.reset();
        site.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(nginx) << "nginx is not serving";
        std::error_code ignored;
        // Empties the web folder but keeps the folder itself, because the running nginx serves
        // from it. The tests with a table of cases call SetUp again for each case to get back to
        // this state.
        for (const auto& entry : fs::directory_iterator(site->path)) fs::remove_all(entry.path(), ignored);
        // Writes the old files over whatever is there but deletes nothing, so a stray file left in
        // the installation by one case would still be seen in the next.
        for (const auto& [path, content] : OLD_RELEASE) write(install.path / path, content);
    }

    // Publishes `files` as `version` for this system with the stamp of the next
    // serial, signed with `keyPem` (none: no stamp). Returns the manifest.
    static std::string publish(const std::string& version, const Files& files, const std::string& keyPem,
                               const std::string& base = "") {
        // The base is the folder on the server below which the files lie, by default for example
        // "linux/v1.0.1/". Passing another one lets a test point the list at a different system.
        std::string manifest = "MARULLA-UPDATE 1\nversion " + version + "\nbase " +
                               (base.empty() ? SYSTEM + "/" + version + "/" : base) + "\n";
        for (const auto& [path, content] : files) {
            write(site->path / SYSTEM / version / path, content);
            // A line carries hash, size, the mark for an executable file and the path. "b neu"
            // gives size 5 and the mark "-"; the program gets "x", which becomes its execute
            // permission when installed.
            manifest += "file " + update::sha256Hex(content) + " " + std::to_string(content.size()) + " " +
                        (path == "velbrin_stapix" ? "x " : "- ") + path + "\n";
        }
        write(site->path / SYSTEM / "latest.txt", manifest);
        // A stamp from an earlier publish would otherwise remain beside an unsigned list and
        // belong to different content.
        fs::remove(site->path / SYSTEM / "latest.txt.stamp");
        // The serial rises only for a signed publish. Tests that stamp by hand pass ++lastSerial
        // themselves, or an older number on purpose.
        if (!keyPem.empty()) stamp(manifest, keyPem, ++lastSerial);
        return manifest;
    }

    // Writes the stamp of `manifest` with `serial` (and `system`).
    static void stamp(const std::string& manifest, const std::string& keyPem, std::uint64_t serial,
                      const std::string& system = SYSTEM) {
        std::string text, error;
        // The signature covers system, serial and the hash of the list, so changing one of the
        // three after signing spoils the stamp. A failure here leaves only this helper; the stamp
        // is then not written.
        ASSERT_TRUE(release::signStamp({system, serial, update::sha256Hex(manifest)}, keyPem, text, error)) << error;
        write(site->path / SYSTEM / "latest.txt.stamp", text);
    }

    update::Updater::Options options(bool tls = true) const {
        update::Updater::Options o;
        o.host = "localhost";
        o.port = tls ? nginx->tlsPort : nginx->plainPort;
        o.tls = tls;
        // With the system's roots off, the test CA is the only one trusted, so clearing extraRoots
        // in a case is enough to make the server untrusted.
        o.trust.systemRoots = false;
        o.trust.extraRoots = testcerts::certificates().caPem;
        o.installDir = install.path;
        // This is the version the updater compares with the offer, whatever files lie in the
        // folder. The serial file and the minimum serial keep their defaults here; the tests about
        // older stamps set them.
        o.currentVersion = "v1.0.0";
        o.timeoutMs = TIMEOUT_MS;
        o.publicKey = keys().publicPem;
        return o;
    }

    // Polls until the updater leaves `busy`; returns the state it reached.
    static int waitWhile(update::Updater& updater, int busy, std::vector<float>* progress = nullptr) {
        // The updater works in the background, so its state is polled. After 30 seconds the busy
        // state itself is returned, and a stuck worker shows as a failed comparison instead of a
        // test that hangs.
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (updater.state() == busy && Clock::now() < deadline) {
            // Samples are taken only while the state is still busy, so a fast installation may
            // leave few or none; the final value has to be read separately.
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
    static std::uint64_t lastSerial;
    updatetest::Folder install;
};

std::unique_ptr<updatetest::Folder> UpdaterTest::site;
std::unique_ptr<nettest::NginxServer> UpdaterTest::nginx;
// Counted up before use: the first signed publish of a run gets serial 1001. It is not reset
// between tests, so later publishes keep getting higher numbers.
std::uint64_t UpdaterTest::lastSerial = 1000;

TEST_F(UpdaterTest, ChecksAndInstallsASignedReleaseOverTls) {
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    update::Updater updater(options());
    EXPECT_EQ(updater.state(), update::Updater::Idle);
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    EXPECT_EQ(updater.offeredVersion(), "v1.0.1");
    // A check downloads the list but does not count as progress; the value starts to move with
    // install().
    EXPECT_EQ(updater.progress(), 0.0f);

    std::vector<float> progress;
    updater.install();
    ASSERT_EQ(waitWhile(updater, update::Updater::Installing, &progress), update::Updater::Installed)
        << updater.error();
    EXPECT_EQ(updater.error(), "");
    EXPECT_EQ(updater.progress(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress went backwards";

    Files expected = NEW_RELEASE;
    // Only replaced files leave an ".alt" copy. assets/a.txt was equal and assets/c.txt had no
    // predecessor, so neither appears here.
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

    // Deletes the two set-aside files and their list, after which the folder must equal the new
    // release exactly.
    update::cleanup(install.path);  // the next start
    EXPECT_TRUE(updatetest::holds(install.path, NEW_RELEASE));
}

TEST_F(UpdaterTest, OffersEveryOtherVersionButNotTheInstalledOne) {
    // The version is compared for being different, not for being higher: v0.9.0 is offered to an
    // installed v1.0.0. Going back to an older release is held off by the serial of the stamp, not
    // by the version's name.
    const std::pair<const char*, int> cases[] = {{"v1.0.1", update::Updater::Available},
                                                 {"v0.9.0", update::Updater::Available},
                                                 {"v1.0.0", update::Updater::UpToDate}};
    for (const auto& [version, expected] : cases) {
        publish(version, NEW_RELEASE, keys().privatePem);
        update::Updater updater(options());
        EXPECT_EQ(checked(updater), expected) << version << ": " << updater.error();
        // The version is known even when the result is UpToDate, because the list was read in
        // order to find that out.
        EXPECT_EQ(updater.offeredVersion(), version);
    }
}

TEST_F(UpdaterTest, MatchingFilesAreNotDownloadedAgain) {
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    // The files are already those of v1.0.1 while the options still say v1.0.0, so the check
    // offers the update and the installation finds nothing to fetch.
    for (const auto& [path, content] : NEW_RELEASE) write(install.path / path, content);
    fs::remove_all(site->path / SYSTEM / "v1.0.1");  // a download would fail now
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
    // Progress must reach its end even though no byte was downloaded.
    EXPECT_EQ(updater.progress(), 1.0f);
}

// One failure each; every one leaves the previous release in place.
struct FailureCase {
    const char* name;
    std::function<void()> damage;  // after publishing a good release
    // Changes the options after the damage was done and before the updater is made from them.
    std::function<void(update::Updater::Options&)> adjust;
    // Decides in which phase the failure must come. When true, a failure at the check already
    // breaks the test, so the two phases cannot be confused.
    bool duringInstall;  // the check succeeds and the installation fails
    std::string error;   // the message, or its beginning when it ends in ": "
};

TEST_F(UpdaterTest, FailuresLeaveThePreviousRelease) {
    const fs::path root = site->path;
    // Declared outside the loop because the case that uses its port runs later and refers to this
    // object.
    const nettest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    const auto none = [](update::Updater::Options&) {};
    // Each entry breaks one thing and leaves the rest of the release good, so the message shows
    // which step noticed it. The corrupted file keeps its length of nine characters; its size
    // still agrees with the list and only the hash gives it away.
    const std::vector<FailureCase> cases = {
        {"no release for this system", [&] { fs::remove_all(root / SYSTEM); }, none, false,
         "Keine Verbindung zum Update-Server: Auf dem Server liegt diese Datei nicht (404)."},
        {"server not trusted", [] {}, [](auto& o) { o.trust.extraRoots.clear(); }, false,
         "Keine Verbindung zum Update-Server: "},
        {"nobody listening", [] {}, [&](auto& o) { o.port = closed.port(); }, false,
         "Keine Verbindung zum Update-Server: "},
        {"stamp missing", [&] { fs::remove(root / SYSTEM / "latest.txt.stamp"); }, none, false,
         "Die Liste der neuen Fassung ist nicht unterschrieben."},
        {"stamped by a stranger",
         [&] { stamp(read(root / SYSTEM / "latest.txt"), keys().strangerPem, ++lastSerial); }, none, false,
         MSG_BAD_SIGNATURE},
        {"stamp of garbage", [&] { write(root / SYSTEM / "latest.txt.stamp", "kein Stempel"); }, none, false,
         MSG_BAD_SIGNATURE},
        {"stamp changed after signing",
         [&] {
             std::string text = read(root / SYSTEM / "latest.txt.stamp");
             // "serial " has seven characters, so this is the position of the first digit. Serial
             // 1005 would become 9005: still a well-formed number, and higher than before, so the
             // signature alone must reject it.
             std::size_t digit = text.find("serial ") + 7;
             text[digit] = text[digit] == '9' ? '8' : '9';
             write(root / SYSTEM / "latest.txt.stamp", text);
         },
         none, false, MSG_BAD_SIGNATURE},
        // A genuine stamp of another list: the game cannot tell it from a
        // publish under way, so it fails quietly instead of crying forgery.
        {"manifest changed after stamping",
         [&] { write(root / SYSTEM / "latest.txt", read(root / SYSTEM / "latest.txt") + "\n"); }, none, false,
         MSG_PUBLISHING},
        {"stamped but invalid manifest",
         [&] {
             // The carriage return makes the list malformed. It is stamped again below, so the
             // signature fits and the failure comes from reading the list, not from the stamp.
             write(root / SYSTEM / "latest.txt", "MARULLA-UPDATE 1\r\nversion v1.0.1\n");
             stamp(read(root / SYSTEM / "latest.txt"), keys().privatePem, ++lastSerial);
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
        // GoogleTest called SetUp once for the whole test; each case needs a fresh web folder and
        // the old files.
        SetUp();
        // The order matters: the damage changes files that this publish writes, and the updater
        // must see them only after that.
        publish("v1.0.1", NEW_RELEASE, keys().privatePem);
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
        // The end of a connection message comes from the network layer and may differ. For those
        // cases the beginning must match and some text must follow it.
        if (c.error.ends_with(": "))
            EXPECT_TRUE(updater.error().starts_with(c.error) && updater.error().size() > c.error.size())
                << updater.error();
        else
            EXPECT_EQ(updater.error(), c.error);
        // The whole folder is compared, so a leftover downloaded file, journal or ".alt" copy
        // counts as a failure just like a changed file.
        EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
        // Holds for a failed download too: progress made before the failure is taken back.
        EXPECT_EQ(updater.progress(), 0.0f);
        EXPECT_FALSE(updater.refused()) << "a failure, not a release the player must hear of";
    }
}

TEST_F(UpdaterTest, KeylessClientUsesTls) {
    // The empty key means no stamp is written at all. Without a public key the client accepts the
    // unsigned list, but only because the connection is encrypted; the case with plain HTTP above
    // is the counterpart.
    publish("v1.0.1", NEW_RELEASE, "");
    update::Updater::Options o = options();
    o.publicKey.clear();
    update::Updater updater(o);
    EXPECT_EQ(checked(updater), update::Updater::Available) << updater.error();
}

TEST_F(UpdaterTest, SignedReleaseOverPlainHttp) {
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    // Plain HTTP suffices here because the stamp vouches for the list and the hashes in the list
    // vouch for the files.
    update::Updater updater(options(false));
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
}

// A folder the game cannot write into. Made the same way on every system and
// for every user (root ignores write permissions): a folder stands where the
// installation writes its journal before renaming it into place.
TEST_F(UpdaterTest, UnwritableInstallationFolderFailsBeforeAnythingChanges) {
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    // Made after the check, so that the check succeeds and the obstacle is met by the
    // installation.
    ASSERT_TRUE(fs::create_directory(install.path / "update-journal.tmp"));
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_EQ(updater.error(), "Das Update lässt sich nicht speichern. Ist der Ordner des Spiels schreibgeschützt?");
    // The folder made above does not disturb the comparison, since only regular files are
    // collected.
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
    EXPECT_FALSE(fs::exists(install.path / "update-journal.txt"));
}

TEST_F(UpdaterTest, RetryAfterAFailedInstallation) {
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    // The list still names the file, so the check succeeds and the download gets a 404.
    fs::remove(site->path / SYSTEM / "v1.0.1/assets/c.txt");
    update::Updater updater(options());
    ASSERT_EQ(checked(updater), update::Updater::Available);
    updater.install();
    ASSERT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_EQ(updater.offeredVersion(), "v1.0.1");  // the manifest stays

    // Puts the missing file back and stamps the list with a higher serial. The same Updater object
    // is used again: a new check must be possible from Failed and must clear the old message.
    publish("v1.0.1", NEW_RELEASE, keys().privatePem);
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    EXPECT_EQ(updater.error(), "");
    updater.install();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
}

// Releases the game refuses at the check, before anything is downloaded, with
// a sentence the banner shows even without the player's asking.
struct RefusalCase {
    const char* name;
    std::function<void()> serve;  // after v1.0.1 was accepted with the serial `accepted`
    std::function<void(update::Updater::Options&)> adjust;
    // Empty means the release must be accepted. That case shows that seeing the same serial twice
    // is no reason to refuse.
    std::string error;
};

TEST_F(UpdaterTest, RefusesOlderReleasesOtherSystemsAndReservedNames) {
    const fs::path root = site->path;
    const auto none = [](update::Updater::Options&) {};
    const std::string named = "Die Liste der neuen Fassung nennt die Datei ";
    const std::string reserved = ", die dem Update selbst vorbehalten ist; das Spiel lehnt sie ab.";
    // The lambdas in the table hold references to these three, which the loop fills anew before it
    // calls serve().
    std::string acceptedManifest, acceptedStamp;  // what the player's game has already seen
    std::uint64_t accepted = 0;
    const std::vector<RefusalCase> cases = {
        {"the accepted release again", [&] {}, none, ""},
        {"an older stamped release served again",
         [&] {
             Files older = NEW_RELEASE;
             older["velbrin_stapix"] = "programm 0.9";
             std::string manifest = publish("v0.9.0", older, "");
             // With accepted at 1010 this stamp carries 1009. List and signature are genuine, so
             // the serial alone can give the reason for the refusal. The counter lastSerial is not
             // touched.
             stamp(manifest, keys().privatePem, accepted - 1);
         },
         none, MSG_STALE},
        {"a stamp older than the game itself",
         [&] { write(root / SYSTEM / "latest.txt.stamp", acceptedStamp); },
         [&](auto& o) {
             // Forgetting the serial file leaves only the built-in minimum. With accepted at 1010
             // the minimum is 1011, so the very stamp that was fine before is now too old.
             o.serialFile.clear();
             o.minimumSerial = accepted + 1;
         },
         MSG_STALE},
        {"the release of the other system",
         [&] { publish("v1.0.2", NEW_RELEASE, keys().privatePem, OTHER_SYSTEM + "/v1.0.2/"); }, none,
         update::OTHER_SYSTEM_MESSAGE},
        {"a stamp of the other system",
         [&] { stamp(publish("v1.0.2", NEW_RELEASE, ""), keys().privatePem, ++lastSerial, OTHER_SYSTEM); }, none,
         update::OTHER_SYSTEM_MESSAGE},
        {"the journal's name in the release",
         [&] {
             Files files = NEW_RELEASE;
             // The content has the form of a journal line for a new file, which a roll-back would
             // delete; here it names the program itself.
             files["update-journal.txt"] = "neu velbrin_stapix\n";
             publish("v1.0.2", files, keys().privatePem);
         },
         none, named + "update-journal.txt" + reserved},
        {"a set-aside name in the release",
         [&] {
             Files files = NEW_RELEASE;
             // Names ending in ".alt" belong to the files an installation sets aside and the
             // clean-up deletes later.
             files["velbrin_stapix.alt"] = "ein anderes Programm";
             publish("v1.0.2", files, keys().privatePem);
         },
         none, named + "velbrin_stapix.alt" + reserved},
        {"the staging folder in the release, without a key over TLS",
         [&] {
             Files files = NEW_RELEASE;
             files["update-neu/velbrin_stapix"] = "x";
             // Published without a stamp for a client without a key: the names in the list are
             // checked there as well, not just on the signed path.
             publish("v1.0.2", files, "");
         },
         [](auto& o) { o.publicKey.clear(); }, named + "update-neu/velbrin_stapix" + reserved},
    };
    // Lies beside the installation folder, not in it, so the comparisons of the folder do not see
    // it. For a folder "abc" the name is "abc-stand.txt". The temporary folder does not contain
    // it, which is why the test deletes it itself.
    const fs::path serialFile = install.path.parent_path() / (install.path.filename().string() + "-stand.txt");
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The serial remembered by the previous case must not influence this one.
        fs::remove(serialFile);
        acceptedManifest = publish("v1.0.1", NEW_RELEASE, keys().privatePem);
        acceptedStamp = read(root / SYSTEM / "latest.txt.stamp");
        accepted = lastSerial;
        update::Updater::Options o = options();
        o.serialFile = serialFile;
        {
            // This run uses the options before adjust() changes them. It ends with the block, so
            // the second updater learns of the accepted serial only through the file.
            update::Updater earlier(o);  // a run of the game that saw v1.0.1
            ASSERT_EQ(checked(earlier), update::Updater::Available) << earlier.error();
        }
        // The mark is kept per server and system, under a key such as "localhost:8443/linux". It
        // is already there after the check, without an installation.
        EXPECT_EQ(update::loadSerial(serialFile, "localhost:" + std::to_string(nginx->tlsPort) + "/" + SYSTEM),
                  accepted);

        c.serve();
        c.adjust(o);
        update::Updater updater(o);  // the next start
        int state = checked(updater);
        if (c.error.empty()) {
            EXPECT_EQ(state, update::Updater::Available) << updater.error();
            EXPECT_FALSE(updater.refused());
            continue;
        }
        EXPECT_EQ(state, update::Updater::Failed);
        EXPECT_EQ(updater.error(), c.error);
        EXPECT_TRUE(updater.refused());
        updater.install();  // ignored: nothing was offered
        EXPECT_EQ(updater.state(), update::Updater::Failed);
        EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
        // The case that cleared the serial file ran without a remembered mark, so there is nothing
        // to compare for it.
        if (!o.serialFile.empty()) {
            EXPECT_EQ(update::loadSerial(serialFile, "localhost:" + std::to_string(nginx->tlsPort) + "/" + SYSTEM),
                      accepted)
                << "a refused stamp moved the mark";
        }
    }
    fs::remove(serialFile);
}

// The player went from v1.0.0 to v1.0.1; the publisher goes back to v1.0.0
// with the release tool. A replay of the first v1.0.0 list is refused, the
// roll-back is installed.
TEST_F(UpdaterTest, RollBackPublishedByTheToolIsInstalled) {
    updatetest::Folder work;
    auto installation = [&](const std::string& name, const Files& files) {
        for (const auto& [path, content] : files) write(work.path / name / path, content);
        return work.path / name;
    };
    // The lambda returns a value, so it can only use EXPECT; the ASSERT macros need a function
    // returning void.
    auto publishWithTool = [&](const fs::path& from, const std::string& version, bool rollBack) {
        release::PublishOptions o{from, version, SYSTEM, site->path, keys().privatePem, rollBack};
        release::PublishResult result;
        std::string error;
        EXPECT_TRUE(release::publish(o, result, error)) << error;
        return result.serial;
    };
    const fs::path oldFrom = installation("v1.0.0", OLD_RELEASE);
    const fs::path newFrom = installation("v1.0.1", NEW_RELEASE);
    // All runs of the game in this test share this file; it carries the highest accepted serial
    // from one start to the next.
    const fs::path serialFile = work.path / "appdata/update-stand.txt";
    // Stands for one start of the game with the given version installed. Called as *start(...),
    // the temporary updater lives until the full expression ends, so it outlasts the installation
    // done with it.
    auto start = [&](const std::string& version) {
        update::Updater::Options o = options();
        o.currentVersion = version;
        o.serialFile = serialFile;
        return std::make_unique<update::Updater>(o);
    };
    auto installOffer = [&](update::Updater& updater, const std::string& offered) {
        ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
        ASSERT_EQ(updater.offeredVersion(), offered);
        updater.install();
        ASSERT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Installed) << updater.error();
        // Acts as the next start and deletes the set-aside files, so the folder can then be
        // compared exactly.
        update::cleanup(install.path);
    };

    std::uint64_t first = publishWithTool(oldFrom, "v1.0.0", false);
    // Kept for the replay further down, before the next publish overwrites both files.
    const std::string firstList = read(site->path / SYSTEM / "latest.txt");
    const std::string firstStamp = read(site->path / SYSTEM / "latest.txt.stamp");
    std::uint64_t second = publishWithTool(newFrom, "v1.0.1", false);
    EXPECT_GT(second, first);
    installOffer(*start("v1.0.0"), "v1.0.1");
    EXPECT_TRUE(updatetest::holds(install.path, NEW_RELEASE));

    // Someone on the way serves the first list of v1.0.0 with its genuine stamp.
    write(site->path / SYSTEM / "latest.txt", firstList);
    write(site->path / SYSTEM / "latest.txt.stamp", firstStamp);
    auto replayed = start("v1.0.1");
    // The list differs from the installed version and its signature is genuine. What stops it is
    // that its serial, first, is lower than second, which the game has stored.
    EXPECT_EQ(checked(*replayed), update::Updater::Failed);
    EXPECT_EQ(replayed->error(), MSG_STALE);

    // The publisher's roll-back: the same list, a new stamp.
    std::uint64_t rolledBack = publishWithTool(oldFrom, "v1.0.0", true);
    EXPECT_GT(rolledBack, second);
    // Version, base and file hashes are the same, hence the same text byte for byte. The
    // difference between replay and roll-back lies in the stamp's higher serial alone.
    EXPECT_EQ(read(site->path / SYSTEM / "latest.txt"), firstList);
    installOffer(*start("v1.0.1"), "v1.0.0");
    Files rolledBackFiles = OLD_RELEASE;
    rolledBackFiles["assets/c.txt"] = NEW_RELEASE.at("assets/c.txt");  // an update replaces and adds, never deletes
    EXPECT_TRUE(updatetest::holds(install.path, rolledBackFiles));
    // The mark has moved forward although the version went back, so the list of v1.0.1 with its
    // earlier stamp would now be the stale one.
    EXPECT_EQ(update::loadSerial(serialFile, "localhost:" + std::to_string(nginx->tlsPort) + "/" + SYSTEM), rolledBack);
}

// The release tool publishes again and again while the game checks: each check
// sees the old or the new release with its own stamp, or, when both files
// changed between its requests every time, fails quietly; never a forgery.
TEST_F(UpdaterTest, ChecksWhileTheToolPublishesSeeOneReleaseOrWaitQuietly) {
    updatetest::Folder work;
    const std::vector<std::string> versions = {"v1.0.1", "v1.0.2"};
    for (const std::string& version : versions) {
        Files files = NEW_RELEASE;
        files["velbrin_stapix"] = "programm " + version;
        for (const auto& [path, content] : files) write(work.path / version / path, content);
        // Both releases are published once beforehand, which leaves their files on the server and
        // v1.0.2 as the latest.
        release::PublishOptions o{work.path / version, version, SYSTEM, site->path, keys().privatePem, false};
        release::PublishResult result;
        std::string error;
        ASSERT_TRUE(release::publish(o, result, error)) << error;
    }
    constexpr int PUBLISHES = 20;
    // Shared with the publishing thread, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> publishes{0};
    std::thread publisher([&] {
        // Back and forth between the two releases: only latest.txt, its stamp
        // and its signature are written, as fast as the tool can.
        for (int i = 0; i < PUBLISHES; ++i) {
            // Even rounds publish v1.0.1 and odd ones v1.0.2. The last of the 20 rounds is i = 19,
            // so the thread ends on v1.0.2.
            const std::string& version = versions[i % 2];
            release::PublishOptions o{work.path / version, version, SYSTEM, site->path, keys().privatePem, true};
            release::PublishResult result;
            std::string error;
            // A failure ends the thread's loop without an assertion. It is still noticed, because
            // the count then falls short of PUBLISHES, and done is set in either case so that the
            // checking loop ends.
            if (!release::publish(o, result, error)) break;
            ++publishes;
        }
        done.store(true);
    });
    std::map<std::string, int> outcomes;
    // The loop body comes first so that at least one check takes place even if the publisher is
    // already through.
    do {
        // A new updater each time, with no serial file, so one round's result does not depend on
        // the stamps seen by earlier rounds.
        update::Updater updater(options());
        int state = checked(updater);
        // Counts by offered version or by message; an unexpected message thus appears in the
        // output with its text and how often it came.
        outcomes[state == update::Updater::Available ? updater.offeredVersion() : updater.error()]++;
    } while (!done.load());
    publisher.join();
    EXPECT_EQ(publishes.load(), PUBLISHES);
    for (const auto& [outcome, count] : outcomes) {
        EXPECT_TRUE(outcome == "v1.0.1" || outcome == "v1.0.2" || outcome == MSG_PUBLISHING)
            << count << " times: " << outcome;
    }
    // Once the publisher rests, a check sees its last release.
    update::Updater updater(options());
    // Nothing is being written any more, so the quiet failure allowed above is no longer
    // acceptable.
    EXPECT_EQ(checked(updater), update::Updater::Available) << updater.error();
}

// A slow server: the download is under way long enough to cut it.
class SlowServer : public UpdaterTest {
protected:
    void SetUp() override {
        const testcerts::Certificates& certs = testcerts::certificates();
        // Has to be set before start(). At nginx's 512k per second the 4 MiB file below takes
        // about eight seconds, long enough to interrupt the download.
        slow.limitRate = "512k";
        ASSERT_TRUE(slow.start(site->path.string(), certs.localhost.certFile, certs.localhost.keyFile)) << slow.error;
        // Comes after the server's start and empties the web folder, so the release can only be
        // published after this call.
        UpdaterTest::SetUp();
        Files release = NEW_RELEASE;
        release["assets/gross.bin"] = updatetest::bytes(4 << 20, 2);
        publish("v1.0.1", release, keys().privatePem);
    }
    update::Updater::Options slowOptions() {
        update::Updater::Options o = options();
        // Same folder and certificate as the shared server, only the port differs; checks and
        // downloads go through the slow one.
        o.port = slow.tlsPort;
        return o;
    }
    bool waitForProgress(update::Updater& updater) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (updater.progress() <= 0.0f && updater.state() == update::Updater::Installing && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // True only if bytes have arrived and the installation is still running. A download that
        // already ended, or that never began within 20 seconds, gives false, and the test stops
        // instead of testing the wrong moment.
        return updater.progress() > 0.0f && updater.state() == update::Updater::Installing;
    }
    nettest::NginxServer slow;
};

TEST_F(SlowServer, ServerGoneMidDownload) {
    update::Updater updater(slowOptions());
    ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
    updater.install();
    ASSERT_TRUE(waitForProgress(updater));
    // Only the slow server stops. The updater has read the list already, so the failure must come
    // with the message of the download, not with that of the check.
    slow.stop();
    EXPECT_EQ(waitWhile(updater, update::Updater::Installing), update::Updater::Failed);
    EXPECT_TRUE(updater.error().starts_with("Das Update ließ sich nicht laden: ")) << updater.error();
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
}

TEST_F(SlowServer, DestroyingDuringAnInstallationStopsTheDownloadAndWaits) {
    {
        // The inner block ends while the download is running, which calls the destructor at that
        // moment. The comparison comes after it and would find staged files if the destructor
        // returned before the worker had tidied up.
        update::Updater updater(slowOptions());
        ASSERT_EQ(checked(updater), update::Updater::Available) << updater.error();
        updater.install();
        ASSERT_TRUE(waitForProgress(updater));
    }
    // The worker has finished: the staging folder is gone, nothing else changed.
    EXPECT_TRUE(updatetest::holds(install.path, OLD_RELEASE));
}

TEST_F(UpdaterTest, DestroyingDuringACheckDoesNotWaitForTheServer) {
    // The connection is made, but no answer to the TLS greeting ever comes, so the check hangs
    // until its timeout or until it is cancelled.
    nettest::Listener silent;  // takes connections into its backlog and never answers
    ASSERT_TRUE(silent.listening());
    update::Updater::Options o = options();
    o.port = silent.port();
    // Twice the 30 seconds allowed below, so a destructor that sat out the timeout could not pass.
    o.timeoutMs = 60000;
    auto started = Clock::now();
    {
        update::Updater updater(o);
        updater.check();
        // Makes sure the check is under way when the block ends; otherwise the destructor would
        // have nothing to cancel.
        EXPECT_EQ(updater.state(), update::Updater::Checking);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30)) << "the destructor waited for the check";
}

}  // namespace
