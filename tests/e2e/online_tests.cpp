// Online play as a player meets it: the real game in the window against the
// real stapix-server on 127.0.0.1 with a database in a temporary folder, and
// a second player played by the test ("the bot", an online::Session over a
// plain net::TcpConnection, pumped on its own thread). The game finds the
// server through `server=plain:127.0.0.1:PORT` in its settings.cfg.
//
// The bot learns the code of a room the player opened from the server's log
// ("opened room CODE"), the same line an operator reads.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "online/online.h"
#include "proto/protocol.h"
#include "tests/e2e/harness.h"
#include "tests/kit/files.h"
#include "tests/server/cluster_fixture.h"
#include "tests/server/server_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using online::Session;

constexpr int TOLERANCE = 40;

//-----------------------------------------------------------------------------
// Canvas places the tests look at and click
//-----------------------------------------------------------------------------

constexpr Rgb MENU_ONLINE = {0x00, 0xFF, 0x88};
constexpr Rgb OPEN_ROOM = {0xFF, 0xC6, 0x19};   // "Raum eröffnen", the form's submit button
constexpr Rgb READY_GREEN = {0x00, 0xFF, 0x88};  // "Bereit", "Revanche", a won match's border
constexpr Rgb LOST_RED = {0xFF, 0x00, 0x55};     // a lost match's border, "Partie aufgeben?"
constexpr Rgb FIELD_FILL = {0x18, 0x1B, 0x26};
constexpr Rgb REQUEST_BORDER = {0x00, 0xAA, 0xFF};

// The left board of two: where the player's own cells are drawn.
constexpr float OWN_CELLS_LEFT = 209 + 20 + 125 + 3, CELLS_TOP = 129, CELL = 26;
constexpr int ROWS = 20, COLUMNS = 10;
constexpr float BOARDS_CENTRE_X = 640, BOARDS_CENTRE_Y = 106 + 566 / 2.0f;

// "Online spielen", the third button of the main menu.
float onlineMenuButtonY() { return mainMenuButtonY(2); }

bool shows(const Picture& shot, float x, float y, Rgb colour) { return near(canvasPixel(shot, x, y), colour, TOLERANCE); }

// Some pixel of a short horizontal run has the colour: thin borders land
// a pixel either way after scaling.
bool borderShows(const Picture& shot, float x, float y, Rgb colour) {
    for (float dx = -2; dx <= 2; dx += 0.5f)
        if (shows(shot, x + dx, y, colour)) return true;
    return false;
}

bool lobbyShows(const Picture& s) { return shows(s, 200, 240, OPEN_ROOM); }
bool roomShows(const Picture& s) { return shows(s, 200, 428, READY_GREEN) && !lobbyShows(s); }
// The end-of-match panel (410, 229, 460, 320), its border in the banner's colour.
bool matchWonShows(const Picture& s) { return borderShows(s, 411, 380, READY_GREEN); }
bool leaveQuestionShows(const Picture& s) { return borderShows(s, 381, 330, LOST_RED); }

int orangePixels(const Picture& shot, float left, float top, float width, float height) {
    int orange = 0;
    for (float y = top; y <= top + height; y += 2) {
        for (float x = left; x <= left + width; x += 2) {
            Rgb c = canvasPixel(shot, x, y);
            if (c.r > 120 && c.g > 60 && c.g < c.r && c.b < 60) ++orange;
        }
    }
    return orange;
}

// The orange numeral in the middle of the boards, or the header's orange
// "STARTE IN n..." (the numeral fades within each second, and a loaded
// machine draws few frames).
bool countdownShows(const Picture& shot) {
    return orangePixels(shot, BOARDS_CENTRE_X - 40, BOARDS_CENTRE_Y - 50, 80, 100) > 20 ||
           orangePixels(shot, 160, 12, 200, 34) > 20;
}

// The leftmost column with a bright cell on the player's board, COLUMNS when none.
int leftmostFilledColumn(const Picture& shot) {
    int left = COLUMNS;
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < left; ++col) {
            Rgb c = canvasPixel(shot, OWN_CELLS_LEFT + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
            if (std::max({c.r, c.g, c.b}) > 120) left = col;
        }
    }
    return left;
}

//-----------------------------------------------------------------------------
// The bot: a second player on its own thread
//-----------------------------------------------------------------------------

class Bot {
public:
    Bot() : session(std::make_unique<net::TcpConnection>(5000, net::TrustOptions{})) {
        worker = std::thread([this] { run(); });
    }
    ~Bot() {
        stopping = true;
        worker.join();
    }

