// The figures the game screen shows beside each board and on the end
// overlay: time played, pieces, pieces per second, cleared lines and, with
// two seats, the garbage sent. A local match counts them from the match
// core's events; an online match from what each seat's board shows from one
// state line to the next. Plain functions without a window.
#pragma once

#include "game/match.h"
#include "game/stapix.h"

struct SeatStats {
    double playedMs = 0;  // since "GO!", while the match runs
    int pieces = 0;       // locked
    int lines = 0;
    int garbageSent = 0;  // rows
};

// Counts one event of the match core into the stats of its seat.
void countMatchEvent(SeatStats (&stats)[stapix::MAX_SEATS], const stapix::Event& event);
double piecesPerSecond(const SeatStats& stats);

// What a seat's locked cells show against the last state: its own piece
// locked (clearing `lines` rows, garbage rows among them or not), and
// `garbageRows` pushed in from below, also both at once. Two locks between
// the two states count as one at most.
struct BoardChange {
    bool locked = false;
    int lines = 0;
    int garbageRows = 0;
};
BoardChange boardChange(const stapix::Player& before, const stapix::Player& after);
// Counts a change of seat `seat` (the other seat received what it sent).
void countBoardChange(SeatStats (&stats)[stapix::MAX_SEATS], int seat, const BoardChange& change);

// The figures as short lines, label and value, written into fixed buffers
// so that drawing them every frame allocates nothing.
inline constexpr int STAT_LINES = 5;
struct StatText {
    const char* label[STAT_LINES] = {};
    char value[STAT_LINES][12] = {};
    int count = 0;  // 4, or 5 with the garbage sent
};
void formatStats(const SeatStats& stats, bool withGarbage, StatText& text);
// "m:ss" for a time in ms, into `out` (at least 12 bytes).
void formatTime(double ms, char* out, int size);
