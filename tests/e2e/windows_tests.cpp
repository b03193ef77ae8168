// The Windows game in its window under Wine, as a player meets it: unpacked
// from its release zip into a folder with a space in its name, it opens with
// its title, draws the main menu, ends with exit code 0 on a close request
// (Alt+F4, which Windows turns into the window's close message), restarts
// itself as a new process after rolling back a cut-short update (also one
// whose new program was already in place and runs: Windows refuses to replace
// a running program, so it is renamed aside), and updates itself from v1.0.0
// to v1.0.1 served by a private nginx.
//
// The programs are those of the Windows build that tools/test-windows.sh
// makes and names in STAPIX_WINDOWS_BUILD, with its Wine in the environment
// (tools/windows/wine-env.sh); without it every case is skipped. The game's
// settings live in the prefix's APPDATA (Wine sets APPDATA itself); whatever
// is there is put back after each case.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/kit/certificates.h"
#include "tests/kit/files.h"
#include "tests/kit/nginx.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr Rgb GREEN = {0x00, 0xFF, 0x88};  // the update banner's button
constexpr int TOLERANCE = 40;
constexpr float BUTTON_X = 205, BUTTON_Y = 642;
constexpr float SWATCH_X = 44, SWATCH_Y = 628;  // inside the button, clear of its label
struct Area {
    float x, y, width, height;
};
constexpr Area VERSION_LINE = {20, 690, 200, 24};  // "Fassung ..." in the corner of the main menu
constexpr Milliseconds INSTALL_TIMEOUT{60000};

// The files a cut-short or finished installation leaves until the next start.
const char* const LEFTOVER_NAMES[] = {"update-alt.txt", "update-journal.txt", "update-neu"};

std::string windowsBuild() {
    const char* build = std::getenv("STAPIX_WINDOWS_BUILD");
    return build != nullptr ? build : "";
}

// The main menu's buttons have their own colours: Solo yellow, Online green.
bool menuShown(const Picture& shot) {
    Rgb solo = canvasPixel(shot, 640, 286), online = canvasPixel(shot, 640, 426);
    return solo.r > 200 && solo.g > 150 && solo.b < 90 && online.g > 200 && online.r < 90;
}

bool bannerButton(const Picture& shot) { return near(canvasPixel(shot, SWATCH_X, SWATCH_Y), GREEN, TOLERANCE); }

std::vector<Rgb> versionLine(const Picture& shot) {
    std::vector<Rgb> pixels;
    for (float y = VERSION_LINE.y; y < VERSION_LINE.y + VERSION_LINE.height; y += 1)
        for (float x = VERSION_LINE.x; x < VERSION_LINE.x + VERSION_LINE.width; x += 1)
            pixels.push_back(canvasPixel(shot, x, y));
    return pixels;
}

// Pixels of two pictures of the same area that differ by more than a blur.
int differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    int count = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!near(a[i], b[i], 24)) ++count;
    return count;
}

// Names below `folder` that a finished update must not leave: set-aside ".alt" files and the lists.
std::string leftovers(const fs::path& folder) {
    std::string found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename().string();
        bool left = it->path().extension() == ".alt";
        for (const char* leftover : LEFTOVER_NAMES) left = left || name == leftover;
        if (left) found += " " + fs::relative(it->path(), folder).generic_string();
    }
    return found;
}

class WindowsGame : public GameWindowTest {
protected:
    WindowsGame() : GameWindowTest(Launcher::Wine) {}

    void SetUp() override {
        if (build.empty()) GTEST_SKIP() << "no Windows build: tools/test-windows.sh names it in STAPIX_WINDOWS_BUILD";
        GameWindowTest::SetUp();
        ASSERT_FALSE(wine::appData().empty()) << "no Wine prefix (WINEPREFIX)";
        if (fs::exists(settings())) fs::rename(settings(), game.tempDir() + "/settings-before");
        ASSERT_TRUE(wine::virtualDesktop(true, wineLog())) << kit::readFile(wineLog());
    }
    void TearDown() override {
        if (build.empty()) return;
        GameWindowTest::TearDown();
        game.kill();
        std::error_code ignored;
        fs::remove_all(settings(), ignored);
        if (fs::exists(game.tempDir() + "/settings-before")) fs::rename(game.tempDir() + "/settings-before", settings());
        wine::virtualDesktop(false, wineLog());
    }

