// The self-update as a player meets it: a v1.0.0 installation (program and
// assets) in a temporary folder, v1.0.1 published with the release tool and
// signed with the test key, served by nginx on 127.0.0.1 over plain HTTP. The
// banner offers the new version, the progress bar grows, "Neu starten" starts
// the new program; an installation killed midway leaves, at the next start,
// the complete old or the complete new release; and a release older than one
// the game has accepted is refused with a red banner the player sees at once.
//
// Both programs are the real game built twice, with the version in its own
// source file and the test's public key built in (tests/e2e/CMakeLists.txt).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/kit/loopback_server.h"
#include "tests/kit/nginx.h"
#include "tests/kit/certificates.h"
#include "update/update.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path -> SHA-256

constexpr Rgb GREEN = {0x00, 0xFF, 0x88};
constexpr Rgb TRACK = {0x2A, 0x2E, 0x45};   // also the retry button of a failure
constexpr Rgb FAILED_BORDER = {0xFF, 0x00, 0x55};
constexpr Rgb SOLO_YELLOW = {0xFF, 0xC6, 0x19};  // the main menu's first button
constexpr int TOLERANCE = 40;
constexpr float BUTTON_X = 205, BUTTON_Y = 642;  // the banner's button
constexpr float SWATCH_X = 44, SWATCH_Y = 628;   // inside the button, clear of its label
constexpr float BAR_LEFT = 38, BAR_WIDTH = 334, BAR_Y = 642;
struct Area {
    float x, y, width, height;
};
constexpr Area VERSION_LINE = {20, 690, 200, 24};

// Every file below `folder` with its digest; the game may be removing files meanwhile.
Files digests(const fs::path& folder) {
    Files files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored))
            files[fs::relative(it->path(), folder).generic_string()] = update::sha256OfFile(it->path());
    }
    if (error) files["(changed while read)"] = "";
    return files;
}

// Pixels of two pictures of the same area that differ by more than a blur.
int differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    int count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!near(a[i], b[i], 24)) ++count;
    return count;
}

std::string describe(const Files& files) {
    std::string names;
    for (const auto& [path, digest] : files) names += " " + path;
    return names;
}

