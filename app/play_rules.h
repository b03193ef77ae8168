// What the play screen adds to the match core (game/match.h, which holds
// every rule of a match): the auto-repeat that turns held keys into actions,
// and where the boards stand on the canvas. Plain functions without a
// window, so the unit tests call them.
#pragma once

#include "game/action.h"
#include "game/stapix.h"
#include "raylib.h"
#include "settings/settings.h"  // Handling

// Auto-repeat state of one action of one local player.
struct KeyRepeat {
    bool held = false;
    double timer = 0;  // ms the action has been held since its last repeat
};
inline constexpr double REPEAT_DELAY = 160;     // first repeat after this many ms held
inline constexpr double REPEAT_INTERVAL = 60;   // then one every this many ms

// When a held action repeats, in ms: first after `delay`, then every
// `interval` (at most once a frame); an interval of 0 repeats every frame,
// and each repeat goes as far as the piece can go.
struct RepeatTiming {
    double delay = REPEAT_DELAY;
    double interval = REPEAT_INTERVAL;
};
// A player's timing for moving (Left, Right) or for the soft drop (Down).
RepeatTiming repeatTiming(const Handling& handling, bool softDrop);

// What repeatStep returns for a repeat at interval 0: the action is to be
// repeated as far as the piece can go (movesToWall, rowsToFloor). Negative,
// so that a caller that counts fires down from it does nothing.
inline constexpr int REPEAT_TO_END = -1;

// One frame of one action: `down` is whether its binding is held now,
// `repeats` whether the action repeats while held (Left, Right, Down),
// `presses` how often the binding was pressed since the last frame (a press
// may already be released again). Every press fires once and a press that is
// still held starts the repeat delay; a binding held without a new press
// fires once when it was not held before, then repeats with `timing`.
// Returns how often the action fires this frame, or REPEAT_TO_END.
int repeatStep(KeyRepeat& state, bool down, bool repeats, double dt, int presses = 0, RepeatTiming timing = {});

// How far the active piece can go: columns to the wall or the stack in
// direction dx (-1, +1), rows down to where it would land. 0 without a piece.
int movesToWall(const stapix::Engine& engine, const stapix::Player& player, int dx);
int rowsToFloor(const stapix::Engine& engine, const stapix::Player& player);
// How often `action` is to be done for what repeatStep returned: `fires`
// itself, or for REPEAT_TO_END as often as the piece can still go that way.
int actionCount(int fires, stapix::Action action, const stapix::Engine& engine, const stapix::Player& player);
// Only moving and soft drop repeat while held; a rotation or hard drop needs a new press.
bool repeatsWhileHeld(stapix::Action action);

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
