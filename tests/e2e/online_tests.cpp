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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "net/connection.h"
#include "online/online.h"
#include "tests/e2e/harness.h"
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

float pictureHeightAt(const std::string& relativePath, float width) {
    Picture picture;
    if (!loadPng(std::string(assetDir()) + relativePath, picture) || picture.width == 0) return 0;
    return static_cast<float>(picture.height) * width / static_cast<float>(picture.width);
}

// "Online spielen", the third button of the main menu, below the title pictures.
float onlineMenuButtonY() {
    float y = 60;
    if (float title = pictureHeightAt("pics/title.png", 320); title > 0) y += title + 12;
    if (float bottom = pictureHeightAt("pics/titlebottom.png", 240); bottom > 0) y += bottom + 28;
    return y + 2 * 70 + 27;
}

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
                if (s.state == Session::Playing) s.sendInput(Drop);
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
        ASSERT_TRUE(server.start({"--db", folder.path + "/stapix.db"})) << server.log();
    }
    void TearDown() override {
        if (HasFailure()) std::cout << "server log:\n" << server.log() << "\n";
        GameWindowTest::TearDown();
    }

    fs::path settingsFile() const { return fs::path(game.appDataDir()) / "VelbrinStapix" / "settings.cfg"; }
    std::string serverLine() const { return "server=plain:127.0.0.1:" + std::to_string(server.port); }
    void writeSettings(const std::string& extraLines) {
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << serverLine() << "\n" << extraLines;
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

    // The room the player opened last, read from the server's log.
    std::string openedRoomCode() {
        static const std::regex OPENED("opened room ([A-Z0-9]{5})");
        auto deadline = Clock::now() + SCREEN_TIMEOUT;
        while (Clock::now() < deadline) {
            std::string log = server.log();
            std::string code;
            for (std::sregex_iterator it(log.begin(), log.end(), OPENED), end; it != end; ++it) code = (*it)[1];
            if (!code.empty()) return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    void botJoins(Bot& bot, const std::string& code) {
        bot.with([&](Session& s) { s.connect("127.0.0.1", server.port, "Robo", Session::Join, code, false); });
        ASSERT_TRUE(bot.waitFor([](Session& s) { return s.state == Session::Room && s.seats[0].occupied; }))
            << "the bot did not get into the room " << code << ": " << bot.with([](Session& s) { return s.error; });
    }

    servertest::TempFolder folder;
    servertest::ServerProcess server;
};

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

}  // namespace
}  // namespace e2e