class UpdateWindowTest : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        const testcerts::Certificates& certs = testcerts::certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        root = game.tempDir();
        makeInstallation(STAPIX_UPDATE_OLD_GAME, install());
        makeInstallation(STAPIX_UPDATE_NEW_GAME, root + "/neu");
        oldRelease = digests(install());
        newRelease = digests(root + "/neu");
        ASSERT_NE(oldRelease, newRelease);
        std::string command = std::string(STAPIX_RELEASE_TOOL) + " publish " + root + "/neu v1.0.1 linux " + root +
                              "/www " + STAPIX_UPDATE_PRIVATE_KEY + " >" + root + "/release.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "the release tool failed";
        // Slow enough that the progress bar is seen growing.
        nginx.limitRate = "3m";
        ASSERT_TRUE(nginx.start(root + "/www", certs.localhost.certFile, certs.localhost.keyFile)) << nginx.error;
        fs::create_directories(game.appDataDir() + "/VelbrinStapix");
        std::ofstream(game.appDataDir() + "/VelbrinStapix/settings.cfg")
            << "updates=plain:127.0.0.1:" << nginx.plainPort << "\n";
    }

    static void makeInstallation(const std::string& program, const std::string& folder) {
        fs::create_directories(folder);
        fs::copy_file(program, folder + "/velbrin_stapix");
        fs::copy(assetDir(), folder + "/assets", fs::copy_options::recursive);
    }

    std::string install() const { return root + "/spiel"; }
    std::string program() const { return install() + "/velbrin_stapix"; }

    bool startInstalled() {
        return game.start(program(), root) && game.waitForWindow();
    }

    // A start that may end in a restart of its own (after rolling back an installation).
    bool startAgain() {
        if (!game.start(program(), root)) return false;
        if (game.waitForWindow()) return true;
        return !game.running() && game.followRestart(program());
    }

    bool bannerButtonShown(Picture& shot) {
        return game.waitForScreen([](const Picture& s) { return near(canvasPixel(s, SWATCH_X, SWATCH_Y), GREEN, TOLERANCE); },
                                  shot);
    }

    // How far the progress bar reaches (0..1), or -1 when no track is shown.
    static float barFraction(const Picture& shot) {
        if (near(canvasPixel(shot, SWATCH_X, SWATCH_Y), GREEN, TOLERANCE)) return -1;  // a button, taller than the track
        if (!near(canvasPixel(shot, BAR_LEFT + BAR_WIDTH - 4, BAR_Y), TRACK, TOLERANCE) &&
            !near(canvasPixel(shot, BAR_LEFT + BAR_WIDTH - 4, BAR_Y), GREEN, TOLERANCE))
            return -1;
        float reach = 0;
        for (float x = BAR_LEFT + 2; x < BAR_LEFT + BAR_WIDTH - 2; x += 2)
            if (near(canvasPixel(shot, x, BAR_Y), GREEN, TOLERANCE)) reach = x - BAR_LEFT;
        return reach / BAR_WIDTH;
    }

    // The pixels of the version line, to compare two programs' "Fassung ..." texts.
    static std::vector<Rgb> versionLine(const Picture& shot) {
        std::vector<Rgb> pixels;
        for (float y = VERSION_LINE.y; y < VERSION_LINE.y + VERSION_LINE.height; y += 1)
            for (float x = VERSION_LINE.x; x < VERSION_LINE.x + VERSION_LINE.width; x += 1)
                pixels.push_back(canvasPixel(shot, x, y));
        return pixels;
    }

    // The folder holds exactly the old or exactly the new release, nothing else.
    ::testing::AssertionResult completeRelease() {
        Files now = digests(install());
        if (now == oldRelease) return ::testing::AssertionSuccess() << "old";
        if (now == newRelease) return ::testing::AssertionSuccess() << "new";
        return ::testing::AssertionFailure() << "neither release:" << describe(now);
    }

    enum Moment { DuringDownload, WhenFilesMove, AfterInstalling };

    // The start for a kill at `moment`. The files move within a fraction of a
    // millisecond, too short to be hit from outside on a busy machine, so for
    // WhenFilesMove the game stops itself right after the new program has
    // taken its place, while the journal says the installation is unfinished
    // (tests/e2e/stop_after_rename.c).
    bool startInstalledFor(Moment moment) {
        std::vector<std::string> environment;
        if (moment == WhenFilesMove)
            environment = {std::string("LD_PRELOAD=") + STAPIX_STOP_AFTER_RENAME_LIBRARY,
                           "STAPIX_STOP_AFTER_RENAME=velbrin_stapix"};
        return game.start(program(), root, environment) && game.waitForWindow();
    }

    // Lets the installation run until `moment` and stops the game there, so a
    // kill is known to land at that moment.
    ::testing::AssertionResult stopAt(Moment moment) {
        const fs::path journal = install() + "/update-journal.txt", altList = install() + "/update-alt.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
        const auto waitFor = [&](const std::function<bool()>& reached) {
            while (!reached()) {
                if (late() || !game.running()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
        // Both moves done: the old program set aside, the new one in its place.
        const auto newProgramInPlace = [&] {
            return fs::exists(journal) && fs::exists(program() + ".alt") && fs::exists(program());
        };
        if (moment == DuringDownload) {
            Picture shot;
            while (!(game.screenshot(shot) && barFraction(shot) > 0.1f))
                if (late()) return ::testing::AssertionFailure() << "the bar never passed 0.1";
            if (!game.freeze()) return ::testing::AssertionFailure() << "the game ended";
            if (fs::exists(journal) || fs::exists(altList)) return ::testing::AssertionFailure() << "the download was over";
            return ::testing::AssertionSuccess();
        }
        // For WhenFilesMove the game stops itself after the move; freeze() then
        // only waits for that stop.
        if (!waitFor(moment == WhenFilesMove ? std::function<bool()>(newProgramInPlace)
                                             : [&] { return fs::exists(altList); }))
            return ::testing::AssertionFailure() << "never installed";
        if (!game.freeze()) return ::testing::AssertionFailure() << "the game ended";
        if (moment == WhenFilesMove && (digests(install())["velbrin_stapix"] != newRelease["velbrin_stapix"] ||
                                        !fs::exists(journal)))
            return ::testing::AssertionFailure() << "not stopped between the moves and the journal's removal";
        return ::testing::AssertionSuccess();
    }

    void reinstallOldRelease() {
        fs::remove_all(install());
        makeInstallation(STAPIX_UPDATE_OLD_GAME, install());
    }

    std::string root;
    Files oldRelease, newRelease;
    nettest::NginxServer nginx;
};

TEST_F(UpdateWindowTest, OffersDownloadsAndRestartsIntoTheNewVersion) {
    ASSERT_TRUE(startInstalled()) << game.output();
    Picture shot;
    ASSERT_TRUE(bannerButtonShown(shot)) << "no update offered";
    std::vector<Rgb> oldVersionLine = versionLine(shot);

    ASSERT_TRUE(game.click(BUTTON_X, BUTTON_Y));
    std::vector<float> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(game.screenshot(shot));
        float fraction = barFraction(shot);
        if (fraction < 0 && !seen.empty()) break;  // the bar made way for the restart button
        if (fraction >= 0) seen.push_back(fraction);
    }
    ASSERT_FALSE(seen.empty()) << "no progress bar";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar shrank";
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](float f) { return f > 0.05f && f < 0.95f; }), 1)
        << "the bar was never seen part-way";
    ASSERT_TRUE(bannerButtonShown(shot)) << "no restart offered";
    EXPECT_EQ(digests(install())["velbrin_stapix"], newRelease["velbrin_stapix"]);

    ASSERT_TRUE(game.click(BUTTON_X, BUTTON_Y));  // "Neu starten"
    ASSERT_TRUE(game.followRestart(program())) << "the new program did not start";
    ASSERT_TRUE(game.waitFrames(5));
    ASSERT_TRUE(game.screenshot(shot));
    std::vector<Rgb> restartedLine = versionLine(shot);
    EXPECT_GT(differing(restartedLine, oldVersionLine), 0) << "still the old version line";
    // The next start has deleted the set-aside files: exactly the new release.
    EXPECT_TRUE(completeRelease()) << describe(digests(install()));
    EXPECT_EQ(digests(install()), newRelease);
    EXPECT_FALSE(near(canvasPixel(shot, SWATCH_X, SWATCH_Y), GREEN, TOLERANCE)) << "v1.0.1 is offered to itself";
    game.kill();

    // The same text as v1.0.1 shows when started on its own: "Fassung v1.0.1".
    ASSERT_TRUE(game.start(root + "/neu/velbrin_stapix", root) && game.waitForWindow());
    ASSERT_TRUE(game.waitFrames(5));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_EQ(differing(versionLine(shot), restartedLine), 0) << "not the version line of v1.0.1";
}

