// A replay: one finished or abandoned match kept as text, and the way back
// from that text to the same boards.
//
// A local match (solo, endless, versus) is kept as what went into the match
// core: its setup (the seed included) and every call in order, an action of a
// seat or the milliseconds of one frame given to advance(). Fed again into a
// fresh Match they give the same boards and score, frame for frame, in every
// build. An online match has no seed on this side: it is kept as the server's
// lines with the milliseconds since the match's first line, as they arrived.
//
// The text (every line ends in a line feed; a carriage return before it is
// accepted):
//     STAPIX-REPLAY 1
//     kind solo|endless|versus|online
//     started 2026-12-16 06:12:33      (local time, as the list shows it)
//     seed 123  level 3  unlocked 3  countdown 4000        (one per line)
//     player1 NAME  player2 NAME  round NAME  seat 0       (one per line)
//     finished 1  score 1200  winner 2  duration 183000    (one per line)
//     steps                     (local)   or   lines   (online)
//     ... the body ...
//     end
// The local body: tokens between blanks, in the order of the calls. A number
// is one advance() of that many milliseconds, "ms*n" n of them in a row; a
// word is one action per letter, "lrdfqeh" for seat 0 and "LRDFQEH" for seat 1
// (Left, Right, Down, Drop, RotLeft, RotRight, Hold). Numbers are written in
// their shortest exact form, so the same calls give the same bytes in every
// build. The online body: one line "ms text" per server line.
// Unknown keys of the header are skipped; an unknown version is refused.
//
// Nothing here touches a file or a clock. Reading and writing use strings;
// recording and replaying a step do not allocate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/match.h"

namespace stapix {

inline constexpr int REPLAY_VERSION = 1;
inline constexpr const char* REPLAY_MAGIC = "STAPIX-REPLAY";
inline constexpr const char* MSG_REPLAY_UNREADABLE = "Diese Datei ist keine lesbare Wiederholung.";
// "%d" is the version the file names.
inline constexpr const char* MSG_REPLAY_VERSION_FORMAT =
    "Diese Wiederholung hat das unbekannte Format %d und kann nicht abgespielt werden.";
// More steps than nine hours at 144 frames a second are no replay of ours: a
// file claiming them ("1*99999999" is ten bytes) is refused before it fills
// the memory.
inline constexpr std::size_t MAX_REPLAY_STEPS = 5'000'000;

enum class ReplayKind : std::uint8_t { Solo, Endless, Versus, Online };

// What the list shows and what a local replay starts from.
struct ReplayHeader {
    ReplayKind kind = ReplayKind::Endless;
    std::string started;   // local date and time, "YYYY-MM-DD HH:MM:SS"
    MatchSetup setup;      // local: what startMatch was given
    std::string names[MAX_SEATS];  // seat 1 and seat 2; solo and endless: one
    std::string round;     // a tournament match: the round's name
    int ownSeat = 0;       // online: the player's own seat (0 or 1), drawn left
    bool finished = false; // false: abandoned before the end
    int score = 0;         // solo and endless
    int winner = 0;        // two seats: 1 or 2, 0 when none
    int durationMs = 0;    // played time, the countdown not counted
};

struct Replay {
    ReplayHeader header;
    std::vector<MatchInput> steps;  // local: each an action (seat >= 0) or time (seat -1)
    std::string lines;              // online: "ms text\n" per server line
};

// Recording into steps reserved at the start: no allocation until they are full.
inline void recordAction(std::vector<MatchInput>& steps, int seat, Action action) {
    steps.push_back(MatchInput{0, seat, action});
}
inline void recordTime(std::vector<MatchInput>& steps, double elapsedMs) {
    steps.push_back(MatchInput{elapsedMs, -1, Action::Left});
}

// Exactly the call that was recorded: act() for an action, advance() for time.
void replayStep(Match& match, const MatchInput& step, Events& events);
// Starts `match` as the header's setup; local replays only.
void startReplay(Match& match, const ReplayHeader& header, Events& events);

// One online line of `lines` from `offset` on: its time and text; moves
// `offset` past it. False at the end (or at a line without a time).
bool nextOnlineLine(std::string_view lines, std::size_t& offset, double& ms, std::string_view& text);

// The whole file's text.
std::string writeReplay(const Replay& replay);
// False with one German sentence in `error` for a foreign, damaged or
// unknown-version text; `replay` is then unspecified.
bool readReplay(std::string_view text, Replay& replay, std::string& error);
// Only the header, for the list: reads up to the line "steps" or "lines".
bool readReplayHeader(std::string_view text, ReplayHeader& header, std::string& error);

const char* replayKindWord(ReplayKind kind);  // "solo", "endless", "versus", "online"

}  // namespace stapix
