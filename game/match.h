// One match under the game's rules, for one seat (a solo level, the endless
// game) or two (versus): the countdown, the players' actions, gravity by
// level, points, the solo level goal and the unlock it earns, garbage between
// the seats and the top-out that ends it. The local play screen, the game
// server's rooms and the benchmark all drive this one core.
//
// Pure and deterministic: a match is fully determined by its seed and the
// sequence of calls advance(elapsed ms) and act(seat, action), which a replay
// records as MatchInput steps. The random generator lives inside the match,
// and a Match is a plain value, so a copy is a snapshot to return to.
// Nothing here allocates, reads a clock or draws.
//
// What happened is reported as events into a fixed buffer that the caller
// drains: the play screen turns them into banners, texts and music, the
// server into the lines it sends. Presentation never decides a rule.
#pragma once

#include <cstdint>

#include "game/action.h"
#include "game/stapix.h"

namespace stapix {

//-----------------------------------------------------------------------------
// The rules' numbers: each has this one definition
//-----------------------------------------------------------------------------

inline constexpr int LEVEL_COUNT = 10;      // solo levels 1..10
inline constexpr int LEVEL_GOAL = 10000;    // a solo level is won above 9999 points
// Points for the lines cleared by one lock, index = lines (more than four: 200 each).
inline constexpr int POINTS[] = {0, 100, 300, 500, 800};
inline constexpr int POINTS_PER_EXTRA_LINE = 200;
// Gravity interval in ms, index = solo level (index 0 stands for "no level").
inline constexpr double LEVEL_SPEEDS[] = {800, 800, 700, 600, 500, 420, 350, 280, 220, 170, 120};
inline constexpr double DEFAULT_DROP_INTERVAL = 800;  // endless and versus never speed up
// Garbage rows a versus seat sends for the lines of one lock, index = lines (more: 4).
inline constexpr int GARBAGE_ROWS[] = {0, 0, 1, 2, 4};

// The countdown shows whole seconds: "3, 2, 1, GO!" in a local game, where
// play starts when GO's second has passed; the server's START counts 3000 ms
// ("2, 1, GO!") and play starts with its GO line.
inline constexpr double COUNTDOWN_STEP_MS = 1000;
inline constexpr double LOCAL_COUNTDOWN_MS = 4000;
inline constexpr double ONLINE_COUNTDOWN_MS = 3000;

inline constexpr int MAX_SEATS = 2;

int linePoints(int lines);
int garbageRows(int lines);
// Gravity interval of a solo level; a level outside 1..10 falls back to index 0.
double levelSpeed(int level);
bool levelComplete(int score);
// Whether winning `level` raises the unlocked level (to level + 1): only the
// highest level reached so far, and never past the last one.
bool unlocksNextLevel(int level, int unlockedLevel);

//-----------------------------------------------------------------------------
// Events
//-----------------------------------------------------------------------------

struct Event {
    enum Kind : std::uint8_t {
        Countdown,        // value: the numeral now shown, 0 for "GO!"
        Started,          // the countdown ran out: play begins
        Moved,            // value: -1 left, +1 right
        Rotated,          // value: +1 clockwise, -1 counter-clockwise
        SoftDropped,      // Down moved the piece one row
        Fell,             // gravity moved the piece one row
        HardDropped,      // value: rows the piece fell
        Held,             // value: the piece id put into the hold slot
        Locked,           // value: the piece id written into the field
        LinesCleared,     // value: rows cleared by that lock
        Scored,           // value: points added (solo and endless)
        GarbageSent,      // value: rows sent to the other seat
        GarbageReceived,  // value: rows pushed in from the bottom
        LevelWon,         // value: the level this win unlocked, 0 when none; the match is over
        ToppedOut,        // the seat's stack reached the top; the match is over
    };
    Kind kind = Countdown;
    std::int8_t seat = -1;   // 0 or 1; -1 for the whole match (Countdown, Started)
    std::int16_t value = 0;  // small: rows, ids, numerals, at most 800 points
};

// What one call reported. Drain it after each call; a full buffer keeps the
// first events and counts the rest in `lost` (one call makes far fewer).
struct Events {
    static constexpr int CAPACITY = 32;
    Event list[CAPACITY];
    int count = 0;
    int lost = 0;

    void add(Event::Kind kind, int seat, int value);
    void clear() { count = lost = 0; }
    const Event* begin() const { return list; }
    const Event* end() const { return list + count; }
};

//-----------------------------------------------------------------------------
// The match
//-----------------------------------------------------------------------------

enum class MatchKind : std::uint8_t { Solo, Endless, Versus };
enum class MatchPhase : std::uint8_t { Countdown, Running, Over };

struct MatchSetup {
    MatchKind kind = MatchKind::Endless;
    std::uint32_t seed = 0;   // of every piece and garbage hole of the match
    int level = 1;            // Solo: the level played
    int unlockedLevel = 1;    // Solo: the highest level open before this game
    double countdownMs = LOCAL_COUNTDOWN_MS;  // 0: play starts at once
};

struct Match {
    MatchKind kind = MatchKind::Endless;
    int seats = 0;  // 1, or 2 in versus; 0 before the first start
    int level = 1;
    int unlockedLevel = 1;
    MatchPhase phase = MatchPhase::Over;
    double countdownLeft = 0;  // ms until play starts
    double dropInterval = DEFAULT_DROP_INTERVAL;
    int score = 0;         // solo and endless
    int loser = -1;        // the seat that topped out, -1 none
    bool levelWon = false;
    Engine engine{0};      // one random stream for both seats
    Player players[MAX_SEATS];  // players[i].id is i + 1
};

// Fresh fields and first pieces for every seat, then the countdown (its first
// numeral is reported) or, without one, play.
void startMatch(Match& match, const MatchSetup& setup, Events& events);
// One action of seat 0 or 1; ignored unless the match runs and the seat has a piece.
void act(Match& match, int seat, Action action, Events& events);
// `elapsedMs` more milliseconds: the countdown, or one gravity test per seat.
// Time left over when the countdown runs out is not played.
void advance(Match& match, double elapsedMs, Events& events);

// One recorded step of a match: time passes, then (seat 0 or 1) one action.
struct MatchInput {
    double elapsedMs = 0;
    int seat = -1;  // -1: time only
    Action action = Action::Left;
};
void play(Match& match, const MatchInput& input, Events& events);

// The countdown as shown: the numeral (3, 2, 1, 0 for "GO!"; -1 once it ran
// out) and the milliseconds left of that numeral's second. The online match
// shows the server's remaining countdown the same way.
int countdownNumeral(double remainingMs);
int countdownNumeral(const Match& match);
double countdownTimer(const Match& match);
// Whole milliseconds until the next gravity step of any seat (at least 1).
int msUntilGravity(const Match& match);

}  // namespace stapix
