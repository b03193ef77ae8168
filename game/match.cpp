// Index of this file
// - Rules: linePoints, garbageRows, levelSpeed, levelComplete, unlocksNextLevel
// - Events: Events::add
// - The end of a piece: lockPiece, sendGarbage, winLevel, topOut
// - Driving a match: startMatch, act, advance, play
// - Reading a match: countdownNumeral, countdownTimer, msUntilGravity
#include "game/match.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace stapix {

//-----------------------------------------------------------------------------
// Rules
//-----------------------------------------------------------------------------

int linePoints(int lines) {
    if (lines <= 0) return 0;
    // The table covers 0 to 4 lines, so 4 give 800; 5 lines take the formula below instead and
    // give 5 * 200 = 1000.
    if (lines < static_cast<int>(std::size(POINTS))) return POINTS[lines];
    return lines * POINTS_PER_EXTRA_LINE;
}

int garbageRows(int lines) {
    if (lines <= 0) return 0;
    // Counts beyond the table are clamped to its last entry: 3 lines send 2 rows, 4 or 6 lines
    // send 4, and a single line sends none.
    return GARBAGE_ROWS[std::min(lines, static_cast<int>(std::size(GARBAGE_ROWS)) - 1)];
}

double levelSpeed(int level) {
    // Index 0 holds the same 800 ms as level 1, so an unknown level plays at the slowest speed
    // instead of reading outside the table.
    if (level < 1 || level > LEVEL_COUNT) return LEVEL_SPEEDS[0];
    return LEVEL_SPEEDS[level];
}

// The score is a whole number, so 9999 is not enough and 10000 wins.
bool levelComplete(int score) { return score > LEVEL_GOAL - 1; }

// Winning level 3 with 3 unlocked is true; winning 3 again with 5 unlocked is false, and so is
// level 10, which has no successor.
bool unlocksNextLevel(int level, int unlockedLevel) { return level < LEVEL_COUNT && level >= unlockedLevel; }

//-----------------------------------------------------------------------------
// Events
//-----------------------------------------------------------------------------

void Events::add(Event::Kind kind, int seat, int value) {
    if (count == CAPACITY) {
        ++lost;
        return;
    }
    // The casts narrow without a check: a seat must fit 8 signed bits and a value 16, or the event
    // reports another number.
    list[count++] = Event{kind, static_cast<std::int8_t>(seat), static_cast<std::int16_t>(value)};
}