// SIGKILL at several moments of an installation, then a new start: the folder
// holds one complete release, never a mix, and never leftovers.
TEST_F(UpdateWindowTest, KilledDuringTheInstallationLeavesOneCompleteRelease) {
    for (Moment moment : {DuringDownload, WhenFilesMove, AfterInstalling}) {
        SCOPED_TRACE("moment " + std::to_string(moment));
        ASSERT_TRUE(completeRelease());
        ASSERT_TRUE(startInstalledFor(moment)) << game.output();
        Picture shot;
        ASSERT_TRUE(bannerButtonShown(shot));
        ASSERT_TRUE(game.click(BUTTON_X, BUTTON_Y));
        ASSERT_TRUE(stopAt(moment));
        game.kill();

        // The next start cleans up (and restarts itself after a roll-back).
        ASSERT_TRUE(startAgain()) << game.output();
        auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!completeRelease() && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(completeRelease());
        if (!game.running()) game.followRestart(program());
        game.kill();
        if (digests(install()) == newRelease) reinstallOldRelease();  // the next round starts from the old release
    }
}

// The game has accepted a newer publish from this server than the one it is
// offered now (an older release served again): the banner says so in red at
// the start, without the player's asking, and nothing is installed.
TEST_F(UpdateWindowTest, OlderReleaseServedAgainIsRefusedInARedBanner) {
    std::ofstream(game.appDataDir() + "/VelbrinStapix/update-stand.txt")
        << "9999999999999 127.0.0.1:" << nginx.plainPort << "/linux\n";
    ASSERT_TRUE(startInstalled()) << game.output();
    Picture shot;
    bool refused = game.waitForScreen(
        [](const Picture& s) {
            if (!near(canvasPixel(s, SWATCH_X, SWATCH_Y), TRACK, TOLERANCE)) return false;  // "Nochmal versuchen"
            for (float x = 18; x < 24; x += 0.5f)
                if (near(canvasPixel(s, x, 600), FAILED_BORDER, 60)) return true;
            return false;
        },
        shot);
    keepScreenshot(shot, "refused");
    ASSERT_TRUE(refused) << "no red banner with a retry button";
    EXPECT_EQ(digests(install()), oldRelease);
    std::ifstream kept(game.appDataDir() + "/VelbrinStapix/update-stand.txt");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "9999999999999 127.0.0.1:" + std::to_string(nginx.plainPort) + "/linux");
}

