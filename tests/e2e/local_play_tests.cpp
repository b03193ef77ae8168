// The settings file as a player meets it in the window: unlocked levels on
// the solo selection, assigning keys and the key repeat in the controls
// overlay (written to settings.cfg at once), a damaged settings file at
// start-up, and the figures beside the board.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int TOLERANCE = 24;
constexpr Rgb LEVEL_OPEN = {0x00, 0xF0, 0xF0};
constexpr Rgb MENU_CONTROLS = {0xB0, 0xB0, 0xB0};
constexpr Rgb OVERLAY_PANEL = {0x18, 0x1B, 0x26};
constexpr Rgb BINDING_BUTTON = {0x25, 0x2A, 0x3B};
constexpr Rgb CAPTURING_BUTTON = {0x3D, 0x43, 0x63};

// Canvas places of the screens under test.
struct Box {
    float x, y, width, height;
};
Box levelButton(int level) {
    int index = level - 1;
    return {340.0f + 122 * (index % 5), 348.0f + 96 * (index / 5), 112, 66};
}
// A point of a button's fill left of its centred label.
float fillX(const Box& box) { return box.x + 8; }
float middleY(const Box& box) { return box.y + box.height / 2; }

// Binding buttons of the wide overlay: player column 0 or 1, action row 0..6.
Box bindingButton(int player, int action) { return {325.0f + 330 * player + 150, 248.0f + 38 * action, 150, 30}; }
constexpr int LEFT = 0, ROT_LEFT = 4;
constexpr float STANDARD_X = 325 + 70, STANDARD_Y = 660 + 20;
constexpr float DELAY_MORE_X = 325 + 300 - 15, DELAY_MORE_Y = 518 + 15;  // "+" of the first player's delay
constexpr float OVERLAY_PANEL_X = 310, OVERLAY_PANEL_Y = 610;  // inside the panel, beside its buttons

constexpr float MENU_X = 640;  // the middle of the menu buttons
constexpr int SOLO_ROW = 0, CONTROLS_ROW = 3;
float menuRowY(int row) { return mainMenuButtonY(row); }

bool shows(const Picture& shot, float x, float y, Rgb colour) { return near(canvasPixel(shot, x, y), colour, TOLERANCE); }

// Pixels of two equally large canvas boxes that differ; the labels of two
// binding buttons match when they show the same text.
int differingPixels(const Picture& shot, const Box& a, const Box& b) {
    int differing = 0;
    for (float dy = 2; dy < a.height - 2; dy += 1) {
        for (float dx = 2; dx < a.width - 2; dx += 1) {
            if (!near(canvasPixel(shot, a.x + dx, a.y + dy), canvasPixel(shot, b.x + dx, b.y + dy), TOLERANCE)) ++differing;
        }
    }
    return differing;
}
bool sameLabel(const Picture& shot, const Box& a, const Box& b) { return differingPixels(shot, a, b) <= 4; }
// Box a of one shot shows what box b of another showed.
bool sameLabelAcross(const Picture& shot, const Box& a, const Picture& other, const Box& b) {
    int differing = 0;
    for (float dy = 2; dy < a.height - 2; dy += 1) {
        for (float dx = 2; dx < a.width - 2; dx += 1) {
            if (!near(canvasPixel(shot, a.x + dx, a.y + dy), canvasPixel(other, b.x + dx, b.y + dy), TOLERANCE))
                ++differing;
        }
    }
    return differing <= 4;
}

// The line under the binding rows of the wide overlay: the grey help, or for
// a moment a yellow notice in its place.
int linePixels(const Picture& s, bool (*test)(Rgb)) {
    int count = 0;
    for (float y = 628; y < 646; y += 1)
        for (float x = 325; x < 800; x += 1) count += test(canvasPixel(s, x, y)) ? 1 : 0;
    return count;
}
int noticePixels(const Picture& s) {
    return linePixels(s, [](Rgb c) { return c.r > 170 && c.g > 130 && c.b < 90; });
}
int helpPixels(const Picture& s) {
    return linePixels(s, [](Rgb c) { return c.r > 90 && std::abs(c.r - c.b) < 20 && std::abs(c.r - c.g) < 20; });
}

