// The installed Debian packages as players and an operator meet them. Run by
// tools/package-test.sh after it has installed both packages and started the
// installed server with its systemd unit's command line and options file
// (the port in STAPIX_INSTALLED_SERVER_PORT); without that the tests skip.
//
// - Two new accounts play a match through the server; after the script has
//   restarted the server, the winner signs in again and finds the win, which
//   the server kept in its state folder.
// - The game starts from its desktop entry's command, finds its assets in
//   the shared data folder, shows its main menu, and asks no update server.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "online/online.h"
#include "tests/e2e/harness.h"
#include "tests/kit/loopback_server.h"
#include "tests/server/server_fixture.h"

namespace {

namespace fs = std::filesystem;
using online::Session;
using State = online::Session::State;

constexpr const char* DESKTOP_ENTRY = "/usr/share/applications/velbrin-stapix.desktop";
constexpr const char* INSTALLED_ASSETS = "/usr/share/velbrin-stapix/";
constexpr const char* PASSWORD = "paketprobe1";

int serverPort() {
    const char* port = std::getenv("STAPIX_INSTALLED_SERVER_PORT");
    return port != nullptr ? std::atoi(port) : 0;
}

//-----------------------------------------------------------------------------
// The server
//-----------------------------------------------------------------------------

class InstalledServer : public ::testing::Test {
protected:
    void SetUp() override {
        port = serverPort();
        if (port <= 0) GTEST_SKIP() << "no installed server (tools/package-test.sh starts one)";
    }

    void signIn(Session& session, online::Login::Kind kind, const std::string& name, Session::Intent intent) {
        session.connect("127.0.0.1", port, online::Login{kind, name, PASSWORD}, intent, "", false);
    }

