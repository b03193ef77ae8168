// The player's personal bests: per solo level the best score and the fastest
// time to the level's goal, and the best endless score.
//
// Stored as "records.txt" in platform::configDir() beside settings.cfg, replaced as a
// whole (owner-only) at every new best:
//     stapixRecords=1
//     solo.3.score=10300
//     solo.3.time=184250       (ms from "GO!" to the winning lock)
//     endless.score=5200
// Only the bests there are have a line. A file that is damaged anywhere (an
// unknown first line or key, a value that is not a number in its range)
// loads as no records at all: a half-read file could show bests never made.
#pragma once

#include "game/match.h"  // LEVEL_COUNT

struct Records {
    int soloScore[stapix::LEVEL_COUNT + 1] = {};   // index = level; 0: no record
    int soloTimeMs[stapix::LEVEL_COUNT + 1] = {};  // index = level; 0: never won
    int endlessScore = 0;                          // 0: no record

    friend bool operator==(const Records&, const Records&) = default;

    // Replaces every field with the file's records, or none.
    void load();
    // Writes the file; false when it could not be written (the old one stays).
    bool save() const;
};

// What one finished game beat.
struct NewBest {
    bool score = false;
    bool time = false;
    bool any() const { return score || time; }
};

// Takes a finished solo game of `level` (won: the goal was reached after
// `timeMs`) or an endless game into the records. A score of 0 is no record.
NewBest recordSolo(Records& records, int level, int score, bool won, int timeMs);
NewBest recordEndless(Records& records, int score);