    // Runs `action` on the session between two of its updates.
    template <typename Action>
    auto with(Action action) {
        std::lock_guard<std::mutex> lock(mutex);
        return action(session);
    }
    bool waitFor(const std::function<bool(Session&)>& done, std::chrono::milliseconds timeout = SCREEN_TIMEOUT) {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (with(done)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Hard drops until its stack reaches the top and the match ends.
    bool topOut() {
        auto deadline = Clock::now() + SCREEN_TIMEOUT;
        while (Clock::now() < deadline) {
            bool over = with([](Session& s) {
                if (s.state == Session::Playing) s.sendInput(stapix::Action::Drop);
                return s.state == Session::Finished;
            });
            if (over) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(120));  // well inside the server's line rate
        }
        return false;
    }

private:
    void run() {
        auto last = Clock::now();
        while (!stopping) {
            auto now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                session.update(std::chrono::duration<double, std::milli>(now - last).count());
            }
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::mutex mutex;
    Session session;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

//-----------------------------------------------------------------------------
// Fixture: a server, the game's settings, the window
//-----------------------------------------------------------------------------

class OnlineWindowTest : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        ASSERT_FALSE(folder.path.empty());
        ASSERT_TRUE(server.start({"--db", folder.file("stapix.db")})) << server.log();
    }
    void TearDown() override {
        if (HasFailure()) std::cout << "server log:\n" << server.log() << "\n";
        GameWindowTest::TearDown();
    }

    fs::path settingsFile() const { return fs::path(game.appDataDir()) / "VelbrinStapix" / "settings.cfg"; }
    std::string serverLine(int port = 0) const {
        return "server=plain:127.0.0.1:" + std::to_string(port ? port : server.port);
    }
    // `port`: another server than the fixture's.
    void writeSettings(const std::string& extraLines, int port = 0) {
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << serverLine(port) << "\n" << extraLines;
    }
    std::string readSettings() const {
        std::ifstream in(settingsFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return "\n" + text.str();
    }

    void startGame() {
        ASSERT_TRUE(game.start()) << "could not start " << gameExecutable();
        ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
    }
    void clickAndPark(float x, float y) {
        ASSERT_TRUE(game.click(x, y));
        ASSERT_TRUE(game.moveMouse(20, 20));  // no hover colour in the next shots
    }
    void waitFor(const std::function<bool(const Picture&)>& check, const std::string& what) {
        Picture shot;
        ASSERT_TRUE(game.waitForScreen(check, shot)) << what << ": " << keepScreenshot(shot, what);
    }
    void openOnline() {
        float y = onlineMenuButtonY();
        waitFor([y](const Picture& s) { return shows(s, 470, y - 19, MENU_ONLINE); }, "main-menu");
        ASSERT_NO_FATAL_FAILURE(clickAndPark(640, y));
    }
    // Guest tab with the stored name, then "Als Gast spielen".
    void signInAsGuest() {
        ASSERT_NO_FATAL_FAILURE(openOnline());
        waitFor([](const Picture& s) { return shows(s, 390, 330, OPEN_ROOM); }, "guest-form");
        ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 350));
        waitFor(lobbyShows, "lobby");
    }

    // The room the player opened last, read from the server's log (or another's).
    std::string openedRoomCode(const servertest::ServerProcess* other = nullptr) {
        static const std::regex OPENED("opened room ([A-Z0-9]{5})");
        auto deadline = Clock::now() + SCREEN_TIMEOUT;
        while (Clock::now() < deadline) {
            std::string log = (other ? *other : server).log();
            std::string code;
            for (std::sregex_iterator it(log.begin(), log.end(), OPENED), end; it != end; ++it) code = (*it)[1];
            if (!code.empty()) return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    void botJoins(Bot& bot, const std::string& code, int port = 0) {
        bot.with([&](Session& s) {
            s.connect("127.0.0.1", port ? port : server.port, "Robo", Session::Join, code, false);
        });
        ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Room && s.seats[0].occupied; }))
            << "the bot did not get into the room " << code << ": " << bot.with([](Session& s) { return s.error; });
    }

    // Signs the bot in (or up) with an account and waits for the lobby.
    void botSignsIn(Bot& bot, online::Login::Kind kind, const std::string& name, const std::string& secret,
                    Session::Intent intent = Session::None) {
        bot.with([&](Session& s) {
            s.connect("127.0.0.1", server.port, online::Login{kind, name, secret}, intent, "", false);
        });
        ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state >= Session::Lobby; }, std::chrono::seconds(30)))
            << name << " did not get in: " << bot.with([](Session& s) { return s.error; });
    }
    // An account made by the bot; its resume token goes into the game's settings.
    std::string registerAccount(const std::string& name, const std::string& password) {
        Bot maker;
        botSignsIn(maker, online::Login::Kind::Register, name, password);
        std::string token = maker.with([](Session& s) { return s.token; });
        maker.with([](Session& s) { s.disconnect(); });
        return token;
    }
    bool waitForSettings(const std::function<bool(const std::string&)>& check) {
        auto deadline = Clock::now() + SCREEN_TIMEOUT;
        while (Clock::now() < deadline) {
            if (check(readSettings())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void closeGame() {
        ASSERT_TRUE(game.requestClose());
        ASSERT_TRUE(game.waitForExit().has_value()) << "the game did not end";
    }

    servertest::TempFolder folder;
    servertest::ServerProcess server;
};

// Red text pixels in a canvas box: the form's message line.
int redTextPixels(const Picture& shot, float left, float top, float width, float height) {
    int red = 0;
    for (float y = top; y <= top + height; y += 1)
        for (float x = left; x <= left + width; x += 1)
            if (near(canvasPixel(shot, x, y), Rgb{0xFF, 0x55, 0x77}, 60)) ++red;
    return red;
}

// Whether any file below `folder` holds `text`.
bool anyFileHolds(const fs::path& folder, const std::string& text) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos) return true;
    }
    return false;
}