//-----------------------------------------------------------------------------
// The end of a piece
//-----------------------------------------------------------------------------
namespace {

bool running(const Match& match) { return match.phase == MatchPhase::Running; }

// Ends the match for both seats: running() is false from here on, so act() ignores further input
// and the loop in advance() stops before the other seat.
void topOut(Match& match, int seat, Events& events) {
    match.phase = MatchPhase::Over;
    match.loser = seat;
    events.add(Event::ToppedOut, seat, 0);
}

void winLevel(Match& match, Events& events) {
    match.phase = MatchPhase::Over;
    match.levelWon = true;
    int unlocked = 0;
    // The chained assignment raises the match's own unlocked level and reports the same number;
    // replaying an older level leaves it alone and reports 0.
    if (unlocksNextLevel(match.level, match.unlockedLevel)) unlocked = match.unlockedLevel = match.level + 1;
    events.add(Event::LevelWon, 0, unlocked);
}

void sendGarbage(Match& match, int from, int rows, Events& events) {
    // A single line in versus ends here, so it produces neither garbage nor a garbage event.
    if (rows <= 0) return;
    events.add(Event::GarbageSent, from, rows);
    for (int seat = 0; seat < match.seats; ++seat) {
        if (seat == from) continue;  // the sender's own field is never touched
        match.engine.addGarbage(match.players[seat], rows);
        events.add(Event::GarbageReceived, seat, rows);
    }
}

// Lock, then points or garbage, the level goal, and the next piece. There is
// no lock delay: a piece locks on the first step that finds it resting.
void lockPiece(Match& match, int seat, Events& events) {
    Player& player = match.players[seat];
    const int piece = player.piece;
    const int lines = match.engine.lock(player);
    events.add(Event::Locked, seat, piece);
    if (player.toppedOut) return topOut(match, seat, events);  // a cell locked above the field
    if (lines > 0) {
        events.add(Event::LinesCleared, seat, lines);
        if (match.kind == MatchKind::Versus) {
            sendGarbage(match, seat, garbageRows(lines), events);  // versus keeps no score
        } else {
            const int points = linePoints(lines);
            match.score += points;
            events.add(Event::Scored, seat, points);
            // Returning before the spawn matters: a next piece without room would otherwise report
            // a top-out on a level already won.
            if (match.kind == MatchKind::Solo && levelComplete(match.score)) return winLevel(match, events);
        }
    }
    // The second way to lose: the lock itself fitted, but the new piece may not, which is why
    // toppedOut is tested again after the spawn.
    match.engine.spawn(player, 0);
    if (player.toppedOut) topOut(match, seat, events);
}

void rotate(Match& match, int seat, bool clockwise, Events& events) {
    Player& player = match.players[seat];
    // Success is read from the change of rotation, so a turn that was blocked reports nothing.
    const int before = player.rotation;
    match.engine.rotate(player, clockwise);
    if (player.rotation != before) events.add(Event::Rotated, seat, clockwise ? 1 : -1);
}

void move(Match& match, int seat, int dx, Events& events) {
    if (match.engine.move(match.players[seat], dx)) events.add(Event::Moved, seat, dx);
}

void hold(Match& match, int seat, Events& events) {
    Player& player = match.players[seat];
    // Both values are read before the engine call, since hold() changes the player: the event must
    // name the piece put away, not the one now falling.
    const bool allowed = player.canHold;
    const int piece = player.piece;
    match.engine.hold(player);
    if (allowed) events.add(Event::Held, seat, piece);
    if (player.toppedOut) topOut(match, seat, events);  // the piece from the queue had no room
}

// Counts down and reports each numeral passed. With 3500 ms left the numeral is 3; after 1600 ms
// more, 1900 are left and the numeral is 1, so 2 and 1 are reported in that order.
void runCountdown(Match& match, double elapsedMs, Events& events) {
    const int before = countdownNumeral(match);
    match.countdownLeft -= elapsedMs;
    if (match.countdownLeft <= 0) match.countdownLeft = 0;
    // -1 once the time is up, so that the loop below still goes down to 0 and "GO!" is reported
    // even when one long step skips it.
    const int now = match.countdownLeft > 0 ? countdownNumeral(match) : -1;
    for (int numeral = before - 1; numeral >= now && numeral >= 0; --numeral)
        events.add(Event::Countdown, -1, numeral);  // every numeral passed, as a slow frame shows them
    if (match.countdownLeft > 0) return;
    match.phase = MatchPhase::Running;  // the rest of this time is not played: gravity starts now
    events.add(Event::Started, -1, 0);
}

}  // namespace

//-----------------------------------------------------------------------------
// Driving a match
//-----------------------------------------------------------------------------

void startMatch(Match& match, const MatchSetup& setup, Events& events) {
    match.kind = setup.kind;
    match.seats = setup.kind == MatchKind::Versus ? 2 : 1;
    match.level = setup.level;
    match.unlockedLevel = setup.unlockedLevel;
    match.dropInterval = setup.kind == MatchKind::Solo ? levelSpeed(setup.level) : DEFAULT_DROP_INTERVAL;
    match.score = 0;
    match.loser = -1;
    match.levelWon = false;
    // The engine must be seeded before the loop below, because reset() draws the first pieces from
    // its random stream; a replay gets the same pieces only with the same order of draws.
    match.engine = Engine(setup.seed);
    // Both seats are replaced even when one plays, so nothing of an earlier versus match stays
    // behind in seat 1.
    for (int seat = 0; seat < MAX_SEATS; ++seat) {
        match.players[seat] = Player{};
        match.players[seat].id = seat + 1;
        if (seat < match.seats) match.engine.reset(match.players[seat]);  // seat 1 draws first
    }
    match.phase = MatchPhase::Countdown;
    // A negative countdown counts as none, and play then starts within this call.
    match.countdownLeft = std::max(setup.countdownMs, 0.0);
    if (match.countdownLeft > 0) {
        events.add(Event::Countdown, -1, countdownNumeral(match));
    } else {
        match.phase = MatchPhase::Running;
        events.add(Event::Started, -1, 0);
    }
}