// The board of a solo game: one board, centred; a cell's centre is bright
// where a block is drawn and dark on the empty board.
constexpr float CELLS_LEFT = (1280 - 431) / 2.0f + 145 + 3, CELLS_TOP = 129, CELL = 26;
constexpr int ROWS = 20, COLUMNS = 10;
constexpr int BLOCK_BRIGHTNESS = 120;

// The falling piece as far as the shot shows it: its cells and leftmost column.
struct PieceView {
    int cells = 0;
    int left = COLUMNS;
    int top = ROWS;
};
PieceView readPiece(const Picture& shot) {
    PieceView view;
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < COLUMNS; ++col) {
            Rgb c = canvasPixel(shot, CELLS_LEFT + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
            if (std::max({c.r, c.g, c.b}) <= BLOCK_BRIGHTNESS) continue;
            ++view.cells;
            view.left = std::min(view.left, col);
            view.top = std::min(view.top, row);
        }
    }
    return view;
}
// The board is dark (black at alpha 0.85 over the background) at its side
// columns halfway down, where neither a new piece nor its ghost lies.
bool boardShown(const Picture& s) {
    for (int row : {8, 12}) {
        for (int col : {0, COLUMNS - 1}) {
            Rgb c = canvasPixel(s, CELLS_LEFT + CELL * col + CELL / 2, CELLS_TOP + CELL * row + CELL / 2);
            if (std::max({c.r, c.g, c.b}) > 40) return false;
        }
    }
    return true;
}

// Pixels of the second player's header colour where the wide overlay names "Spieler 2".
int secondPlayerHeaderPixels(const Picture& s) {
    int blue = 0;
    for (float y = 214; y < 238; y += 1) {
        for (float x = 655; x < 745; x += 1) {
            Rgb c = canvasPixel(s, x, y);
            if (c.b > 180 && c.r < 80) ++blue;
        }
    }
    return blue;
}

class LocalPlayWindowTest : public GameWindowTest {
protected:
    fs::path settingsFile() const { return fs::path(game.appDataDir()) / "VelbrinStapix" / "settings.cfg"; }

    void writeSettings(const std::string& text) {
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }
    std::string readSettings() const {
        std::ifstream in(settingsFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls the file until it holds `line` as a whole line.
    bool waitForSettingsLine(const std::string& line) const {
        auto deadline = Clock::now() + SCREEN_TIMEOUT;
        while (Clock::now() < deadline) {
            if (("\n" + readSettings()).find("\n" + line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void startProgram() {
        ASSERT_TRUE(game.start()) << "could not start " << gameExecutable();
        ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
    }
    // Clicks, then parks the mouse where no button is, so no hover colours the shot.
    void clickAndPark(float x, float y) {
        ASSERT_TRUE(game.click(x, y));
        ASSERT_TRUE(game.moveMouse(20, 20));
    }
    void openSoloSelect() {
        ASSERT_NO_FATAL_FAILURE(clickAndPark(MENU_X, menuRowY(SOLO_ROW)));
        Picture shot;
        ASSERT_TRUE(game.waitForScreen(
            [](const Picture& s) { return shows(s, fillX(levelButton(1)), middleY(levelButton(1)), LEVEL_OPEN); }, shot))
            << "the solo selection did not open";
    }
    void startFirstLevel() {
        ASSERT_NO_FATAL_FAILURE(openSoloSelect());
        Box first = levelButton(1);
        ASSERT_NO_FATAL_FAILURE(clickAndPark(first.x + first.width / 2, middleY(first)));
    }
    // Presses the mouse at `fromX`, drags it over `viaX` to `toX` on the line
    // `y`, and keeps it pressed there for a few frames.
    void dragAndHold(float fromX, float viaX, float toX, float y) {
        ASSERT_TRUE(game.moveMouse(fromX, y));
        ASSERT_TRUE(game.mouseDown());
        ASSERT_TRUE(game.moveMouse(viaX, y));
        ASSERT_TRUE(game.moveMouse(toX, y));
        ASSERT_TRUE(game.waitFrames(3));
    }
    void openControls() {
        ASSERT_NO_FATAL_FAILURE(clickAndPark(MENU_X, menuRowY(CONTROLS_ROW)));
        Picture shot;
        ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return overlayOpen(s); }, shot))
            << "the controls overlay did not open";
    }
    // The main menu's grey "Steuerung & Musik" button, hidden by the overlay.
    static bool menuShown(const Picture& s) { return shows(s, 470, menuRowY(CONTROLS_ROW), MENU_CONTROLS); }
    static bool overlayOpen(const Picture& s) {
        return shows(s, OVERLAY_PANEL_X, OVERLAY_PANEL_Y, OVERLAY_PANEL) && !menuShown(s);
    }
    static bool capturing(const Picture& s, int player, int action) {
        Box box = bindingButton(player, action);
        return shows(s, fillX(box), box.y + 4, CAPTURING_BUTTON);
    }
    static bool bindingIdle(const Picture& s, int player, int action) {
        Box box = bindingButton(player, action);
        return shows(s, fillX(box), box.y + 4, BINDING_BUTTON);
    }
    // Unlocked levels show their cyan fill, locked ones do not.
    static bool levelsOpenUpTo(const Picture& s, int unlocked) {
        for (int level = 1; level <= 10; ++level) {
            Box box = levelButton(level);
            if (shows(s, fillX(box), middleY(box), LEVEL_OPEN) != (level <= unlocked)) return false;
        }
        return true;
    }
};

TEST_F(LocalPlayWindowTest, OnlyUnlockedLevelsCanBeChosen) {
    writeSettings("unlockedLevel=3\n");
    startProgram();
    openSoloSelect();
    Picture shot;
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return levelsOpenUpTo(s, 3); }, shot))
        << "levels 1 to 3 should be open, 4 to 10 locked";