// The selected form tab is drawn in blue.
bool tabSelected(const Picture& s, int tab) { return shows(s, 386 + 173.3f * tab, 164, Rgb{0x00, 0xAA, 0xFF}); }

//-----------------------------------------------------------------------------
// Tests
//-----------------------------------------------------------------------------

// The whole road of a guest: room, opponent, countdown, keys, victory,
// rematch, and out of the room.
TEST_F(OnlineWindowTest, GuestOpensRoomPlaysWinsRematchesAndLeaves) {
    writeSettings("onlineName=Anna\n");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());

    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 260));  // "Raum eröffnen"
    waitFor(roomShows, "room");
    std::string code = openedRoomCode();
    ASSERT_EQ(code.size(), 5u) << server.log();
    Bot bot;
    ASSERT_NO_FATAL_FAILURE(botJoins(bot, code));
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.seats[0].name == "Anna"; }));

    bot.with([](Session& s) { s.setReady(true); });
    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 446));  // "Bereit"
    waitFor(countdownShows, "countdown");
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Playing; }));
    waitFor([](const Picture& s) { return !countdownShows(s) && leftmostFilledColumn(s) < COLUMNS; }, "first-piece");

    // A moves the piece left; only the server's answer can move it on the screen.
    Picture shot;
    ASSERT_TRUE(game.screenshot(shot));
    int startColumn = leftmostFilledColumn(shot);
    int startX = bot.with([](Session& s) { return s.players[0].x; });
    ASSERT_GT(startColumn, 1) << keepScreenshot(shot, "spawn");
    ASSERT_TRUE(game.key("a"));
    ASSERT_TRUE(game.key("a"));
    waitFor([&](const Picture& s) { return leftmostFilledColumn(s) <= startColumn - 2; }, "moved-left");
    // A slow machine may hold the key long enough for the auto-repeat: at least two steps.
    EXPECT_LE(bot.with([](Session& s) { return s.players[0].x; }), startX - 2) << "the server did not move the piece";

    // A tap of D shorter than a frame moves it exactly one column, no more.
    int tappedFrom = bot.with([](Session& s) { return s.players[0].x; });
    ASSERT_TRUE(game.tapKey("d"));
    bool moved = bot.waitFor([&](Session& s) { return s.players[0].x != tappedFrom; });
    EXPECT_TRUE(moved) << "the tap was lost";
    if (moved) {
        ASSERT_TRUE(game.waitFrames(10));
        EXPECT_EQ(bot.with([](Session& s) { return s.players[0].x; }), tappedFrom + 1);
    }

    ASSERT_TRUE(bot.topOut()) << "the bot's stack never reached the top";
    waitFor(matchWonShows, "won");

    // Both ask for a rematch: a new countdown in the same room.
    ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 401));  // "Revanche"
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.seats[0].ready; })) << "the server did not hear the rematch";
    bot.with([](Session& s) { s.setReady(true); });
    waitFor(countdownShows, "rematch-countdown");

    // Escape asks before giving up; "Weiterspielen" goes on.
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Playing; }));
    ASSERT_TRUE(game.key("Escape"));
    waitFor(leaveQuestionShows, "give-up-question");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(760, 407));  // "Weiterspielen"
    waitFor([](const Picture& s) { return !leaveQuestionShows(s); }, "question-closed");

    ASSERT_TRUE(bot.topOut());
    waitFor(matchWonShows, "won-again");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 457));  // "Raum verlassen"
    waitFor(lobbyShows, "back-in-lobby");
    EXPECT_TRUE(bot.waitFor([](Session& s) { return !s.seats[0].occupied; })) << "the bot still sees the player";
}


