// A simple player for tests that need real games: it tries every turn and
// column for the falling piece on a copy, keeps the place with the best
// count of cleared lines, holes and height, and answers with the actions
// that bring the piece there. Integer arithmetic only, so it chooses alike
// in every build.
#pragma once

#include <vector>

#include "game/action.h"
#include "game/stapix.h"

namespace testplayer {

inline int rating(const stapix::Player& player, int lines) {
    int holes = 0, height = 0, bumps = 0, previous = -1;
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        int top = stapix::ROWS;
        for (int r = stapix::ROWS - 1; r >= 0; --r) {
            if (!stapix::cellOccupied(player.board[r][c])) {
                holes += r > 0 && stapix::cellOccupied(player.board[r - 1][c]);
                continue;
            }
            top = r;
        }
        const int columnHeight = stapix::ROWS - top;
        height += columnHeight;
        if (previous >= 0) bumps += columnHeight > previous ? columnHeight - previous : previous - columnHeight;
        previous = columnHeight;
    }
    return lines * lines * 60 - holes * 40 - height * 3 - bumps * 2;
}

// The actions for the piece of `player`, the hard drop last; only the drop
// when the piece has nowhere to go.
inline std::vector<stapix::Action> plan(const stapix::Player& player) {
    stapix::Engine trials(0);  // turning, moving and locking a copy draws no random numbers
    std::vector<stapix::Action> best;
    int bestRating = 0;
    bool found = false;
    for (int turns = 0; turns < 4; ++turns) {
        for (int dx = -5; dx <= 5; ++dx) {
            stapix::Player trial = player;
            std::vector<stapix::Action> actions;
            for (int t = 0; t < turns; ++t) {
                trials.rotate(trial, true);
                actions.push_back(stapix::Action::RotRight);
            }
            int moved = 0;
            while (moved != dx && trials.move(trial, dx < 0 ? -1 : 1)) {
                moved += dx < 0 ? -1 : 1;
                actions.push_back(dx < 0 ? stapix::Action::Left : stapix::Action::Right);
            }
            if (moved != dx) continue;
            trial.y = trials.ghostY(trial);
            const int lines = trials.lock(trial);
            if (trial.toppedOut) continue;
            const int value = rating(trial, lines);
            if (found && value <= bestRating) continue;
            found = true;
            bestRating = value;
            best = actions;
        }
    }
    best.push_back(stapix::Action::Drop);
    return best;
}

}  // namespace testplayer