void act(Match& match, int seat, Action action, Events& events) {
    if (!running(match) || seat < 0 || seat >= match.seats) return;
    Player& player = match.players[seat];
    // Piece 0 means that no piece is falling, so there is nothing to act on.
    if (player.piece == 0) return;
    switch (action) {
        case Action::Left: move(match, seat, -1, events); break;
        case Action::Right: move(match, seat, +1, events); break;
        case Action::Down:
            if (match.engine.stepDown(player)) {
                lockPiece(match, seat, events);  // soft drop locks a resting piece at once
            } else {
                events.add(Event::SoftDropped, seat, 0);
            }
            break;
        case Action::Drop: {
            // Kept because the engine moves the piece in place: from row 3 to row 17 the event
            // reports 14.
            const int from = player.y;
            match.engine.hardDropPosition(player);
            events.add(Event::HardDropped, seat, player.y - from);
            lockPiece(match, seat, events);
            break;
        }
        case Action::RotLeft: rotate(match, seat, false, events); break;
        case Action::RotRight: rotate(match, seat, true, events); break;
        case Action::Hold: hold(match, seat, events); break;
    }
}

void advance(Match& match, double elapsedMs, Events& events) {
    if (match.phase == MatchPhase::Countdown) return runCountdown(match, elapsedMs, events);
    // The phase is tested before each seat, since a lock by seat 0 can end the match and seat 1
    // must not fall after that.
    for (int seat = 0; seat < match.seats && running(match); ++seat) {
        Player& player = match.players[seat];
        if (player.piece == 0) continue;
        player.fallTimer += elapsedMs;
        // The timer must exceed the interval: at exactly 800 of 800 ms the piece stays. A long
        // step still moves it one row at most, as each seat is tested once per call.
        if (player.fallTimer <= match.dropInterval) continue;
        if (match.engine.stepDown(player)) {  // resets the timer; the rest of the time is dropped
            lockPiece(match, seat, events);
        } else {
            events.add(Event::Fell, seat, 0);
        }
    }
}

// Time comes first, so the action meets the field as gravity left it; if gravity ended the match,
// act() ignores the action.
void play(Match& match, const MatchInput& input, Events& events) {
    advance(match, input.elapsedMs, events);
    if (input.seat >= 0) act(match, input.seat, input.action, events);
}

//-----------------------------------------------------------------------------
// Reading a match
//-----------------------------------------------------------------------------

int countdownNumeral(double remainingMs) { return static_cast<int>(std::ceil(remainingMs / COUNTDOWN_STEP_MS)) - 1; }

// The numeral is the seconds left, rounded up, less one: 4000 ms give 3, 3999 still 3, 3000 give
// 2, and 1000 down to just above 0 give 0.
int countdownNumeral(const Match& match) {
    if (match.phase != MatchPhase::Countdown) return -1;
    return countdownNumeral(match.countdownLeft);
}

// Runs from 1000 down to just above 0 for each numeral: 3500 ms left show numeral 3 with 500 ms to
// go, and 3000 show 2 with a full 1000.
double countdownTimer(const Match& match) {
    if (match.phase != MatchPhase::Countdown) return 0;
    return match.countdownLeft - COUNTDOWN_STEP_MS * countdownNumeral(match);
}

// The seat with the longest timer falls first. The extra millisecond is needed because advance()
// wants the interval exceeded: 800 less 790 gives 11, and 801 passes the test where 800 would not.
int msUntilGravity(const Match& match) {
    double longest = 0;
    for (int seat = 0; seat < match.seats; ++seat) longest = std::max(longest, match.players[seat].fallTimer);
    return std::max(1, static_cast<int>(match.dropInterval - longest) + 1);
}

}  // namespace stapix
