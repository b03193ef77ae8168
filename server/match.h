// One authoritative match of two seats: the game's match core (game/match.h)
// in versus, exactly as the local versus game runs it, plus what the protocol
// adds: the sequence number of each seat's last input and which seats changed
// since the room last sent their state. No time source and no network: the
// room feeds it elapsed milliseconds and input, and sends what changed.
#pragma once

#include <cstdint>

#include "game/match.h"

namespace server {

struct Match {
    stapix::Match core;
    stapix::Events events;           // drained into the flags below after every call
    std::uint32_t lastSeq[2] = {};   // sequence number of the last applied IN line per seat
    bool changed[2] = {};            // the seat changed since the room last sent its state
    bool boardChanged[2] = {};       // ... and its board with it
};

// Fresh boards and first pieces for both seats from `seed`, then the
// countdown; both seats marked changed with board.
void startMatch(Match& match, std::uint32_t seed);
// Applies one IN line of seat 1 or 2 while the match runs; numbers outside the actions are ignored.
void applyInput(Match& match, int seat, std::uint32_t seq, std::int64_t action);
// The countdown, then gravity for both seats, after `elapsedMs` more milliseconds.
void advance(Match& match, double elapsedMs);
bool playing(const Match& match);  // the countdown is over and nobody topped out yet
int loser(const Match& match);     // seat 1 or 2 that topped out; 0 while undecided
// Whole milliseconds until the countdown ends or, once playing, until the next gravity step (at least 1).
int msUntilDue(const Match& match);

}  // namespace server