// "Zufallsgegner" meets a player already waiting; a server killed during the
// match leaves the game on the form with a message, and the menu is reachable.
TEST_F(OnlineWindowTest, QuickMatchThenServerKilledLeavesTheGameUsable) {
    writeSettings("onlineName=Anna\n");
    ASSERT_NO_FATAL_FAILURE(startGame());
    Bot bot;
    bot.with([&](Session& s) { s.connect("127.0.0.1", server.port, "Robo", Session::Quick, "", false); });
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Queued; })) << "the bot is not queued";
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());

    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 396));  // "Zufallsgegner"
    waitFor(countdownShows, "quick-match-countdown");
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Playing; }));

    server.kill();
    waitFor([](const Picture& s) { return shows(s, 390, 330, OPEN_ROOM) && redTextPixels(s, 340, 392, 600, 48) > 30; },
            "offline-with-message");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(480, 599));  // "Hauptmenü"
    float y = onlineMenuButtonY();
    waitFor([y](const Picture& s) { return shows(s, 470, y - 19, MENU_ONLINE); }, "main-menu-again");
    EXPECT_TRUE(game.running());
}

// A server stopping for a restart tells every player; the form shows it.
TEST_F(OnlineWindowTest, ServerStoppedShowsTheRestartMessage) {
    writeSettings("onlineName=Anna\n");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());
    Bot bot;
    bot.with([&](Session& s) { s.connect("127.0.0.1", server.port, "Robo", Session::None, "", false); });
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Lobby; }));

    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(bot.waitFor([&](Session& s) { return s.error.problem == online::Problem::ServerRestarting; }))
        << bot.with([](Session& s) { return s.error; });
    waitFor([](const Picture& s) { return shows(s, 390, 330, OPEN_ROOM) && redTextPixels(s, 340, 392, 600, 48) > 30; },
            "restart-message");
}

