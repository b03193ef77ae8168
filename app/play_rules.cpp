// The auto-repeat of held keys and the board placement of the play screen
// (see play_rules.h).

#include "app/play_rules.h"

#include <algorithm>

namespace {

constexpr float BOARD_WIDTH = 391;   // side column, gap and board panel of one player
constexpr float BOARDS_MARGIN = 40;  // 20 on each side of the boards area
constexpr float PLAYER_GAP = 40;     // between the two players
constexpr float COLUMN_MARGIN = 20;
constexpr float SIDE_TO_BOARD = 125;  // first player: side column, then board
constexpr float BOARD_TO_SIDE = 281;  // second player: board, then side column

}  // namespace

RepeatTiming repeatTiming(const Handling& handling, bool softDrop) {
    return RepeatTiming{static_cast<double>(handling.repeatDelay),
                        static_cast<double>(softDrop ? handling.softDropInterval : handling.repeatInterval)};
}

int repeatStep(KeyRepeat& state, bool down, bool repeats, double dt, int presses, RepeatTiming timing) {
    if (presses > 0) {
        state.held = down;
        state.timer = 0;
        return presses;
    }
    if (!down) {
        state.held = false;
        return 0;
    }
    if (!state.held) {
        state.held = true;
        state.timer = 0;
        return 1;
    }
    if (!repeats) return 0;
    state.timer += dt;
    if (state.timer <= timing.delay) return 0;
    state.timer = timing.delay - timing.interval;  // the next repeat one interval later
    return timing.interval > 0 ? 1 : REPEAT_TO_END;
}

int movesToWall(const stapix::Engine& engine, const stapix::Player& player, int dx) {
    if (player.piece == 0 || dx == 0) return 0;
    int moves = 0;
    while (moves <= stapix::COLUMNS && !engine.collide(player, player.shape, player.x + dx * (moves + 1), player.y)) {
        ++moves;
    }
    return moves;
}

int rowsToFloor(const stapix::Engine& engine, const stapix::Player& player) {
    if (player.piece == 0) return 0;
    return std::max(0, engine.ghostY(player) - player.y);
}

int actionCount(int fires, stapix::Action action, const stapix::Engine& engine, const stapix::Player& player) {
    if (fires != REPEAT_TO_END) return fires;
    switch (action) {
        case stapix::Action::Left: return movesToWall(engine, player, -1);
        case stapix::Action::Right: return movesToWall(engine, player, +1);
        case stapix::Action::Down: return rowsToFloor(engine, player);
        default: return 1;
    }
}

bool repeatsWhileHeld(stapix::Action action) {
    return action == stapix::Action::Left || action == stapix::Action::Right || action == stapix::Action::Down;
}

Rectangle boardsArea(int playerCount) {
    float n = static_cast<float>(playerCount);
    float width = BOARD_WIDTH * n + BOARDS_MARGIN + PLAYER_GAP * (n - 1);
    return Rectangle{(1280 - width) / 2, BOARDS_TOP, width, BOARDS_HEIGHT};
}

float boardX(int player, int playerCount) {
    float left = boardsArea(playerCount).x;
    if (player == 0) return left + COLUMN_MARGIN + SIDE_TO_BOARD;
    return left + COLUMN_MARGIN + (BOARD_WIDTH + PLAYER_GAP) * static_cast<float>(player);
}

float sideColumnX(int player, int playerCount) {
    if (player == 0) return boardsArea(playerCount).x + COLUMN_MARGIN;
    return boardX(player, playerCount) + BOARD_TO_SIDE;  // the second player's previews are on the right
}

Rectangle cellRect(float boardLeft, int row, int col) {
    return Rectangle{boardLeft + BOARD_BORDER + CELL_SIZE * static_cast<float>(col),
                     BOARD_TOP + BOARD_BORDER + CELL_SIZE * static_cast<float>(row), CELL_SIZE, CELL_SIZE};
}