    // A click on the locked level 4 changes nothing: the selection stays as it is.
    Box fourth = levelButton(4);
    ASSERT_NO_FATAL_FAILURE(clickAndPark(fourth.x + fourth.width / 2, middleY(fourth)));
    ASSERT_TRUE(game.waitFrames(10));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_TRUE(levelsOpenUpTo(shot, 3)) << "the solo selection changed after a click on a locked level";
    EXPECT_EQ(readSettings(), "unlockedLevel=3\n") << "nothing is saved by looking at the levels";

    // The highest unlocked level starts a game: the selection gives way to the board.
    Box third = levelButton(3);
    ASSERT_NO_FATAL_FAILURE(clickAndPark(third.x + third.width / 2, middleY(third)));
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return boardShown(s) && !levelsOpenUpTo(s, 3); }, shot))
        << "level 3 did not start";
}

// N belongs to the second player's "Drehen Links": given to the first
// player's "Links", the two swap (A goes to "Drehen Links"), both are
// written at once and the overlay tells it for a moment where the help
// stands. F11 before it is refused with a hint, and the capture goes on.
TEST_F(LocalPlayWindowTest, AKeyBoundElsewhereSwapsTheTwoBindings) {
    startProgram();
    openControls();
    Picture before;
    ASSERT_TRUE(game.screenshot(before));
    Box left = bindingButton(0, LEFT), rotLeft = bindingButton(1, ROT_LEFT);
    ASSERT_FALSE(sameLabel(before, left, rotLeft)) << "\"A\" and \"N\" look alike";
    EXPECT_EQ(noticePixels(before), 0) << "a notice before anything happened";

    ASSERT_NO_FATAL_FAILURE(clickAndPark(left.x + left.width / 2, middleY(left)));
    Picture shot;
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return capturing(s, 0, LEFT); }, shot))
        << "the button does not wait for a key";

    // F11 toggles full screen and is no binding: the capture waits on with its hint.
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(game.displaySize(screenWidth, screenHeight));
    ASSERT_TRUE(game.key("F11"));
    ASSERT_TRUE(game.waitForWindowSize(screenWidth, screenHeight));
    EXPECT_TRUE(game.waitForScreen(
        [](const Picture& s) { return capturing(s, 0, LEFT) && noticePixels(s) > 30; }, shot))
        << "no hint after F11: " << keepScreenshot(shot, "f11-hint");
    ASSERT_TRUE(game.key("F11"));
    ASSERT_TRUE(game.waitForWindowSize(1280, 720));
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return capturing(s, 0, LEFT); }, shot))
        << "F11 ended the capture";
    EXPECT_EQ(("\n" + readSettings()).find("p1.left=key:300"), std::string::npos) << "F11 was bound";

    ASSERT_TRUE(game.key("n"));
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) {
            return bindingIdle(s, 0, LEFT) && sameLabelAcross(s, left, before, rotLeft) &&
                   sameLabelAcross(s, rotLeft, before, left);
        },
        shot))
        << "the labels did not swap: " << keepScreenshot(shot, "swapped");
    EXPECT_TRUE(waitForSettingsLine("p1.left=key:78")) << readSettings();
    EXPECT_TRUE(waitForSettingsLine("p2.rotLeft=key:65")) << readSettings();
    // "Getauscht mit Spieler 2 – Drehen Links" stands for a moment, then the help is back.
    EXPECT_GT(noticePixels(shot), 30) << keepScreenshot(shot, "swap-notice");
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return noticePixels(s) == 0 && helpPixels(s) > 30; }, shot,
                                   std::chrono::seconds(10)))
        << "the notice stays: " << keepScreenshot(shot, "notice-stays");
    EXPECT_TRUE(overlayOpen(shot));
}