    fs::path settings() const { return wine::appData() / "VelbrinStapix"; }
    std::string wineLog() const { return game.tempDir() + "/wine.log"; }
    std::string install() const { return game.tempDir() + "/Velbrin Stapix"; }
    std::string program() const { return install() + "/velbrin_stapix.exe"; }
    std::string buildFile(const std::string& path) const { return build + "/" + path; }

    // The player's folder as Debian's unzip unpacks the release zip that the
    // Linux release tool makes of the program and its assets.
    void unpackReleaseZip() {
        const std::string release = game.tempDir() + "/release", zip = game.tempDir() + "/VelbrinStapix-windows.zip";
        fs::create_directories(release);
        fs::copy_file(buildFile("app/velbrin_stapix.exe"), release + "/velbrin_stapix.exe");
        fs::copy(buildFile("app/assets"), release + "/assets", fs::copy_options::recursive);
        std::string log = " >>" + game.tempDir() + "/release.log 2>&1";
        ASSERT_EQ(std::system((std::string(STAPIX_RELEASE_TOOL) + " zip " + release + " v1.0.0 " + zip + log).c_str()),
                  0)
            << kit::readFile(game.tempDir() + "/release.log");
        ASSERT_EQ(std::system(("unzip -q " + zip + " -d '" + install() + "'" + log).c_str()), 0)
            << "the release zip does not unpack";
        EXPECT_TRUE(fs::exists(install() + "/LIESMICH.txt")) << "no LIESMICH.txt in the release zip";
    }

    // `executable` as velbrin_stapix.exe in `folder`, beside the assets.
    void makeInstallation(const std::string& executable, const std::string& folder) {
        fs::create_directories(folder);
        fs::copy_file(executable, folder + "/velbrin_stapix.exe");
        fs::copy(buildFile("app/assets"), folder + "/assets", fs::copy_options::recursive);
    }

    // The window of a program just started or restarted: 1280x720 with its main
    // menu. The window appears early in the start-up, before the font and the
    // pictures are read, which under Wine on a busy machine has taken longer
    // than a screen change: the menu gets the time of a whole start.
    void expectOpened(const std::string& what) {
        int width = 0, height = 0;
        EXPECT_TRUE(game.windowSize(width, height) && width == 1280 && height == 720)
            << what << ": drawing area " << width << "x" << height;
        Picture shot;
        ASSERT_TRUE(game.waitForScreen(menuShown, shot, START_TIMEOUT)) << what << ": the main menu is not drawn";
    }

    // The installed program, started from its folder as a player starts it.
    void startInstalled(const std::string& what) {
        ASSERT_TRUE(game.start(program(), install())) << what;
        ASSERT_TRUE(game.waitForWindow()) << what << ": no window appeared";
        ASSERT_NO_FATAL_FAILURE(expectOpened(what));
    }

    // A start that finds a cut-short installation: it puts the previous files
    // back, ends with exit code 0 and starts the program again, whose new
    // process shows the main menu.
    void restartAfterRollBack(const std::string& what) {
        ASSERT_TRUE(game.start(program(), install())) << what;
        // It rolls back after its start-up and ends like a closed program.
        EXPECT_EQ(game.waitForExit(START_TIMEOUT + EXIT_TIMEOUT), 0) << what << ": no exit code 0 for its restart";
        ASSERT_TRUE(game.followRestart(program())) << what << ": no window of a restarted program";
        ASSERT_NO_FATAL_FAILURE(expectOpened(what + ", restarted"));
        EXPECT_FALSE(fs::exists(install() + "/update-journal.txt")) << what << ": the installation was not rolled back";
    }

