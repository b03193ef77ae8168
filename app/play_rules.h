// The rules of a local game that the App adds on top of the engine: points
// for cleared lines, the speed of each solo level, the garbage a versus
// player sends, when a solo level is won and unlocks the next, the key
// auto-repeat, and where the boards stand on the canvas. Plain functions
// without a window, so the unit tests call them.
#pragma once

#include "raylib.h"
#include "settings/settings.h"  // LEVEL_COUNT

// Points for the lines cleared by one lock, index = lines (more than four: 200 each).
inline constexpr int POINTS[] = {0, 100, 300, 500, 800};
// Gravity interval in ms, index = solo level (index 0 stands for "no level").
inline constexpr double LEVEL_SPEEDS[] = {800, 800, 700, 600, 500, 420, 350, 280, 220, 170, 120};
inline constexpr int LEVEL_GOAL = 10000;            // a solo level is won above 9999 points
inline constexpr double DEFAULT_DROP_INTERVAL = 800;  // endless and versus never speed up

int linePoints(int lines);
// Garbage rows a versus player sends for the lines of one lock: 1 -> 0, 2 -> 1, 3 -> 2, 4+ -> 4.
int garbageRows(int lines);
// Gravity interval of a solo level; a level outside 1..10 falls back to index 0.
double levelSpeed(int level);
bool levelComplete(int score);
// Whether winning `level` raises the unlocked level (to level + 1): only the
// highest level reached so far, and never past the last one.
bool unlocksNextLevel(int level, int unlockedLevel);

// Auto-repeat state of one action of one local player.
struct KeyRepeat {
    bool held = false;
    double timer = 0;  // ms the action has been held since its last repeat
};
inline constexpr double REPEAT_DELAY = 160;  // first repeat after this many ms held
inline constexpr double REPEAT_RESTART = 100;  // timer after a repeat: later repeats every 60 ms

// One frame of one action: `down` is whether its binding is held now,
// `repeats` whether the action repeats while held (Left, Right, Down),
// `presses` how often the binding was pressed since the last frame (a press
// may already be released again). Every press fires once and a press that is
// still held starts the repeat delay; a binding held without a new press
// fires once when it was not held before, then repeats. Returns how often
// the action fires this frame.
int repeatStep(KeyRepeat& state, bool down, bool repeats, double dt, int presses = 0);

// Where the boards stand, for n players (1 or 2).
inline constexpr float BOARDS_TOP = 106;
inline constexpr float BOARDS_HEIGHT = 566;
inline constexpr float BOARD_TOP = 126;  // the board panel; cells start 3 units inside
inline constexpr float CELL_SIZE = 26;
inline constexpr float BOARD_BORDER = 3;

Rectangle boardsArea(int playerCount);
// x of player i's side column (name, HOLD and NEXT) and of its board panel.
float sideColumnX(int player, int playerCount);
float boardX(int player, int playerCount);
// The canvas square of cell (row, col) of a board whose panel starts at boardLeft.
Rectangle cellRect(float boardLeft, int row, int col);