// The game built for a system package leaves its folder to the package
// manager: what a self-updating game cleans up at its start stays as it is,
// and no update server is asked, where the same version built to update
// itself asks at once.
class PackagedGameTest : public GameWindowTest {
protected:
    static void makeFolder(const std::string& program, const std::string& folder) {
        fs::create_directories(folder);
        fs::copy_file(program, folder + "/velbrin_stapix");
        fs::copy(assetDir(), folder + "/assets", fs::copy_options::recursive);
    }
};

TEST_F(PackagedGameTest, NeverUpdatesItselfNorWritesIntoItsFolder) {
    nettest::Listener updateServer;
    ASSERT_TRUE(updateServer.listening());
    fs::create_directories(game.appDataDir() + "/VelbrinStapix");
    std::ofstream(game.appDataDir() + "/VelbrinStapix/settings.cfg")
        << "updates=plain:127.0.0.1:" << updateServer.port() << "\n";
    const std::string root = game.tempDir();

    makeFolder(STAPIX_UPDATE_OLD_GAME, root + "/selbst");
    ASSERT_TRUE(game.start(root + "/selbst/velbrin_stapix", root) && game.waitForWindow()) << game.output();
    EXPECT_TRUE(updateServer.accept(15000).valid()) << "the self-updating game asked no update server";
    game.kill();
    while (updateServer.accept(0).valid()) {
    }

    const std::string folder = root + "/paket";
    makeFolder(STAPIX_UPDATE_PACKAGED_GAME, folder);
    fs::create_directories(folder + "/update-neu");
    std::ofstream(folder + "/update-neu/velbrin_stapix") << "neu";
    std::ofstream(folder + "/velbrin_stapix.alt") << "alt";
    std::ofstream(folder + "/update-alt.txt") << "velbrin_stapix.alt\n";
    const Files before = digests(folder);
    ASSERT_TRUE(game.start(folder + "/velbrin_stapix", root) && game.waitForWindow()) << game.output();
    // The clean-up runs during the start-up, before the main menu is drawn;
    // the update check starts right after it.
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return near(canvasPixel(s, 640, mainMenuButtonY(0)), SOLO_YELLOW, TOLERANCE); }, shot))
        << "no main menu";
    EXPECT_EQ(digests(folder), before) << "the packaged game changed its folder:" << describe(digests(folder));
    ASSERT_TRUE(game.waitFrames(30));
    EXPECT_FALSE(updateServer.accept(0).valid()) << "the packaged game asked for updates";
    EXPECT_EQ(digests(folder), before);
}

}  // namespace
}  // namespace e2e
