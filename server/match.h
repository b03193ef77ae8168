// One authoritative match of two seats: the rules engine driven exactly as the
// local versus game drives it (one engine, so one random stream for both
// seats; gravity every 800 ms; soft drop locks a resting piece; garbage by the
// versus table; a top-out ends the match). No time source and no network:
// the room feeds it elapsed milliseconds and input, and sends what changed.
#pragma once

#include <cstdint>

#include "game/stapix.h"

namespace server {

// The player actions by their protocol values.
enum class Move { Left = 0, Right = 1, Down = 2, Drop = 3, RotLeft = 4, RotRight = 5, Hold = 6 };
constexpr int MOVE_COUNT = 7;

struct Match {
    stapix::Engine engine;
    stapix::Player players[2];
    std::uint32_t lastSeq[2] = {};   // sequence number of the last applied IN line per seat
    bool changed[2] = {};            // the seat changed since the room last sent its state
    bool boardChanged[2] = {};       // ... and its board with it
    int loser = 0;                   // seat 1 or 2 that topped out first; 0 while running
};

// Fresh boards and first pieces for both seats; both marked changed with board.
void startMatch(Match& match);
// Applies one IN line of seat 1 or 2; values outside the actions are ignored.
void applyInput(Match& match, int seat, std::uint32_t seq, std::int64_t action);
// Gravity for both seats after `elapsedMs` more milliseconds of play.
void advance(Match& match, double elapsedMs);
// Milliseconds until the next gravity step of either seat (at least 1).
int msUntilGravity(const Match& match);

}  // namespace server