    // A close request to the restarted program, which ends.
    void closeRestarted(const std::string& what) {
        ASSERT_TRUE(game.requestClose()) << what;
        EXPECT_TRUE(game.waitForExit(Milliseconds{20000}).has_value())
            << what << ": the restarted program did not end on the close request";
    }

    void closeWithExitCodeZero(const std::string& what) {
        ASSERT_TRUE(game.requestClose()) << what;
        EXPECT_EQ(game.waitForExit(Milliseconds{20000}), 0) << what << ": no exit code 0 on the close request";
    }

    std::string build = windowsBuild();
};

TEST_F(WindowsGame, OpensWithTitleAndMenuAndClosesWithExitCodeZero) {
    ASSERT_NO_FATAL_FAILURE(unpackReleaseZip());
    ASSERT_TRUE(game.start(program(), install()));
    ASSERT_TRUE(game.waitForWindow()) << "no window appeared";
    EXPECT_EQ(game.windowTitle(), "Velbrin Stapix");
    ASSERT_NO_FATAL_FAILURE(expectOpened("the first start"));
    closeWithExitCodeZero("the first start");
}

// A journal naming one file the installation added stands for an
// installation cut short: the start removes that file and restarts.
TEST_F(WindowsGame, RestartsAfterRollingBackAnAddedFile) {
    ASSERT_NO_FATAL_FAILURE(unpackReleaseZip());
    kit::writeFile(install() + "/update-journal.txt", "neu update-probe.txt\n");
    kit::writeFile(install() + "/update-probe.txt", "");
    ASSERT_NO_FATAL_FAILURE(restartAfterRollBack("added file"));
    EXPECT_FALSE(fs::exists(install() + "/update-probe.txt")) << "the file the installation added is still there";
    closeRestarted("added file");
}

// Cut short after the program file was replaced: the start runs the new
// program (here the test build of v1.0.1), which the roll-back cannot replace
// while it runs. It is renamed to velbrin_stapix.exe.alt.alt, listed for
// deletion, the previous program is put back and started, and the start after
// that deletes the set-aside file.
TEST_F(WindowsGame, RestartsThePreviousProgramAfterRollingBackAReplacedOne) {
    ASSERT_NO_FATAL_FAILURE(unpackReleaseZip());
    fs::rename(program(), program() + ".alt");
    fs::copy_file(buildFile("tests/windows/stapix_update_v101.exe"), program());
    kit::writeFile(install() + "/update-journal.txt", "alt velbrin_stapix.exe\n");
    ASSERT_NO_FATAL_FAILURE(restartAfterRollBack("replaced program"));
    EXPECT_EQ(kit::readFile(program()), kit::readFile(buildFile("app/velbrin_stapix.exe")))
        << "the previous program is not back";
    EXPECT_FALSE(fs::exists(program() + ".alt")) << "velbrin_stapix.exe.alt is still there";
    ASSERT_NO_FATAL_FAILURE(closeRestarted("replaced program"));

    ASSERT_NO_FATAL_FAILURE(startInstalled("the next start"));
    EXPECT_EQ(leftovers(install()), "") << "left over at the next start";
    closeWithExitCodeZero("the next start");
}