// Creating an account keeps its name and resume token (never the password) in
// the owner-only settings file; the next start signs in by itself; a token the
// server no longer knows is forgotten and the sign-in tab shows.
TEST_F(OnlineWindowTest, AccountIsCreatedRememberedAndForgottenWhenRefused) {
    const std::string password = "Geheimwort-77";
    writeSettings("");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    waitFor([](const Picture& s) { return tabSelected(s, 0); }, "sign-in-tab");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(637, 178));  // "Konto anlegen"
    waitFor([](const Picture& s) { return tabSelected(s, 1); }, "register-tab");
    ASSERT_TRUE(game.waitFrames(3));  // the name field takes the focus by itself
    ASSERT_TRUE(game.type("lena.k"));
    ASSERT_TRUE(game.key("Tab"));
    ASSERT_TRUE(game.type(password));
    ASSERT_TRUE(game.key("Tab"));
    ASSERT_TRUE(game.type(password));
    ASSERT_TRUE(game.key("Return"));
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(lobbyShows, shot, std::chrono::seconds(40))) << keepScreenshot(shot, "lobby");

    ASSERT_TRUE(waitForSettings([](const std::string& text) {
        return text.find("\nonlineAccount=lena.k\n") != std::string::npos &&
               text.find("\nonlineToken=\n") == std::string::npos;
    })) << readSettings();
    struct stat info {};
    ASSERT_EQ(::stat(settingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(anyFileHolds(game.appDataDir(), password)) << "the password was written to a file";
    ASSERT_NO_FATAL_FAILURE(closeGame());
    EXPECT_FALSE(anyFileHolds(game.tempDir(), password)) << "the password was written to a file";

    // The next start signs in without a password.
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    ASSERT_TRUE(game.waitForScreen(lobbyShows, shot, std::chrono::seconds(30))) << keepScreenshot(shot, "resumed");
    ASSERT_NO_FATAL_FAILURE(closeGame());

    // A token the server does not know: forgotten, and the sign-in tab asks for the password.
    writeSettings("onlineAccount=lena.k\nonlineToken=" + std::string(32, 'x') + "\n");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    waitFor([](const Picture& s) { return tabSelected(s, 0) && shows(s, 390, 385, OPEN_ROOM); }, "token-refused");
    EXPECT_TRUE(waitForSettings([](const std::string& text) {
        return text.find("\nonlineToken=\n") != std::string::npos;
    })) << readSettings();
}

// Friends: a request shows and is accepted; the player's invitation reaches
// the friend; the friend's invitation pulses and accepting it enters the room,
// where the player sits in seat 2 and still plays on the left board.
TEST_F(OnlineWindowTest, FriendRequestInvitationsBothWays) {
    std::string token = registerAccount("lena", "Geheimwort-77");
    ASSERT_FALSE(token.empty());
    writeSettings("onlineAccount=lena\nonlineToken=" + token + "\n");
    Bot bot;
    ASSERT_NO_FATAL_FAILURE(botSignsIn(bot, online::Login::Kind::Register, "robo", "Roboterwort-1"));
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    waitFor(lobbyShows, "lobby");

    // The request: a row with a blue border, "möchte dein Freund sein", "Annehmen".
    bot.with([](Session& s) { s.addFriend("lena"); });
    waitFor([](const Picture& s) { return borderShows(s, 751, 238, REQUEST_BORDER); }, "request-row");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(972, 238));  // "Annehmen"
    ASSERT_TRUE(bot.waitFor([](Session& s) {
        return !s.friends.empty() && s.friends[0].relation == online::Friend::Mutual;
    })) << "the bot did not become a friend";
    // An online friend: the green presence dot.
    waitFor([](const Picture& s) { return shows(s, 766, 230, READY_GREEN); }, "friend-online");

    // The player's invitation reaches the bot (the player's room opens with it).
    ASSERT_NO_FATAL_FAILURE(clickAndPark(1016, 238));  // "Einladen"
    ASSERT_TRUE(bot.waitFor([](Session& s) { return !s.invitations.empty() && s.invitations[0].from == "lena"; }))
        << "the invitation did not reach the bot";
    waitFor(roomShows, "inviter-room");
    bot.with([](Session& s) { s.rejectInvitation("lena"); });
    ASSERT_NO_FATAL_FAILURE(clickAndPark(290, 599));  // "Raum verlassen"
    waitFor(lobbyShows, "lobby-again");

    // The bot's invitation: a pulsing row on top; accepting it enters the bot's room.
    bot.with([](Session& s) { s.invite("lena"); });
    Picture shot;
    int firstGreen = -1;
    bool pulsed = game.waitForScreen(
        [&](const Picture& s) {
            Rgb border;  // the reddest pixel across the row's left edge
            for (float x = 746; x <= 754; x += 0.5f)
                if (Rgb c = canvasPixel(s, x, 238); c.r - c.b > border.r - border.b) border = c;
            bool inviting = border.r > 200 && border.b < 80 && border.g > 100;
            if (!inviting) return false;
            if (firstGreen < 0) firstGreen = border.g;
            return std::abs(border.g - firstGreen) > 25;  // the border moves between yellow and orange
        },
        shot);
    ASSERT_TRUE(pulsed) << keepScreenshot(shot, "invitation-row");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(972, 238));  // "Annehmen"
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Room && s.seats[1].name == "lena"; }))
        << "the player did not enter the bot's room";
    waitFor(roomShows, "friend-room");

    // In seat 2 the player's own board is still the left one, steered by the player's keys.
    bot.with([](Session& s) { s.setReady(true); });
    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 446));  // "Bereit"
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Playing; }));
    waitFor([](const Picture& s) { return !countdownShows(s) && leftmostFilledColumn(s) < COLUMNS; }, "seat-2-piece");
    ASSERT_TRUE(game.screenshot(shot));
    int startColumn = leftmostFilledColumn(shot);
    int startX = bot.with([](Session& s) { return s.players[1].x; });
    ASSERT_TRUE(game.key("d"));
    waitFor(
        [&](const Picture& s) {
            int column = leftmostFilledColumn(s);
            return column > startColumn && column < COLUMNS;
        },
        "seat-2-moved-right");
    EXPECT_GT(bot.with([](Session& s) { return s.players[1].x; }), startX) << "the server did not move seat 2";
}

// The room-code field takes only what a code holds: a code typed in lower
// case with a blank and a hyphen in it still opens the friend's room.
TEST_F(OnlineWindowTest, RoomCodeTypedWithBlanksStillJoins) {
    writeSettings("onlineName=Anna\n");
    Bot bot;
    bot.with([&](Session& s) { s.connect("127.0.0.1", server.port, "Robo", Session::Create, "", false); });
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Room && s.roomCode.size() == 5; }))
        << "the bot has no room: " << bot.with([](Session& s) { return s.error; });
    std::string code = bot.with([](Session& s) { return s.roomCode; });
    std::string typed;
    for (std::size_t i = 0; i < code.size(); ++i) {
        typed += static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
        if (i == 1) typed += ' ';
        if (i == 3) typed += '-';
    }
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());
    ASSERT_NO_FATAL_FAILURE(clickAndPark(275, 328));  // the code field
    ASSERT_TRUE(game.type(typed));
    ASSERT_TRUE(game.key("Return"));  // like "Raum beitreten"
    waitFor(roomShows, "joined-" + code);
    EXPECT_TRUE(bot.waitFor([](Session& s) { return s.seats[1].occupied && s.seats[1].name == "Anna"; }))
        << "typed \"" << typed << "\" for " << code;
}

