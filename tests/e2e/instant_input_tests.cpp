// Clicks and key presses shorter than a frame, as a touchpad tap or a quick
// tap on a slow machine sends them: the press and its release arrive together,
// so the program never sees the key or button held. Each must act exactly
// once: on the main menu's buttons, in a game (hard drop, pause), in the
// controls overlay's key capture and for the full-screen key.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int TOLERANCE = 24;
constexpr Rgb SOLO_BUTTON = {0xFF, 0xC6, 0x19};
constexpr Rgb MENU_CONTROLS = {0xB0, 0xB0, 0xB0};
constexpr Rgb LEVEL_OPEN = {0x00, 0xF0, 0xF0};
constexpr Rgb PAUSE_PANEL = {0x18, 0x1B, 0x26};
constexpr Rgb GO_ON_BUTTON = {0x00, 0xFF, 0x88};
constexpr Rgb OVERLAY_PANEL = {0x18, 0x1B, 0x26};
constexpr Rgb CAPTURING_BUTTON = {0x3D, 0x43, 0x63};

constexpr float MENU_X = 640;
constexpr int SOLO_ROW = 0, CONTROLS_ROW = 3;
constexpr float LEVEL_ONE_X = 340 + 56, LEVEL_ONE_Y = 348 + 33;
// The first player's "Links" binding in the wide overlay.
constexpr float LEFT_BINDING_X = 475, LEFT_BINDING_Y = 248, BINDING_WIDTH = 150, BINDING_HEIGHT = 30;

// The solo board: one board, centred; a cell's centre is bright where a block
// is drawn and dark on the empty board (the ghost piece stays below this).
constexpr float CELLS_LEFT = (1280 - 431) / 2.0f + 145 + 3, CELLS_TOP = 129, CELL = 26;
constexpr int ROWS = 20, COLUMNS = 10;
constexpr int BLOCK_BRIGHTNESS = 120;

bool shows(const Picture& shot, float x, float y, Rgb colour) { return near(canvasPixel(shot, x, y), colour, TOLERANCE); }

