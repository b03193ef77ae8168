// The play screen as a player meets it: from the main menu into solo level 1,
// the countdown, a piece falling row by row, moving it with A and D, dropping
// it with W, pausing with Escape and leaving through "Hauptmenü".
//
// The board is read from screenshots cell by cell: a cell's centre is bright
// where a block is drawn and dark on the empty board (the ghost piece, white
// at a quarter, stays well below the threshold).

#include <algorithm>
#include <functional>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Solo: one board, centred.
constexpr float BOARD_LEFT = (1280 - 431) / 2.0f + 145;
constexpr float CELL = 26;
constexpr float CELLS_LEFT = BOARD_LEFT + 3, CELLS_TOP = 129;
constexpr int ROWS = 20, COLUMNS = 10;
constexpr float BOARDS_CENTRE_X = 640, BOARDS_CENTRE_Y = 106 + 566 / 2.0f;

constexpr Rgb SOLO_BUTTON = {0xFF, 0xC6, 0x19};
constexpr Rgb PAUSE_PANEL = {0x18, 0x1B, 0x26};
constexpr Rgb GO_ON_BUTTON = {0x00, 0xFF, 0x88};
constexpr Rgb REPLAY_BAR = {0xC5, 0x8C, 0xFF};  // the replay player's bar, as far as it has played
constexpr int TOLERANCE = 40;


// Brightest channel of a block's centre on the board; under the pause
// overlay's dimming the blocks are darker.
constexpr int BLOCK_BRIGHTNESS = 120;
constexpr int DIMMED_BLOCK_BRIGHTNESS = 55;

bool cellFilled(const Picture& shot, int row, int col, int brightness) {
    Rgb c = canvasPixel(shot, CELLS_LEFT + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
    return std::max({c.r, c.g, c.b}) > brightness;
}

// The filled cells of the board as a picture of rows.
struct BoardView {
    bool filled[ROWS][COLUMNS] = {};
    int count = 0;
    int top = ROWS, left = COLUMNS, right = -1;  // of all filled cells
};

BoardView readBoard(const Picture& shot, int brightness = BLOCK_BRIGHTNESS) {
    BoardView view;
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < COLUMNS; ++col) {
            if (!cellFilled(shot, row, col, brightness)) continue;
            view.filled[row][col] = true;
            ++view.count;
            view.top = std::min(view.top, row);
            view.left = std::min(view.left, col);
            view.right = std::max(view.right, col);
        }
    }
    return view;
}

// Orange pixels of the countdown numeral around the middle of the boards area.
bool countdownShows(const Picture& shot) {
    int orange = 0;
    for (float y = BOARDS_CENTRE_Y - 50; y <= BOARDS_CENTRE_Y + 50; y += 2) {
        for (float x = BOARDS_CENTRE_X - 40; x <= BOARDS_CENTRE_X + 40; x += 2) {
            Rgb c = canvasPixel(shot, x, y);
            if (c.r > 120 && c.g > 60 && c.g < c.r && c.b < 60) ++orange;
        }
    }
    return orange > 20;
}

class PlayScreenTest : public GameWindowTest {
protected:
    void startSoloLevelOne() {
        ASSERT_TRUE(game.start());
        ASSERT_TRUE(game.waitForWindow());
        float top = mainMenuButtonsTop();
        Picture shot;
        ASSERT_TRUE(game.waitForScreen(
            [&](const Picture& s) { return near(canvasPixel(s, 470, top + 8), SOLO_BUTTON, TOLERANCE); }, shot))
            << "no solo button on the main menu";
        ASSERT_TRUE(game.click(460 + 180, top + 27));  // "Solo (Score & Speedup)"
        ASSERT_TRUE(game.waitFrames(2));
        ASSERT_TRUE(game.click(340 + 56, 348 + 33));  // "Lvl 1"
    }

    // Waits until the board shows a condition; `view` keeps the last reading.
    bool waitForBoard(const std::function<bool(const BoardView&)>& check, BoardView& view) {
        Picture shot;
        return game.waitForScreen(
            [&](const Picture& s) {
                view = readBoard(s);
                return check(view);
            },
            shot);
    }
};