// A message goes once the player moves on: typing into the field it is
// about, or choosing another tab.
TEST_F(OnlineWindowTest, FormMessagesGoWhenThePlayerMovesOn) {
    writeSettings("");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    waitFor([](const Picture& s) { return tabSelected(s, 0); }, "sign-in-tab");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(813, 178));  // "Als Gast"
    waitFor([](const Picture& s) { return tabSelected(s, 2); }, "guest-tab");
    ASSERT_TRUE(game.waitFrames(3));  // the empty name field takes the focus by itself
    ASSERT_TRUE(game.key("Return"));   // no name: "Bitte einen Namen eingeben ..."
    // One field: the message stands at y 392.
    waitFor([](const Picture& s) { return redTextPixels(s, 340, 392, 600, 48) > 30; }, "name-message");
    ASSERT_TRUE(game.type("A"));
    waitFor([](const Picture& s) { return redTextPixels(s, 340, 392, 600, 48) == 0; }, "name-message-gone");

    ASSERT_NO_FATAL_FAILURE(clickAndPark(637, 178));  // "Konto anlegen"
    waitFor([](const Picture& s) { return tabSelected(s, 1); }, "register-tab");
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_TRUE(game.type("ab"));  // too short for an account
    ASSERT_TRUE(game.key("Return"));
    // Three fields: the message stands at y 496.
    waitFor([](const Picture& s) { return redTextPixels(s, 340, 496, 600, 48) > 30; }, "account-message");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(466, 178));  // "Anmelden"
    waitFor([](const Picture& s) { return tabSelected(s, 0) && redTextPixels(s, 340, 380, 600, 170) == 0; },
            "account-message-gone");
}

// Two instances of the server on a private PostgreSQL, HAProxy in front:
// the game, through HAProxy, opens a room on the instance HAProxy gives it;
// the bot, connected to the other instance, joins by code, and the two play
// one match across the instances, the game's keys moving its piece.
TEST_F(OnlineWindowTest, ThroughHaproxyThePlayerMeetsOneOnAnotherInstance) {
    pgtest::PrivatePostgres postgres;  // this test alone needs it
    ASSERT_TRUE(postgres.initialise() && postgres.start()) << postgres.failure << postgres.log();
    servertest::ClusterFixture cluster;
    cluster.postgres = &postgres;
    ASSERT_TRUE(cluster.start(2)) << cluster.failure;
    ASSERT_TRUE(cluster.startBalancer()) << cluster.failure;
    writeSettings("onlineName=Anna\n", cluster.balancerPort);
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());
    const int gameOn = cluster.instanceLogging("(127.0.0.1) is guest Anna", 10000);
    ASSERT_GE(gameOn, 0) << "the game did not reach an instance through HAProxy";

    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 260));  // "Raum eröffnen"
    waitFor(roomShows, "room");
    const std::string code = openedRoomCode(cluster.servers[gameOn].get());
    ASSERT_EQ(code.size(), 5u);
    const auto listed = Clock::now() + SCREEN_TIMEOUT;  // the other instances learn of it through the database
    while (postgres.number(cluster.db, "SELECT COUNT(*) FROM rooms WHERE code = '" + code + "'") != 1 &&
           Clock::now() < listed)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Bot bot;
    ASSERT_NO_FATAL_FAILURE(botJoins(bot, code, cluster.servers[1 - gameOn]->port));
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.seats[0].name == "Anna"; }));

    bot.with([](Session& s) { s.setReady(true); });
    ASSERT_NO_FATAL_FAILURE(clickAndPark(430, 446));  // "Bereit"
    waitFor(countdownShows, "countdown");
    ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Playing; }));
    waitFor([](const Picture& s) { return !countdownShows(s) && leftmostFilledColumn(s) < COLUMNS; }, "first-piece");
    Picture shot;
    ASSERT_TRUE(game.screenshot(shot));
    const int startColumn = leftmostFilledColumn(shot);
    const int startX = bot.with([](Session& s) { return s.players[0].x; });
    ASSERT_GT(startColumn, 1) << keepScreenshot(shot, "spawn");
    ASSERT_TRUE(game.key("a"));
    ASSERT_TRUE(game.key("a"));
    waitFor([&](const Picture& s) { return leftmostFilledColumn(s) <= startColumn - 2; }, "moved-left");
    // The bot on the other instance sees the move the room's instance made.
    EXPECT_TRUE(bot.waitFor([&](Session& s) { return s.players[0].x <= startX - 2; }))
        << "the move did not reach the bot";

    ASSERT_TRUE(bot.topOut()) << "the bot's stack never reached the top";
    waitFor(matchWonShows, "won");
}

//-----------------------------------------------------------------------------
// Watching
//-----------------------------------------------------------------------------

// Both seats as the S lines a player reads leave them: locked cells and the falling piece.
struct SeatMirror {
    std::int32_t board[2][ROWS][COLUMNS] = {};
    proto::Message piece[2];
    std::size_t applied = 0;  // lines of the seated client taken in so far