TEST_F(LocalPlayWindowTest, EscapeCancelsTheCaptureThenClosesTheOverlay) {
    writeSettings("p1.left=key:78\n");
    startProgram();
    openControls();
    Box left = bindingButton(0, LEFT);
    ASSERT_NO_FATAL_FAILURE(clickAndPark(left.x + left.width / 2, middleY(left)));
    Picture shot;
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return capturing(s, 0, LEFT); }, shot));

    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return bindingIdle(s, 0, LEFT); }, shot))
        << "Escape did not end the capture";
    EXPECT_TRUE(overlayOpen(shot)) << "Escape during the capture closed the overlay";
    EXPECT_TRUE(sameLabel(shot, bindingButton(0, LEFT), bindingButton(1, ROT_LEFT))) << "the binding changed";

    ASSERT_TRUE(game.key("Escape"));
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return menuShown(s); }, shot))
        << "the second Escape did not close the overlay";
    EXPECT_TRUE(waitForSettingsLine("p1.left=key:78")) << "closing saves the kept binding: " << readSettings();
    EXPECT_TRUE(game.running());
}

TEST_F(LocalPlayWindowTest, StandardRestoresTheDefaultKeysAndSavesThem) {
    writeSettings("p1.left=key:78\nunlockedLevel=4\np1.repeatDelay=400\np2.softDropInterval=0\n");
    startProgram();
    openControls();
    ASSERT_NO_FATAL_FAILURE(clickAndPark(DELAY_MORE_X, DELAY_MORE_Y));  // the first player's "Verzögerung" +
    EXPECT_TRUE(waitForSettingsLine("p1.repeatDelay=410")) << "a step of the delay is saved at once: " << readSettings();
    ASSERT_NO_FATAL_FAILURE(clickAndPark(STANDARD_X, STANDARD_Y));
    Picture shot;
    EXPECT_TRUE(game.waitForScreen(
        [](const Picture& s) { return !sameLabel(s, bindingButton(0, LEFT), bindingButton(1, ROT_LEFT)); }, shot))
        << "the first player's \"Links\" still shows \"N\"";
    EXPECT_TRUE(waitForSettingsLine("p1.left=key:65")) << readSettings();
    EXPECT_TRUE(waitForSettingsLine("unlockedLevel=4")) << "only the keys go back to their defaults";
    EXPECT_TRUE(waitForSettingsLine("p1.repeatDelay=160")) << "the key repeat goes back with the keys";
    EXPECT_TRUE(waitForSettingsLine("p2.softDropInterval=60")) << readSettings();
    EXPECT_TRUE(overlayOpen(shot));
}