TEST_F(PlayScreenTest, SoloLevelOneCountsDownFallsMovesDropsAndPauses) {
    startSoloLevelOne();
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(countdownShows, shot)) << keepScreenshot(shot, "countdown");

    // After the countdown the piece falls one row at a time.
    BoardView view;
    ASSERT_TRUE(waitForBoard([](const BoardView& v) { return v.count == 4 && v.top <= 1; }, view))
        << keepScreenshot(game.lastScreenshot(), "spawned");
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return !countdownShows(s); }, shot));
    int startTop = readBoard(shot).top;
    int lastTop = startTop;
    int steps = 0;
    ASSERT_TRUE(waitForBoard(
        [&](const BoardView& v) {
            if (v.count != 4) return false;
            EXPECT_LE(v.top - lastTop, 2) << "the piece jumped instead of falling a row at a time";
            EXPECT_GE(v.top, lastTop) << "the piece rose";
            if (v.top != lastTop) ++steps;
            lastTop = v.top;
            return steps >= 2;
        },
        view))
        << keepScreenshot(game.lastScreenshot(), "falling");

    // A moves it left, D right.
    int left = view.left;
    ASSERT_TRUE(game.key("a"));
    ASSERT_TRUE(waitForBoard([&](const BoardView& v) { return v.count == 4 && v.left < left; }, view))
        << keepScreenshot(game.lastScreenshot(), "moved-left");
    left = view.left;
    ASSERT_TRUE(game.key("d"));
    ASSERT_TRUE(waitForBoard([&](const BoardView& v) { return v.count == 4 && v.left > left; }, view))
        << keepScreenshot(game.lastScreenshot(), "moved-right");

    // W drops it: it lies on the floor, and the next piece comes in at the top.
    ASSERT_TRUE(game.key("w"));
    auto onFloor = [](const BoardView& v) {
        int bottom = 0;
        for (int col = 0; col < COLUMNS; ++col) bottom += v.filled[ROWS - 1][col] ? 1 : 0;
        return bottom > 0 && v.count == 8 && v.top <= 1;
    };
    ASSERT_TRUE(waitForBoard(onFloor, view)) << keepScreenshot(game.lastScreenshot(), "dropped");
    BoardView dropped = view;

    // Escape pauses: the panel with "Weiter" on top, the board stands still.
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) {
            return near(canvasPixel(s, 445, 250), PAUSE_PANEL, 12) &&
                   near(canvasPixel(s, 500, 368), GO_ON_BUTTON, TOLERANCE);
        },
        shot))
        << keepScreenshot(shot, "paused");
    BoardView paused = readBoard(shot, DIMMED_BLOCK_BRIGHTNESS);
    for (int row = ROWS - 2; row < ROWS; ++row) {
        for (int col = 0; col < COLUMNS; ++col) {
            if (dropped.filled[row][col]) {
                EXPECT_TRUE(paused.filled[row][col]) << "row " << row << ", column " << col;
            }
        }
    }
    // The falling piece keeps its rows: readings over two gravity steps of
    // level 1 (800 ms each) show the same board. It stands in the top four
    // rows, above the panel.
    ASSERT_LE(paused.top, 3) << "the falling piece is not shown" << keepScreenshot(shot, "paused-piece");
    const auto stillUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1700);
    while (std::chrono::steady_clock::now() < stillUntil) {
        ASSERT_TRUE(game.waitFrames(1));
        ASSERT_TRUE(game.screenshot(shot));
        BoardView later = readBoard(shot, DIMMED_BLOCK_BRIGHTNESS);
        ASSERT_TRUE(std::equal(&later.filled[0][0], &later.filled[0][0] + ROWS * COLUMNS, &paused.filled[0][0]))
            << "the board moved while paused" << keepScreenshot(shot, "paused-moved");
    }

    // "Hauptmenü" leaves the game for the main menu.
    ASSERT_TRUE(game.click(640, 471 + 22));
    float top = mainMenuButtonsTop();
    EXPECT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return near(canvasPixel(s, 470, top + 8), SOLO_BUTTON, TOLERANCE); }, shot))
        << keepScreenshot(shot, "main-menu");
}