    // Takes in what the seated client has been sent since the last call.
    void follow(servertest::LineClient& seated) {
        std::string line;
        while (seated.readLine(line, 0)) {
        }
        for (; applied < seated.received.size(); ++applied) apply(seated.received[applied]);
    }

    void apply(const std::string& line) {
        proto::Message m;
        if (line.rfind("S ", 0) != 0 || !proto::parse(line, m)) return;
        if (m.hasBoard) std::memcpy(board[m.slot - 1], m.board, sizeof m.board);
        piece[m.slot - 1] = m;
    }
    bool filled(int seat, int row, int col) const {
        if (board[seat][row][col] != 0) return true;
        const proto::Message& p = piece[seat];
        if (p.piece == 0) return false;
        stapix::Shape shape = stapix::baseShape(p.piece);
        for (int turn = 0; turn < p.rotation; ++turn) shape = stapix::rotateClockwise(shape);
        int r = row - p.y, c = col - p.x;
        return r >= 0 && r < shape.size && c >= 0 && c < shape.size && shape.cells[r][c] != 0;
    }
};

// Cells of seat `seat` (0 left, 1 right) whose brightness on the screen differs from the mirror.
int boardMismatches(const Picture& shot, const SeatMirror& mirror, int seat) {
    const float left = seat == 0 ? OWN_CELLS_LEFT : 660 + 3;  // the second board panel starts at x 660
    int wrong = 0;
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < COLUMNS; ++col) {
            Rgb c = canvasPixel(shot, left + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
            if ((std::max({c.r, c.g, c.b}) > 120) != mirror.filled(seat, row, col)) ++wrong;
        }
    }
    return wrong;
}

// Both boards of the watch view show the cells the seated client was sent
// (gravity moves the pieces meanwhile, so the mirror follows each shot).
std::function<bool(const Picture&)> showsMirroredBoards(servertest::LineClient& seated, SeatMirror& mirror) {
    return [&seated, &mirror](const Picture& s) {
        mirror.follow(seated);
        return boardMismatches(s, mirror, 0) == 0 && boardMismatches(s, mirror, 1) == 0;
    };
}

// How wide the name above a seat's previews (0 left, 1 right) is drawn, in
// canvas units: from its first to its last column in the seat's colour.
float seatNameWidth(const Picture& shot, int seat) {
    const float left = seat == 0 ? 209 + 20 - 5 : 660 + 281 - 5;  // the side column, less the name's overhang
    const Rgb colour = seat == 0 ? Rgb{0xFF, 0xAA, 0x00} : Rgb{0x00, 0xAA, 0xFF};
    float first = -1, last = -1;
    for (float x = left; x <= left + 120; x += 1) {
        for (float y = 128; y <= 150; y += 1) {
            if (!near(canvasPixel(shot, x, y), colour, 60)) continue;
            if (first < 0) first = x;
            last = x;
            break;
        }
    }
    return first < 0 ? 0 : last - first;
}

// A guest watches two players by their room's code: both boards as the
// server keeps them, the players told of their audience, the winner, and
// "Zurück" to the lobby.
TEST_F(OnlineWindowTest, GuestWatchesARoomByItsCode) {
    writeSettings("onlineName=Zoe\n");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(signInAsGuest());

    servertest::LineClient anna = servertest::guestClient(server.port, "Anna");
    servertest::LineClient bob = servertest::guestClient(server.port, "Bob");
    anna.line("CREATE");
    const std::string room = anna.waitFor("ROOM ");
    ASSERT_GE(room.size(), 10u);
    const std::string code = room.substr(5, 5);
    bob.line("JOIN " + code);
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("GO", 10000), "");
    for (int seq = 1; seq <= 3; ++seq) anna.line("IN " + std::to_string(seq) + " 3");  // a few pieces at the bottom
    ASSERT_NE(anna.waitFor("S 1 3 "), "");

    ASSERT_NO_FATAL_FAILURE(clickAndPark(275, 328));  // the code field
    ASSERT_TRUE(game.type(code));
    ASSERT_NO_FATAL_FAILURE(clickAndPark(607, 328));  // "Zuschauen"
    EXPECT_EQ(anna.waitFor("AUDIENCE"), "AUDIENCE 1");

    // The screen follows the lines; gravity moves the pieces meanwhile.
    SeatMirror mirror;
    waitFor(showsMirroredBoards(anna, mirror), "watched-boards");
    EXPECT_GT(std::count_if(&mirror.board[0][ROWS - 1][0], &mirror.board[0][ROWS - 1][0] + COLUMNS,
                            [](std::int32_t cell) { return cell != 0; }), 0);

    // Anna drops until she tops out: the view names Bob, the winner, in green.
    bool over = false;
    for (std::uint32_t seq = 4; seq < 200 && !over; ++seq) {
        anna.line("IN " + std::to_string(seq) + " 3");
        const std::size_t before = anna.received.size();
        std::string line;
        while (anna.readLine(line, 60)) {
        }
        over = std::any_of(anna.received.begin() + static_cast<std::ptrdiff_t>(before), anna.received.end(),
                           [](const std::string& l) { return l.rfind("END ", 0) == 0; });
    }
    ASSERT_TRUE(over) << "Anna never topped out";
    waitFor([](const Picture& s) {
        int green = 0;
        for (float y = 12; y <= 46; y += 1)
            for (float x = 440; x <= 840; x += 1) green += near(canvasPixel(s, x, y), Rgb{0x00, 0xFF, 0x88}, 60);
        return green > 30;
    }, "winner");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 686));  // "Zurück"
    waitFor(lobbyShows, "lobby-again");
    EXPECT_EQ(anna.waitFor("AUDIENCE"), "AUDIENCE 0");

    // The watched match is kept as a replay, named by its seats, Bob the winner.
    const fs::path replays = fs::path(game.appDataDir()) / "VelbrinStapix" / "replays";
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(replays)) kept.push_back(kit::readFile(entry.path()));
    ASSERT_EQ(kept.size(), 1u);
    for (const char* line : {"\nkind online\n", "\nplayer1 Anna\n", "\nplayer2 Bob\n", "\nwinner 2\n"})
        EXPECT_NE(kept[0].find(line), std::string::npos) << line << " in\n" << kept[0].substr(0, 400);
}