// Junk, an overlong line, unknown keys and values out of range: defaults for
// those, the readable lines kept.
TEST_F(LocalPlayWindowTest, DamagedSettingsFileKeepsWhatCanBeRead) {
    std::string junk;
    for (int i = 0; i < 2000; ++i) junk += static_cast<char>((i * 7919) % 256);
    std::string text = junk + "\nunlockedLevel=2\n" + "onlineName=" + std::string(200000, 'x') + "\n" +
                       "farbe=blau\np3.left=key:65\nvolume=7\nunlockedLevel=42\n" + junk +
                       "\np1.left=key:78\r\n" + "p2.hold=pad:9";
    // unlockedLevel=42 is out of range: the default 1, not the earlier 2.
    writeSettings(text);
    startProgram();
    openSoloSelect();
    Picture shot;
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return levelsOpenUpTo(s, 1); }, shot))
        << "an unlocked level out of range should give level 1";
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitFrames(3));
    openControls();
    EXPECT_TRUE(game.waitForScreen(
        [](const Picture& s) { return sameLabel(s, bindingButton(0, LEFT), bindingButton(1, ROT_LEFT)); }, shot))
        << "the readable binding line p1.left=key:78 was not kept";
    EXPECT_EQ(readSettings(), text) << "starting the program rewrote the settings file";
}

// The volume slider of the wide overlay.
constexpr float TRACK_LEFT = 325 + 180, TRACK_WIDTH = 680 - 301, TRACK_MIDDLE = 102 + 10;

// The slider dragged to the far left mutes the music; the end of the drag writes it.
TEST_F(LocalPlayWindowTest, VolumeDraggedToZeroIsSavedWhenTheDragEnds) {
    writeSettings("volume=0.5\n");
    startProgram();
    openControls();
    // From the knob to past the end of the track.
    ASSERT_NO_FATAL_FAILURE(
        dragAndHold(TRACK_LEFT + 0.5f * TRACK_WIDTH, TRACK_LEFT + 0.2f * TRACK_WIDTH, TRACK_LEFT - 60, TRACK_MIDDLE));
    EXPECT_TRUE(waitForSettingsLine("volume=0.5")) << "written at every step of the drag";
    ASSERT_TRUE(game.mouseUp());
    EXPECT_TRUE(waitForSettingsLine("volume=0")) << readSettings();
    ASSERT_NO_FATAL_FAILURE(clickAndPark(980 - 145 + 60, 660 + 20));  // "Fertig"
    Picture shot;
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return menuShown(s); }, shot)) << "\"Fertig\" did not close";
    EXPECT_TRUE(waitForSettingsLine("volume=0")) << readSettings();
}

// A tap on the track sets the volume there; closing the window while the
// overlay is still open keeps it.
TEST_F(LocalPlayWindowTest, AVolumeTappedInTheOverlayIsKeptWhenTheWindowCloses) {
    writeSettings("volume=0.5\n");
    startProgram();
    openControls();
    ASSERT_TRUE(game.tapClick(TRACK_LEFT + 0.2f * TRACK_WIDTH, TRACK_MIDDLE));
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_TRUE(game.requestClose());
    EXPECT_EQ(game.waitForExit(), 0);
    EXPECT_TRUE(waitForSettingsLine("volume=0.2")) << readSettings();
}

// The "Effekte" slider under the music's: a tap is saved at once, a drag past
// the left end mutes the effects and is written when the drag ends. The music
// volume stays where it was.
constexpr float EFFECTS_TRACK_MIDDLE = 142 + 10;
TEST_F(LocalPlayWindowTest, EffectsSliderTappedThenDraggedToZeroIsSaved) {
    writeSettings("volume=0.5\neffects=0.5\n");
    startProgram();
    openControls();
    ASSERT_TRUE(game.tapClick(TRACK_LEFT + 0.8f * TRACK_WIDTH, EFFECTS_TRACK_MIDDLE));
    EXPECT_TRUE(waitForSettingsLine("effects=0.8")) << readSettings();

    // From the knob to past the end of the track.
    ASSERT_NO_FATAL_FAILURE(dragAndHold(TRACK_LEFT + 0.8f * TRACK_WIDTH, TRACK_LEFT + 0.3f * TRACK_WIDTH,
                                        TRACK_LEFT - 60, EFFECTS_TRACK_MIDDLE));
    EXPECT_TRUE(waitForSettingsLine("effects=0.8")) << "written at every step of the drag";
    ASSERT_TRUE(game.mouseUp());
    EXPECT_TRUE(waitForSettingsLine("effects=0")) << readSettings();
    EXPECT_TRUE(waitForSettingsLine("volume=0.5")) << "the music volume moved with the effects: " << readSettings();
    ASSERT_TRUE(game.requestClose());
    EXPECT_EQ(game.waitForExit(), 0);
    EXPECT_TRUE(waitForSettingsLine("effects=0")) << readSettings();
}