// Filled cells of the board in rows first..last.
int filledCells(const Picture& shot, int first, int last) {
    int count = 0;
    for (int row = first; row <= last; ++row) {
        for (int col = 0; col < COLUMNS; ++col) {
            Rgb c = canvasPixel(shot, CELLS_LEFT + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
            count += std::max({c.r, c.g, c.b}) > BLOCK_BRIGHTNESS ? 1 : 0;
        }
    }
    return count;
}
constexpr int TOP_ROWS = 4;  // where a new piece appears and starts to fall

bool mainMenuShown(const Picture& s) {
    return shows(s, 470, mainMenuButtonsTop() + 8, SOLO_BUTTON) && shows(s, 470, mainMenuButtonY(CONTROLS_ROW), MENU_CONTROLS);
}
bool pausePanelShown(const Picture& s) {
    return near(canvasPixel(s, 445, 250), PAUSE_PANEL, 12) && shows(s, 500, 368, GO_ON_BUTTON);
}
bool overlayShown(const Picture& s) {
    return near(canvasPixel(s, 310, 610), OVERLAY_PANEL, 12) && !shows(s, 470, mainMenuButtonY(CONTROLS_ROW), MENU_CONTROLS);
}

class InstantInputTest : public GameWindowTest {
protected:
    void startProgram() {
        ASSERT_TRUE(game.start()) << "could not start " << gameExecutable();
        ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
        Picture shot;
        ASSERT_TRUE(game.waitForScreen(mainMenuShown, shot)) << keepScreenshot(shot, "menu");
    }
    bool parkMouse() { return game.moveMouse(20, 20); }  // no hover colour in the shots

    std::string readSettings() const {
        std::ifstream in(fs::path(game.appDataDir()) / "VelbrinStapix" / "settings.cfg", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool waitForSettingsLine(const std::string& line) const {
        auto deadline = std::chrono::steady_clock::now() + SCREEN_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline) {
            if (("\n" + readSettings()).find("\n" + line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(InstantInputTest, TappedClicksStartAGameAndATappedDropAndEscapeActOnce) {
    startProgram();
    Picture shot;
    ASSERT_TRUE(game.tapClick(MENU_X, mainMenuButtonY(SOLO_ROW)));  // "Solo (Score & Speedup)"
    ASSERT_TRUE(parkMouse());
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return shows(s, 348, LEVEL_ONE_Y, LEVEL_OPEN); }, shot))
        << "a tap on \"Solo (Score & Speedup)\" did not open the level selection " << keepScreenshot(shot, "solo");

    ASSERT_TRUE(game.tapClick(LEVEL_ONE_X, LEVEL_ONE_Y));
    ASSERT_TRUE(parkMouse());
    // Rows 0 and 1 empty: the piece has fallen, so the countdown is over and
    // the game takes keys. (An I piece appears in row 1, and the countdown
    // shows it there without moving it.)
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return filledCells(s, 0, ROWS - 1) == 4 && filledCells(s, 0, 1) == 0; }, shot,
        START_TIMEOUT))
        << "no piece falling in level 1 " << keepScreenshot(shot, "falling");

    // One tap of W drops the piece once: it lies on the floor and the next
    // piece is still at the top; a second drop would have stacked it there.
    ASSERT_TRUE(game.tapKey("w"));
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return filledCells(s, ROWS - 2, ROWS - 1) >= 1 && filledCells(s, 0, TOP_ROWS) == 4; },
        shot))
        << "a tapped W did not drop the piece " << keepScreenshot(shot, "dropped");
    ASSERT_TRUE(game.waitFrames(10));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_EQ(filledCells(shot, TOP_ROWS + 1, ROWS - 1), 4) << "dropped more than once " << keepScreenshot(shot, "once");

    // Each tap of Escape counts: the first pauses, the second goes on.
    ASSERT_TRUE(game.tapKey("Escape"));
    ASSERT_TRUE(game.waitForScreen(pausePanelShown, shot)) << "a tapped Escape did not pause " << keepScreenshot(shot, "paused");
    ASSERT_TRUE(game.tapKey("Escape"));
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return !pausePanelShown(s); }, shot))
        << "a second tapped Escape did not resume " << keepScreenshot(shot, "resumed");
}

TEST_F(InstantInputTest, TappedClicksAndKeysAssignAKeyAndToggleFullScreen) {
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(game.displaySize(screenWidth, screenHeight));
    startProgram();
    Picture shot;
    ASSERT_TRUE(game.tapClick(MENU_X, mainMenuButtonY(CONTROLS_ROW)));  // "Steuerung & Musik"
    ASSERT_TRUE(parkMouse());
    ASSERT_TRUE(game.waitForScreen(overlayShown, shot)) << "the overlay did not open " << keepScreenshot(shot, "overlay");

    ASSERT_TRUE(game.tapClick(LEFT_BINDING_X + BINDING_WIDTH / 2, LEFT_BINDING_Y + BINDING_HEIGHT / 2));
    ASSERT_TRUE(parkMouse());
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return shows(s, LEFT_BINDING_X + 8, LEFT_BINDING_Y + 4, CAPTURING_BUTTON); }, shot))
        << "the capture did not start " << keepScreenshot(shot, "capture");
    ASSERT_TRUE(game.tapKey("j"));
    EXPECT_TRUE(waitForSettingsLine("p1.left=key:74")) << readSettings();
    ASSERT_TRUE(game.tapKey("Escape"));
    EXPECT_TRUE(game.waitForScreen(mainMenuShown, shot)) << "a tapped Escape did not close the overlay "
                                                         << keepScreenshot(shot, "closed");

    ASSERT_TRUE(game.tapKey("F11"));
    EXPECT_TRUE(game.waitForWindowSize(screenWidth, screenHeight)) << "a tapped F11 did not go full screen";
    ASSERT_TRUE(game.tapKey("F11"));
    EXPECT_TRUE(game.waitForWindowSize(1280, 720)) << "a second tapped F11 did not come back";
}

}  // namespace
}  // namespace e2e