    int port = 0;
};

TEST_F(InstalledServer, PlaysAMatchBetweenTwoNewAccounts) {
    std::unique_ptr<Session> a = servertest::newSession(), b = servertest::newSession();
    signIn(*a, online::Login::Kind::Register, "Paketprobe1", Session::Quick);
    ASSERT_TRUE(servertest::pump({a.get()}, [&] { return a->state == State::Queued; })) << a->error;
    signIn(*b, online::Login::Kind::Register, "Paketprobe2", Session::Quick);
    ASSERT_TRUE(servertest::pump({a.get(), b.get()}, [&] { return a->state == State::Playing && b->state == State::Playing; }))
        << a->error << " / " << b->error;
    // The first player drops every piece at once until the stack reaches the top.
    ASSERT_TRUE(servertest::pump({a.get(), b.get()}, [&] {
        if (a->state == State::Playing) a->sendInput(stapix::Action::Drop);
        return a->state == State::Finished && b->state == State::Finished;
    }, 20000));
    EXPECT_EQ(a->winner, b->slot);
    EXPECT_EQ(a->endReason, "topout");
    EXPECT_TRUE(servertest::pump({a.get(), b.get()}, [&] { return b->wins == 1 && a->losses == 1; }))
        << "record " << b->wins << ":" << b->losses << " and " << a->wins << ":" << a->losses;
}

// Run after the server's restart: the account and its win come from the database.
TEST_F(InstalledServer, KeepsTheAccountsAndTheirRecord) {
    std::unique_ptr<Session> b = servertest::newSession();
    signIn(*b, online::Login::Kind::Login, "Paketprobe2", Session::None);
    ASSERT_TRUE(servertest::pump({b.get()}, [&] { return b->state == State::Lobby && b->wins == 1; }))
        << "state " << b->state << ", record " << b->wins << ":" << b->losses << ", " << b->error;
    EXPECT_EQ(b->losses, 0);
}

//-----------------------------------------------------------------------------
// The game
//-----------------------------------------------------------------------------

// The value of `key` in the [Desktop Entry] group.
std::string desktopValue(const std::string& key) {
    std::ifstream file(DESKTOP_ENTRY);
    std::string line;
    bool group = false;
    while (std::getline(file, line)) {
        if (line.starts_with("[")) group = line == "[Desktop Entry]";
        if (group && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// The crest picture at its canvas place: sample points inside flat areas of
// the installed picture show their colour on screen.
bool crestShown(const e2e::Picture& shot, const e2e::Picture& crest) {
    constexpr float X = 1185, Y = 609, WIDTH = 80, HEIGHT = 96;
    constexpr int GRID = 8, RADIUS = 6;
    int matched = 0;
    for (int i = 1; i < GRID; ++i) {
        for (int j = 1; j < GRID; ++j) {
            int cx = crest.width * i / GRID, cy = crest.height * j / GRID;
            e2e::Rgb colour = crest.at(cx, cy);
            bool flat = true;
            for (int y = cy - RADIUS; y <= cy + RADIUS && flat; ++y)
                for (int x = cx - RADIUS; x <= cx + RADIUS && flat; ++x)
                    flat = crest.alphaAt(x, y) == 255 && e2e::near(crest.at(x, y), colour, 12);
            if (!flat) continue;
            e2e::Rgb seen = e2e::canvasPixel(shot, X + (cx + 0.5f) / crest.width * WIDTH,
                                             Y + (cy + 0.5f) / crest.height * HEIGHT);
            if (!e2e::near(seen, colour, 40)) return false;
            ++matched;
        }
    }
    return matched >= 3;
}

class InstalledGame : public e2e::GameWindowTest {
protected:
    void SetUp() override {
        if (serverPort() <= 0) GTEST_SKIP() << "the packages are not installed (tools/package-test.sh installs them)";
        e2e::GameWindowTest::SetUp();
    }
};

TEST_F(InstalledGame, StartsFromItsDesktopEntryWithItsAssetsAndNoUpdater) {
    // The command: one program by its full path, no field codes.
    std::string command = desktopValue("Exec");
    ASSERT_TRUE(fs::path(command).is_absolute()) << "Exec=" << command;
    ASSERT_EQ(command.find(' '), std::string::npos) << "Exec=" << command;
    std::string icon = desktopValue("Icon");
    EXPECT_TRUE(fs::exists("/usr/share/icons/hicolor/48x48/apps/" + icon + ".png")) << "Icon=" << icon;

    // An update source that any updater would ask at once (TLS to localhost;
    // a self-updating build creates its updater for it).
    nettest::Listener updateServer;
    ASSERT_TRUE(updateServer.listening());
    fs::create_directories(game.appDataDir() + "/VelbrinStapix");
    std::ofstream(game.appDataDir() + "/VelbrinStapix/settings.cfg")
        << "updates=localhost:" << updateServer.port() << "\n";

    // Started in a folder without assets: only the shared data folder has them.
    ASSERT_TRUE(game.start(command, game.tempDir())) << "could not start " << command;
    ASSERT_TRUE(game.waitForWindow()) << "no window; program output:\n" << game.output();
    EXPECT_EQ(game.windowTitle(), "Velbrin Stapix");
    e2e::Picture crest, shot;
    ASSERT_TRUE(e2e::loadPng(std::string(INSTALLED_ASSETS) + "pics/wappen.png", crest));
    const e2e::Rgb solo = {0xFF, 0xC6, 0x19}, online = {0x00, 0xFF, 0x88};
    bool menu = game.waitForScreen(
        [&](const e2e::Picture& s) {
            return e2e::near(e2e::canvasPixel(s, 640, e2e::mainMenuButtonY(0)), solo, 40) &&
                   e2e::near(e2e::canvasPixel(s, 640, e2e::mainMenuButtonY(2)), online, 40) && crestShown(s, crest);
        },
        shot);
    EXPECT_TRUE(menu) << "no main menu with the installed pictures: " << keepScreenshot(shot, "menu");

    // The updater would have connected right at the start, before the first
    // frame. The package test runs at a low priority beside the other tests,
    // where the game has drawn fewer than 30 frames in FRAME_TIMEOUT: they get
    // the time of a whole start.
    ASSERT_TRUE(game.waitFrames(30, e2e::START_TIMEOUT));
    EXPECT_FALSE(updateServer.accept(0).valid()) << "the installed game asked for updates";
    ASSERT_TRUE(game.requestClose());
    EXPECT_EQ(game.waitForExit(), 0);
}

}  // namespace
