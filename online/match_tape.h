// The lines of one online match as they arrived, for its replay: the match's
// START, GO, S and END lines with the milliseconds since the START, whether
// the player plays in the match or only watches it. Written as the body of an
// online replay (game/replay.h); the tape's view plays it back into the two
// seats' players, with the same reading of an S line as the session's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "game/stapix.h"
#include "proto/protocol.h"

namespace online {

// Room for about ten minutes of a busy match; beyond it the string grows.
inline constexpr std::size_t TAPE_RESERVE = 1 << 20;

struct MatchTape {
    std::string lines;      // "ms text\n" per line; reserved once, at the first START
    double startClock = 0;  // the session's clock when the START arrived
    bool recording = false; // from a START to its END
    bool unsaved = false;   // holds a match that has not been kept as a replay yet
};

// Called by the session for every line it parsed, with its clock.
void recordLine(MatchTape& tape, double clock, const proto::Message& message, std::string_view line);

// Overwrites a mirrored player from an S line. Values outside the line
// grammar are cut to it, so no field of any message makes the player index
// outside its board or shape.
void applyStateTo(stapix::Player& player, const proto::Message& message);

// What the tape shows at one moment: both seats in seat order.
struct TapeView {
    stapix::Player players[2];
    double countdownMs = 0;    // START's countdown
    double countdownLeft = 0;  // ms of it still to run at the moment shown
    bool started = false;      // after GO
    bool ended = false;        // after END
    int winner = 0;            // END's seat, 0 none
    double startMs = 0;        // when the START arrived
    std::size_t offset = 0;    // the next line of the tape
    double playedMs = 0;       // the moment shown
    proto::Message message;    // reused for every line
};

// Back to before the first line.
void rewindTape(TapeView& view);
// Every line that arrived up to `ms` after the tape's start.
void playTapeUntil(TapeView& view, std::string_view lines, double ms);
// The arrival of the tape's last line.
double tapeLength(std::string_view lines);
// The next moment after `ms` at which a seat's piece locked (its field
// changed), or the previous one before `ms`; `ms` itself when there is none.
double nextTapeLock(std::string_view lines, double ms, bool forward);

}  // namespace online