// A friend in a match: "Zuschauen" in the friend's row of the friends panel
// opens the watch view on the friend's room, the friend's name over the left
// board and both boards as the server keeps them; "Zurück" to the lobby.
TEST_F(OnlineWindowTest, FriendInAMatchIsWatchedFromTheFriendsPanel) {
    servertest::LineClient lena = servertest::registeredClient(server.port, "lena");
    servertest::LineClient friendClient = servertest::registeredClient(server.port, "bernadette");
    lena.line("ADDFRIEND bernadette");
    friendClient.line("ADDFRIEND lena");
    ASSERT_NE(lena.waitFor("FRIEND f "), "") << "no friends both ways";
    const auto meLine = std::find_if(lena.received.begin(), lena.received.end(),
                                     [](const std::string& line) { return line.rfind("ME a ", 0) == 0; });
    proto::Message me;
    ASSERT_TRUE(meLine != lena.received.end() && proto::parse(*meLine, me) && !me.extra.empty());
    lena.close();  // the game signs in as lena with her token
    writeSettings("onlineAccount=lena\nonlineToken=" + me.extra + "\n");

    // The friend opens a room and a guest joins; the countdown runs while the game starts.
    servertest::LineClient ed = servertest::guestClient(server.port, "Ed");
    friendClient.line("CREATE");
    const std::string room = friendClient.waitFor("ROOM ");
    ASSERT_GE(room.size(), 10u);
    ed.line("JOIN " + room.substr(5, 5));
    friendClient.line("READY 1");
    ed.line("READY 1");
    ASSERT_NO_FATAL_FAILURE(startGame());
    ASSERT_NO_FATAL_FAILURE(openOnline());
    waitFor(lobbyShows, "lobby");
    ASSERT_NE(friendClient.waitFor("GO", 10000), "");
    for (int seq = 1; seq <= 3; ++seq) friendClient.line("IN " + std::to_string(seq) + " 3");  // hard drops
    for (int seq = 1; seq <= 2; ++seq) ed.line("IN " + std::to_string(seq) + " 3");
    ASSERT_NE(friendClient.waitFor("S 2 2 "), "");

    // The first friend row: "Zuschauen" (enabled, in its violet) where "Einladen" stands otherwise.
    waitFor([](const Picture& s) { return shows(s, 975, 238, Rgb{0x8A, 0x5C, 0xFF}); }, "watch-button");
    ASSERT_NO_FATAL_FAILURE(clickAndPark(1016, 238));
    EXPECT_EQ(friendClient.waitFor("AUDIENCE"), "AUDIENCE 1");
    SeatMirror mirror;
    waitFor(showsMirroredBoards(friendClient, mirror), "watched-boards");
    // "bernadette" over the left board runs far wider than "Ed" over the right one.
    Picture shot;
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_GT(seatNameWidth(shot, 1), 5) << keepScreenshot(shot, "names");
    EXPECT_GT(seatNameWidth(shot, 0), 2.5f * seatNameWidth(shot, 1)) << keepScreenshot(shot, "names");

    ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 686));  // "Zurück"
    waitFor(lobbyShows, "lobby-again");
    EXPECT_EQ(friendClient.waitFor("AUDIENCE"), "AUDIENCE 0");
}

}  // namespace
}  // namespace e2e