// v1.0.0 installed, v1.0.1 published for "windows" by the Windows release
// tool (latest.txt with its signed stamp) and served over plain HTTP. The
// banner offers v1.0.1, "Jetzt aktualisieren" installs it (the running
// program and the music it plays are renamed to their ".alt" names and
// replaced), "Neu starten" ends the program with exit code 0 and a new
// process of v1.0.1 shows its version line, and the next start finds no
// ".alt" file left. Both programs are the Windows game linked twice more
// with the test key (tests/windows/CMakeLists.txt).
TEST_F(WindowsGame, UpdatesItselfToTheNewVersionAndRestarts) {
    const std::string root = game.tempDir(), oldGame = buildFile("tests/windows/stapix_update_v100.exe"),
                      newGame = buildFile("tests/windows/stapix_update_v101.exe");
    ASSERT_NO_FATAL_FAILURE(makeInstallation(oldGame, install()));
    ASSERT_NO_FATAL_FAILURE(makeInstallation(newGame, root + "/neu"));
    // Other music too: the running game plays it, and Windows does not let a
    // file that a program holds open be renamed.
    const std::string music = "/assets/audio/bgm.mp3";
    ASSERT_TRUE(kit::writeFile(root + "/neu" + music, kit::readFile(root + "/neu" + music) + "v1.0.1"));
    ASSERT_EQ(wine::run({buildFile("tools/release/stapix_release.exe"), "publish", root + "/neu", "v1.0.1", "windows",
                         root + "/www", buildFile("tests/windows/update-key/privat.pem")},
                        root + "/release.log"),
              0)
        << "the release tool failed: " << kit::readFile(root + "/release.log");
    ASSERT_TRUE(fs::exists(root + "/www/windows/latest.txt") && fs::exists(root + "/www/windows/latest.txt.stamp"))
        << "no stamped windows/latest.txt";
    const testcerts::Certificates& certs = testcerts::certificates();
    ASSERT_TRUE(certs.ok) << certs.error;
    nettest::NginxServer nginx;
    ASSERT_TRUE(nginx.start(root + "/www", certs.localhost.certFile, certs.localhost.keyFile)) << nginx.error;
    kit::writeFile(settings() / "settings.cfg", "updates=plain:127.0.0.1:" + std::to_string(nginx.plainPort) + "\n");

    // 1. v1.0.0 offers v1.0.1.
    ASSERT_NO_FATAL_FAILURE(startInstalled("v1.0.0"));
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(bannerButton, shot)) << "no update offered";
    const std::vector<Rgb> oldVersion = versionLine(shot);

    // 2. It installs: the running program is set aside as ".alt" and replaced.
    ASSERT_TRUE(game.click(BUTTON_X, BUTTON_Y));  // "Jetzt aktualisieren"
    const auto installed = [&](const Picture& s) {
        return fs::exists(install() + "/update-alt.txt") && !fs::exists(install() + "/update-journal.txt") &&
               bannerButton(s);  // "Neu starten"
    };
    ASSERT_TRUE(game.waitForScreen(installed, shot, INSTALL_TIMEOUT)) << "the update was not installed";
    EXPECT_EQ(kit::readFile(program()), kit::readFile(newGame)) << "the program is not v1.0.1 after installing";
    EXPECT_EQ(kit::readFile(program() + ".alt"), kit::readFile(oldGame))
        << "the running v1.0.0 was not set aside as velbrin_stapix.exe.alt";
    EXPECT_EQ(kit::readFile(install() + music), kit::readFile(root + "/neu" + music))
        << "the music is not v1.0.1's after installing";

    // 3. "Neu starten": the program ends and a new process of v1.0.1 opens its window.
    ASSERT_TRUE(game.click(BUTTON_X, BUTTON_Y));
    EXPECT_EQ(game.waitForExit(Milliseconds{20000}), 0) << "v1.0.0 did not end with exit code 0 for the restart";
    ASSERT_TRUE(game.followRestart(program())) << "no window of the restarted program";
    ASSERT_NO_FATAL_FAILURE(expectOpened("the restarted program"));
    ASSERT_TRUE(game.screenshot(shot));
    const std::vector<Rgb> restartedVersion = versionLine(shot);
    EXPECT_GT(differing(oldVersion, restartedVersion), 0) << "the restarted program shows v1.0.0's version line";
    ASSERT_NO_FATAL_FAILURE(closeRestarted("the restarted program"));

    // 4. The next start: v1.0.1 again, and the set-aside files are gone.
    ASSERT_NO_FATAL_FAILURE(startInstalled("the next start"));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_EQ(differing(restartedVersion, versionLine(shot)), 0)
        << "the next start shows another version line than the restarted program";
    EXPECT_EQ(leftovers(install()), "") << "left over after the next start";
    closeWithExitCodeZero("v1.0.1");
}

}  // namespace
}  // namespace e2e