// A key assigned in the overlay steers the game at once; the old key does
// nothing. In a solo game the overlay shows the first player only.
TEST_F(LocalPlayWindowTest, AssignedKeyMovesThePieceInAGame) {
    startProgram();
    openControls();
    Picture shot;
    ASSERT_GT(secondPlayerHeaderPixels(game.lastScreenshot()), 20) << "the menu's overlay shows both players";
    Box left = bindingButton(0, LEFT);
    ASSERT_NO_FATAL_FAILURE(clickAndPark(left.x + left.width / 2, middleY(left)));
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return capturing(s, 0, LEFT); }, shot));
    ASSERT_TRUE(game.key("j"));
    ASSERT_TRUE(waitForSettingsLine("p1.left=key:74")) << readSettings();
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitForScreen([](const Picture& s) { return menuShown(s); }, shot));

    openSoloSelect();
    Box first = levelButton(1);
    ASSERT_NO_FATAL_FAILURE(clickAndPark(first.x + first.width / 2, middleY(first)));
    PieceView piece;
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) {
            piece = readPiece(s);
            // Falling after the countdown: an I piece already shows in row 1
            // while the countdown runs, every other piece in row 0.
            return boardShown(s) && piece.cells == 4 && piece.top >= 2;
        },
        shot, START_TIMEOUT))
        << "no falling piece";

    ASSERT_TRUE(game.key("a"));
    ASSERT_TRUE(game.waitFrames(10));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_EQ(readPiece(shot).left, piece.left) << "A no longer belongs to \"Links\"";

    ASSERT_TRUE(game.key("j"));
    EXPECT_TRUE(game.waitForScreen(
        [&](const Picture& s) {
            PieceView now = readPiece(s);
            return now.cells == 4 && now.left < piece.left;
        },
        shot))
        << "J did not move the piece left";

    // Pause, then "Steuerung": the narrow overlay with the first player alone.
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_NO_FATAL_FAILURE(clickAndPark(640, 417 + 22));
    EXPECT_TRUE(game.waitForScreen(
        [](const Picture& s) {
            Box narrowLeft = {475 + 330 - 150, 248, 150, 30};
            return near(canvasPixel(s, fillX(narrowLeft), narrowLeft.y + 4), BINDING_BUTTON, 8) &&
                   secondPlayerHeaderPixels(s) == 0;
        },
        shot))
        << "the overlay during a solo game is not the narrow one of the first player";
}

// The first player's key repeat from the settings: held "Links" moves the
// piece once, waits the long delay and then, at interval 0, goes to the wall.
TEST_F(LocalPlayWindowTest, ALongerRepeatDelayMakesAHeldKeyRepeatLater) {
    writeSettings("p1.repeatDelay=500\np1.repeatInterval=0\n");
    startProgram();
    ASSERT_NO_FATAL_FAILURE(startFirstLevel());
    Picture shot;
    PieceView start;
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) {
            start = readPiece(s);
            return boardShown(s) && start.cells == 4 && start.top >= 2 && start.left >= 2;
        },
        shot, START_TIMEOUT))
        << "no falling piece";

    ASSERT_TRUE(game.keyDown("a"));
    ASSERT_TRUE(game.waitForScreen([&](const Picture& s) { return readPiece(s).left == start.left - 1; }, shot))
        << "the press did not move the piece";
    // Well inside the delay: a default delay of 160 ms would have repeated by now.
    auto watchedUntil = Clock::now() + std::chrono::milliseconds(250);
    int shots = 0;
    while (Clock::now() < watchedUntil) {
        ASSERT_TRUE(game.screenshot(shot));
        ++shots;
        PieceView now = readPiece(shot);
        if (now.cells == 4) EXPECT_EQ(now.left, start.left - 1) << "repeated within the delay of 500 ms";
    }
    EXPECT_GT(shots, 1);
    EXPECT_TRUE(game.waitForScreen([](const Picture& s) { return readPiece(s).left == 0; }, shot))
        << "after the delay the held key did not send the piece to the wall";
    ASSERT_TRUE(game.keyUp("a"));
}