// A game left through the pause's "Hauptmenü" is kept: "Wiederholungen" lists
// it, choosing it shows its board again, Space pauses and plays, Escape goes
// back to the list and on to the main menu.
TEST_F(PlayScreenTest, ALeftGameIsListedUnderWiederholungenAndReplays) {
    startSoloLevelOne();
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(countdownShows, shot)) << keepScreenshot(shot, "replay-countdown");
    BoardView view;  // the piece falls: the game runs
    ASSERT_TRUE(waitForBoard([](const BoardView& v) { return v.count == 4 && v.top >= 2; }, view))
        << keepScreenshot(game.lastScreenshot(), "replay-falling");
    // W drops the piece: it lies on the floor, the next one at the top. (On a
    // busy machine a key now and then comes too late for the frame it was
    // meant for; it is pressed again then.)
    auto landed = [](const BoardView& v) { return v.count >= 8 && v.top <= 1 && v.filled[ROWS - 1][4]; };
    bool down = false;
    for (int attempt = 0; attempt < 3 && !down; ++attempt) {
        ASSERT_TRUE(game.key("w"));
        down = game.waitForScreen([&](const Picture& s) { return landed(readBoard(s)); }, shot, Milliseconds{3000});
    }
    ASSERT_TRUE(down) << keepScreenshot(shot, "replay-dropped");
    const int shownCells = readBoard(shot).count;
    auto dropped = [&](const BoardView& v) { return landed(v) && v.count == shownCells; };
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return near(canvasPixel(s, 445, 250), PAUSE_PANEL, 12); },
                                   shot));
    ASSERT_TRUE(game.click(640, 471 + 22));  // "Hauptmenü"
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return near(canvasPixel(s, 470, mainMenuButtonsTop() + 8), SOLO_BUTTON, TOLERANCE); },
        shot));

    ASSERT_TRUE(game.click(640, mainMenuButtonY(4)));  // "Wiederholungen"
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return !near(canvasPixel(s, 470, mainMenuButtonsTop() + 8), SOLO_BUTTON, TOLERANCE); },
        shot));
    ASSERT_TRUE(game.click(640, 140 + 25));  // the newest replay, the first row
    ASSERT_TRUE(game.waitFrames(2));
    ASSERT_TRUE(game.click(586 + 28, 82));  // "4×"
    // It plays to its end and stops there: the bar under the header is full,
    // the dropped piece lies on the floor and the next one is at the top.
    auto barAtEnd = [](const Picture& s) { return near(canvasPixel(s, 996, 82), REPLAY_BAR, TOLERANCE); };
    ASSERT_TRUE(game.waitForScreen(barAtEnd, shot)) << keepScreenshot(shot, "replay-end");
    ASSERT_TRUE(dropped(readBoard(shot))) << keepScreenshot(shot, "replay-shown");
    // Left goes back to the lock of the dropped piece, a second before the end.
    ASSERT_TRUE(game.key("Left"));
    ASSERT_TRUE(game.waitForScreen([&](const Picture& s) { return !barAtEnd(s) && dropped(readBoard(s)); }, shot))
        << keepScreenshot(shot, "replay-stepped");
    // The bar's start: the first piece at the top again, and it stays there while paused.
    ASSERT_TRUE(game.click(661, 82));
    auto first = [](const BoardView& v) { return v.count == 4 && v.top <= 1 && !v.filled[ROWS - 1][4]; };
    ASSERT_TRUE(waitForBoard(first, view)) << keepScreenshot(game.lastScreenshot(), "replay-start");
    // Paused (Left paused it): in two seconds, more than gravity needs at level 1, nothing moves.
    EXPECT_FALSE(game.waitForScreen([&](const Picture& s) { return !first(readBoard(s)); }, shot, Milliseconds{2000}))
        << keepScreenshot(shot, "replay-paused");
    // Space plays it again, up to the drop.
    ASSERT_TRUE(game.key("space"));
    ASSERT_TRUE(waitForBoard(dropped, view)) << keepScreenshot(game.lastScreenshot(), "replay-played");

    ASSERT_TRUE(game.key("Escape"));  // back to the list, then to the main menu
    ASSERT_TRUE(waitForBoard([](const BoardView& v) { return v.count == 0; }, view));
    ASSERT_TRUE(game.key("Escape"));
    EXPECT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return near(canvasPixel(s, 470, mainMenuButtonsTop() + 8), SOLO_BUTTON, TOLERANCE); },
        shot))
        << keepScreenshot(shot, "replay-main-menu");
}

}  // namespace
}  // namespace e2e