// The figures beside the board: in the side column under NEXT, where the
// game screen places nothing else; the previews and the board keep their
// places and colours, and the count of pieces follows a hard drop.
constexpr float SIDE_X = (1280 - 431) / 2.0f + 20, STATS_TOP = 458, STATS_BOTTOM = 568, SIDE_WIDTH = 110;
constexpr Rgb PREVIEW_BORDER = {0x2A, 0x2E, 0x45};
constexpr Rgb BOARD_BORDER = {0x33, 0x3D, 0x5A};

int brightPixels(const Picture& s, float left, float top, float right, float bottom) {
    int bright = 0;
    for (float y = top; y < bottom; y += 1)
        for (float x = left; x < right; x += 1) bright += std::max({canvasPixel(s, x, y).r, canvasPixel(s, x, y).g,
                                                                    canvasPixel(s, x, y).b}) > 110;
    return bright;
}

TEST_F(LocalPlayWindowTest, TheFiguresStandBesideTheBoardAndCountThePieces) {
    startProgram();
    ASSERT_NO_FATAL_FAILURE(startFirstLevel());
    Picture shot;
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) {
            PieceView piece = readPiece(s);
            return boardShown(s) && piece.cells == 4 && piece.top >= 2;  // falling: row 2 on (see above)
        },
        shot, START_TIMEOUT))
        << "no falling piece";

    for (int line = 0; line < 4; ++line) {  // "Zeit", "Steine", "Steine/s", "Linien" and their values
        float top = STATS_TOP + 22 * line;
        EXPECT_GT(brightPixels(shot, SIDE_X, top, SIDE_X + 50, top + 20), 20) << "no label in line " << line;
        EXPECT_GT(brightPixels(shot, SIDE_X + 75, top, SIDE_X + SIDE_WIDTH, top + 20), 5) << "no value in line " << line;
    }
    EXPECT_EQ(brightPixels(shot, SIDE_X, STATS_TOP + 4 * 22, SIDE_X + SIDE_WIDTH, STATS_BOTTOM + 60), 0)
        << "a solo game has no garbage line";
    EXPECT_EQ(brightPixels(shot, SIDE_X, 446, SIDE_X + SIDE_WIDTH, STATS_TOP - 2), 0) << "text between NEXT and the figures";
    EXPECT_EQ(brightPixels(shot, SIDE_X + SIDE_WIDTH + 1, STATS_TOP, SIDE_X + 123, STATS_BOTTOM), 0)
        << "the figures run towards the board";
    EXPECT_TRUE(shows(shot, SIDE_X + 55, 311 + 131, PREVIEW_BORDER)) << "the NEXT preview's bottom border";
    EXPECT_TRUE(shows(shot, SIDE_X + 1, 400, PREVIEW_BORDER)) << "the NEXT preview's left border";
    EXPECT_TRUE(shows(shot, SIDE_X + 125 - 1.5f, 520, BOARD_BORDER)) << "the board's left border, across its edge";

    // "Steine" counts up with a hard drop.
    const Box piecesValue = {SIDE_X + 60, STATS_TOP + 22, 50, 20};
    Picture before = shot;
    ASSERT_TRUE(game.key("w"));
    EXPECT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return !sameLabelAcross(s, piecesValue, before, piecesValue); }, shot))
        << "the count of pieces did not change after a hard drop";
}

}  // namespace
}  // namespace e2e
