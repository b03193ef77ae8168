// The match core: the rules' tables, the countdown, gravity by level, soft
// and hard drops, points and the solo level goal with its unlock, garbage
// between versus seats, the top-out, the event buffer, and determinism: the
// same seed and the same timed actions give the same match in every build
// (the figures below were taken on Linux and must hold under Windows too).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "board_util.h"
#include "test_player.h"
#include "game/match.h"

namespace {

using stapix::Action;
using stapix::Event;
using testutil::setRow;

//-----------------------------------------------------------------------------
// The rules' tables
//-----------------------------------------------------------------------------

struct LinesCase {
    int lines;
    int points;
    int garbage;
};

// This table serves two tests: the rules test reads each row, and the versus test plays out the
// rows with 1 to 4 lines. The outer rows pin the edges: no lines or a negative count gives
// nothing, and garbage stays at 4 even for 5 lines.
const LinesCase LINES[] = {
    {0, 0, 0}, {1, 100, 0}, {2, 300, 1}, {3, 500, 2}, {4, 800, 4},
    {5, 1000, 4},  // cannot happen with four-block pieces; scored 200 per line
    {-1, 0, 0},
};

TEST(MatchRules, PointsAndGarbageForClearedLines) {
    for (const LinesCase& c : LINES) {
        SCOPED_TRACE("lines " + std::to_string(c.lines));
        EXPECT_EQ(stapix::linePoints(c.lines), c.points);
        EXPECT_EQ(stapix::garbageRows(c.lines), c.garbage);
    }
}

TEST(MatchRules, LevelSpeedsGetFasterAndUnknownLevelsFallBack) {
    // The entry for a level stands at index level - 1, so level 7 reads expected[6], which is 280
    // ms. LEVEL_COUNT must not grow past the ten entries here without the table growing too.
    const double expected[] = {800, 700, 600, 500, 420, 350, 280, 220, 170, 120};
    for (int level = 1; level <= stapix::LEVEL_COUNT; ++level) EXPECT_EQ(stapix::levelSpeed(level), expected[level - 1]);
    // Levels outside the range, on either side, get the speed of level 1 instead of an error.
    EXPECT_EQ(stapix::levelSpeed(0), 800);
    EXPECT_EQ(stapix::levelSpeed(11), 800);
    EXPECT_EQ(stapix::levelSpeed(-3), 800);
}

TEST(MatchRules, ALevelIsWonAboveNineThousandNineHundredNinetyNine) {
    EXPECT_FALSE(stapix::levelComplete(9999));
    EXPECT_TRUE(stapix::levelComplete(10000));
    EXPECT_TRUE(stapix::levelComplete(10700));
}

// `level` is the level just won and `unlocked` the highest one open before the win; `unlocks`
// tells whether the win opens another.
struct UnlockCase {
    int level, unlocked;
    bool unlocks;
};

// A win unlocks something when the level equals the highest open one and is not the last: 3 with 3
// open does, 2 with 5 open does not, and 10 with 10 open has nothing left to open.
const UnlockCase UNLOCKS[] = {
    {1, 1, true},    // the first win
    {3, 3, true},    // the highest level reached
    {2, 5, false},   // an already completed level changes nothing
    {9, 9, true},    // unlocks the last level
    {10, 10, false}, // nothing after the last level
    {10, 3, false},
};

TEST(MatchRules, OnlyWinningTheHighestReachedLevelUnlocksTheNext) {
    for (const UnlockCase& c : UNLOCKS) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", unlocked " + std::to_string(c.unlocked));
        EXPECT_EQ(stapix::unlocksNextLevel(c.level, c.unlocked), c.unlocks);
    }
}

TEST(MatchRules, ProtocolNumbersOfTheActions) {
    for (int number = 0; number < stapix::ACTION_COUNT; ++number) {
        // Starting from Hold on each pass means that a conversion which reports success without
        // writing its result fails for the other numbers.
        Action action = Action::Hold;
        EXPECT_TRUE(stapix::actionFromNumber(number, action));
        EXPECT_EQ(static_cast<int>(action), number);
    }
    // A refused number must leave the caller's action as it was, which the Drop set here shows.
    // The value 1LL << 40 has 32 zero low bits: cut down to 32 bits before the range check, it
    // would pass as action 0.
    Action untouched = Action::Drop;
    for (long long number : {-1LL, 7LL, 1LL << 40}) EXPECT_FALSE(stapix::actionFromNumber(number, untouched));
    EXPECT_EQ(untouched, Action::Drop);
}

//-----------------------------------------------------------------------------
// Playing a match
//-----------------------------------------------------------------------------

constexpr std::uint32_t MATCH_SEED = 77;

// Drops seat and value, so that a test can compare which events came, and in which order, with one
// plain list.
std::vector<Event::Kind> kinds(const stapix::Events& events) {
    std::vector<Event::Kind> list;
    for (const Event& event : events) list.push_back(event.kind);
    return list;
}

// Gives the first event of the kind, or null if there is none. A seat of -2 matches every seat.
// The pointer leads into the buffer, so read it before the next act() or clear() changes what is
// there.
const Event* find(const stapix::Events& events, Event::Kind kind, int seat = -2) {
    for (const Event& event : events)
        if (event.kind == kind && (seat == -2 || event.seat == seat)) return &event;
    return nullptr;
}

// The tests share one pattern: start() brings the match to Running with an empty event buffer, the
// test sets up boards, score or piece directly, and act() plays one action whose events are then
// checked. A test may call start() again, even after a match has ended, and relies on startMatch
// to reset everything.
class MatchTest : public ::testing::Test {
protected:
    // A started match past its countdown.
    void start(stapix::MatchKind kind, int level = 1, int unlockedLevel = 1) {
        stapix::MatchSetup setup;
        setup.kind = kind;
        setup.seed = MATCH_SEED;
        setup.level = level;
        setup.unlockedLevel = unlockedLevel;
        stapix::startMatch(match, setup, events);
        // One step of exactly the countdown's length ends it with no play time used up, so each
        // test begins with fresh gravity.
        stapix::advance(match, stapix::LOCAL_COUNTDOWN_MS, events);
        // A failed ASSERT leaves this helper but not the test that called it; the test then goes
        // on with a match that is not running.
        ASSERT_EQ(match.phase, stapix::MatchPhase::Running);
        // The countdown and start events are dropped here, since they would otherwise appear in
        // the first list a test looks at.
        events.clear();
    }
    void act(int seat, Action action) {
        // Clearing first makes the buffer hold just what this one action caused. A test that calls
        // stapix::act directly skips this and has to clear for itself.
        events.clear();
        stapix::act(match, seat, action, events);
    }
    // An I piece standing upright in column 9, resting on the floor: dropping
    // it completes every bottom row whose column 9 is the only gap.
    void uprightIAtRightWall(int seat) {
        stapix::Player& player = match.players[seat];
        // With x at 7 the upright bar stands in column 9, as it sits two columns inside its shape.
        // With 20 rows, y is 16 and the bar covers rows 16 to 19.
        testutil::place(player, 1, 1, 7, stapix::ROWS - 4);
        // One row further down must collide. This catches a changed shape or field size here,
        // before it shows up as a puzzling wrong line count.
        ASSERT_TRUE(match.engine.collide(player, player.shape, player.x, player.y + 1)) << "not resting";
    }
    int garbageRowsOf(int seat) const {
        int rows = 0;
        for (const auto& row : match.players[seat].board) {
            int filled = 0;
            // The comparison adds 1 for each garbage cell and 0 for any other.
            for (std::int32_t cell : row) filled += stapix::cellPiece(cell) == stapix::GARBAGE;
            // A garbage row has a single gap, so it counts when all cells but one are garbage;
            // with 10 columns that is 9.
            rows += filled == stapix::COLUMNS - 1;
        }
        return rows;
    }

    // Tests write into this match directly, for example a score of 9900, to reach a state without
    // playing up to it.
    stapix::Match match;
    stapix::Events events;
};

TEST_F(MatchTest, TheLocalCountdownShowsThreeTwoOneGoAndThenPlays) {
    stapix::MatchSetup setup;
    setup.seed = MATCH_SEED;
    stapix::startMatch(match, setup, events);
    // Starting the match already reports the first numeral, so 3 comes from startMatch and the
    // loop below has just 2, 1 and 0 (GO) to wait for.
    ASSERT_EQ(events.count, 1);
    EXPECT_EQ(events.list[0].value, 3);
    EXPECT_EQ(stapix::countdownTimer(match), 1000);
    EXPECT_NE(match.players[0].piece, 0) << "the first piece is there during the countdown";
    for (int numeral : {2, 1, 0}) {
        events.clear();
        // The step stops half a millisecond short of the change, and the later 0.5 reaches it
        // exactly. Both fractions are exact in binary, so no rounding blurs the boundary.
        stapix::advance(match, 999.5, events);
        EXPECT_EQ(events.count, 0);
        stapix::act(match, 0, Action::Drop, events);  // no play during the countdown
        EXPECT_EQ(events.count, 0);
        stapix::advance(match, 0.5, events);
        ASSERT_EQ(kinds(events), std::vector<Event::Kind>{Event::Countdown});
        EXPECT_EQ(events.list[0].value, numeral);
        EXPECT_EQ(stapix::countdownNumeral(match), numeral);
    }
    events.clear();
    // GO! has its own full second: three passes of 1000 ms and this one make up the 4000 ms of the
    // local countdown.
    stapix::advance(match, 1000, events);
    EXPECT_EQ(kinds(events), std::vector<Event::Kind>{Event::Started});
    EXPECT_EQ(match.phase, stapix::MatchPhase::Running);
    // Once play has begun, -1 says that there is no numeral to show.
    EXPECT_EQ(stapix::countdownNumeral(match), -1);
}

TEST_F(MatchTest, ASlowStepReportsEveryNumeralAndPlaysNoTimePastTheCountdown) {
    stapix::MatchSetup setup;
    setup.kind = stapix::MatchKind::Versus;
    setup.countdownMs = stapix::ONLINE_COUNTDOWN_MS;
    stapix::startMatch(match, setup, events);
    EXPECT_EQ(events.list[0].value, 2) << "a server countdown of 3000 ms reads 2, 1, GO!";
    events.clear();
    // The step runs 2000 ms past the countdown. It has to report the numerals 1 and 0 and the
    // start in order, and then throw the rest away.
    stapix::advance(match, 5000, events);
    ASSERT_EQ(kinds(events), (std::vector<Event::Kind>{Event::Countdown, Event::Countdown, Event::Started}));
    EXPECT_EQ(events.list[0].value, 1);
    EXPECT_EQ(events.list[1].value, 0);
    // Had the leftover 2000 ms gone into the fall timers, the pieces would drop at the very start
    // of play, and by a different amount on each machine that stalled.
    for (const stapix::Player& player : match.players) EXPECT_EQ(player.fallTimer, 0);
    // A piece falls once its timer is above the interval, not equal to it. At 800 ms the first
    // whole millisecond that triggers a step is therefore 801.
    EXPECT_EQ(stapix::msUntilGravity(match), 801);
}

TEST_F(MatchTest, GravityFollowsTheLevelAndEndlessNeverSpeedsUp) {
    start(stapix::MatchKind::Endless);
    EXPECT_EQ(match.dropInterval, 800);
    start(stapix::MatchKind::Solo, 10);
    EXPECT_EQ(match.dropInterval, 120);
    const int y = match.players[0].y;
    stapix::advance(match, 120, events);  // not more than the interval: no step yet
    EXPECT_EQ(match.players[0].y, y);
    EXPECT_EQ(stapix::msUntilGravity(match), 1);
    // The timer now stands at 121, above 120, so the piece falls one row. The timer goes back to 0
    // and not to 1.
    stapix::advance(match, 1, events);
    EXPECT_EQ(match.players[0].y, y + 1);
    EXPECT_EQ(kinds(events), std::vector<Event::Kind>{Event::Fell});
    EXPECT_EQ(match.players[0].fallTimer, 0) << "the time past the step is not kept";
}

TEST_F(MatchTest, SoftDropMovesAndLocksARestingPieceAtOnce) {
    start(stapix::MatchKind::Endless);
    stapix::Player& player = match.players[0];
    // Copied before the drops, because locking moves the next piece into play and draws a new one.
    const int next = player.next;
    act(0, Action::Down);
    EXPECT_EQ(kinds(events), std::vector<Event::Kind>{Event::SoftDropped});
    // Puts the piece at its landing place without locking it. The following Down finds no room
    // below and has to lock at once, with no wait for gravity.
    match.engine.hardDropPosition(player);
    act(0, Action::Down);
    EXPECT_EQ(kinds(events), std::vector<Event::Kind>{Event::Locked});
    EXPECT_EQ(player.piece, next) << "the next piece comes in";
    EXPECT_EQ(player.y, 0);
}

TEST_F(MatchTest, MovesRotationsAndHoldAreReportedOnlyWhenTheyHappen) {
    start(stapix::MatchKind::Endless);
    stapix::Player& player = match.players[0];
    // Set by hand, so that the refused move does not depend on which piece the seed gives or where
    // it appears.
    player.x = 0;
    act(0, Action::Left);  // at the wall
    EXPECT_EQ(events.count, 0);
    act(0, Action::Right);
    ASSERT_EQ(kinds(events), std::vector<Event::Kind>{Event::Moved});
    // The value is the direction: 1 for a step to the right, and -1 below for a turn to the left.
    EXPECT_EQ(events.list[0].value, 1);
    act(0, Action::RotLeft);
    ASSERT_EQ(kinds(events), std::vector<Event::Kind>{Event::Rotated});
    EXPECT_EQ(events.list[0].value, -1);
    // Remembered before the hold, since the hold puts another piece into play; the event must name
    // the piece that was put away.
    const int piece = player.piece;
    act(0, Action::Hold);
    ASSERT_EQ(kinds(events), std::vector<Event::Kind>{Event::Held});
    EXPECT_EQ(events.list[0].value, piece);
    act(0, Action::Hold);  // once per piece
    EXPECT_EQ(events.count, 0);
}

TEST_F(MatchTest, ClearedLinesScoreInEndless) {
    start(stapix::MatchKind::Endless);
    // Rows 16 to 19 lack just column 9, so the upright bar clears all four at once for 800 points.
    for (int row = stapix::ROWS - 4; row < stapix::ROWS; ++row) setRow(match.players[0], row, "#########.");
    uprightIAtRightWall(0);
    act(0, Action::Drop);
    // The order is part of the contract: the drop, the lock, the cleared lines, then the points.
    EXPECT_EQ(kinds(events), (std::vector<Event::Kind>{Event::HardDropped, Event::Locked, Event::LinesCleared,
                                                       Event::Scored}));
    EXPECT_EQ(find(events, Event::LinesCleared)->value, 4);
    EXPECT_EQ(find(events, Event::Scored)->value, 800);
    EXPECT_EQ(match.score, 800);
    EXPECT_EQ(match.phase, stapix::MatchPhase::Running);
}

TEST_F(MatchTest, VersusSendsGarbageByTheTableToTheOtherSeatOnly) {
    for (const LinesCase& c : LINES) {
        // Leaves out the rows of 0, 5 and -1 lines, which one dropped bar cannot produce.
        if (c.lines < 1 || c.lines > 4) continue;
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        start(stapix::MatchKind::Versus);
        // Only the bottom `lines` rows are filled. For 2 lines these are rows 18 and 19; the bar
        // also covers 16 and 17, which stay incomplete and remain on the field.
        for (int row = stapix::ROWS - c.lines; row < stapix::ROWS; ++row) setRow(match.players[0], row, "#########.");
        uprightIAtRightWall(0);
        act(0, Action::Drop);
        EXPECT_EQ(match.score, 0) << "versus keeps no score";
        EXPECT_EQ(garbageRowsOf(1), c.garbage);
        EXPECT_EQ(garbageRowsOf(0), 0) << "the sender's own field keeps no garbage";
        const Event* sent = find(events, Event::GarbageSent, 0);
        const Event* received = find(events, Event::GarbageReceived, 1);
        // For a single line the table says 0. A missing event and an event with value 0 both
        // satisfy this check.
        EXPECT_EQ(sent ? sent->value : 0, c.garbage);
        EXPECT_EQ(received ? received->value : 0, c.garbage);
    }
}

TEST_F(MatchTest, ReachingTheGoalWinsTheLevelAndUnlocksTheNext) {
    start(stapix::MatchKind::Solo, 3, 3);
    // One line short of the goal: 9900 and the 100 points for a single line make exactly 10000.
    match.score = 9900;
    setRow(match.players[0], stapix::ROWS - 1, "#########.");
    uprightIAtRightWall(0);
    act(0, Action::Drop);
    EXPECT_EQ(match.score, 10000);
    EXPECT_EQ(match.phase, stapix::MatchPhase::Over);
    EXPECT_TRUE(match.levelWon);
    EXPECT_EQ(match.players[0].piece, 0) << "no new piece after the won level";
    const Event* won = find(events, Event::LevelWon);
    ASSERT_NE(won, nullptr);
    // The event carries the number of the newly unlocked level, here 3 + 1.
    EXPECT_EQ(won->value, 4);
    EXPECT_EQ(match.unlockedLevel, 4);
    const stapix::Player before = match.players[0];
    act(0, Action::Left);  // over: nothing moves
    EXPECT_EQ(match.players[0].x, before.x);
}

TEST_F(MatchTest, ACompletedEarlierLevelOrTheLastOneUnlocksNothing) {
    for (const UnlockCase& c : {UnlockCase{2, 5, false}, UnlockCase{10, 10, false}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        start(stapix::MatchKind::Solo, c.level, c.unlocked);
        // A single line brings this to 10099, so the level is won; what is tested is that the win
        // opens nothing.
        match.score = 9999;
        setRow(match.players[0], stapix::ROWS - 1, "#########.");
        uprightIAtRightWall(0);
        act(0, Action::Drop);
        const Event* won = find(events, Event::LevelWon);
        ASSERT_NE(won, nullptr);
        // Zero means that the level was won without unlocking another, which is why the event
        // still has to be there.
        EXPECT_EQ(won->value, 0);
        EXPECT_EQ(match.unlockedLevel, c.unlocked);
    }
}

TEST_F(MatchTest, AHoldOrASpawnWithoutRoomEndsTheMatch) {
    start(stapix::MatchKind::Endless);
    for (int row = 0; row < 2; ++row) setRow(match.players[0], row, "..######..");  // the spawn place is taken
    // Nothing is held yet, so the hold calls in the next piece, which finds its place taken. The
    // Held event comes first because the swap itself took place.
    act(0, Action::Hold);
    EXPECT_EQ(kinds(events), (std::vector<Event::Kind>{Event::Held, Event::ToppedOut}));
    EXPECT_EQ(match.phase, stapix::MatchPhase::Over);
    EXPECT_EQ(match.loser, 0);

    start(stapix::MatchKind::Versus);
    for (int row = 0; row < 2; ++row) setRow(match.players[1], row, "..######..");
    // The top-out must name the seat that had no room, not simply seat 0, so the blocked field is
    // the second one here.
    act(1, Action::Drop);
    const Event* out = find(events, Event::ToppedOut);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->seat, 1);
    EXPECT_EQ(match.loser, 1);
    act(0, Action::Drop);  // the other seat's actions end with the match
    EXPECT_EQ(events.count, 0);
}

TEST(MatchEvents, AFullBufferKeepsTheFirstEventsAndCountsTheRest) {
    stapix::Events events;
    // The running number as value shows which events survive: the last kept one must be CAPACITY -
    // 1, and the three after it are merely counted.
    for (int i = 0; i < stapix::Events::CAPACITY + 3; ++i) events.add(Event::Moved, 0, i);
    EXPECT_EQ(events.count, stapix::Events::CAPACITY);
    EXPECT_EQ(events.lost, 3);
    EXPECT_EQ(events.list[stapix::Events::CAPACITY - 1].value, stapix::Events::CAPACITY - 1);
    events.clear();
    EXPECT_EQ(events.count + events.lost, 0);
}

//-----------------------------------------------------------------------------
// Determinism
//-----------------------------------------------------------------------------

// The prepared rows: the bottom four full but for the right column, so that
// the first upright I clears four lines at once.
void prepareRows(stapix::Match& match) {
    // Both record() and playThrough() do this right after startMatch. The recorded actions fit a
    // match prepared in the same way and no other.
    for (int seat = 0; seat < match.seats; ++seat)
        for (int row = 16; row < stapix::ROWS; ++row) setRow(match.players[seat], row, "#########.");
}

stapix::MatchSetup setupOf(stapix::MatchKind kind, std::uint32_t seed) {
    stapix::MatchSetup setup;
    setup.kind = kind;
    setup.seed = seed;
    // Level 7 gives the solo game an interval of 280 ms, so each of the pauses in record(), 450 ms
    // and up, is long enough for a fall.
    setup.level = 7;
    return setup;
}

// A match played by the test player, seat after seat, recorded as timed
// actions: frames of 144 and 60 per second or none at all between them, now
// and then a hold or a soft drop, and between pieces now and then a pause in
// which gravity steps.
std::vector<stapix::MatchInput> record(stapix::MatchKind kind, std::uint32_t seed, int pieces) {
    // The 0 puts two actions at the same moment, with no time passing between them.
    static constexpr double FRAMES[] = {6.944, 16.667, 6.944, 0, 33.3, 6.944, 16.667};
    static constexpr double PAUSES[] = {450, 900, 1300.5};
    stapix::Match match;
    stapix::Events events;
    stapix::startMatch(match, setupOf(kind, seed), events);
    prepareRows(match);
    std::vector<stapix::MatchInput> inputs;
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        // The upper half of the state is used because the low bits of such a generator repeat
        // after short cycles.
        return (state >> 16) % range;
    };
    const auto step = [&](stapix::MatchInput input) {
        inputs.push_back(input);
        events.clear();
        // The input is played as it is recorded, so each plan starts from the true state of the
        // match, gravity included.
        stapix::play(match, input, events);
    };
    // Seat -1 marks a step in which just time passes; the action beside it is a filler.
    step({stapix::LOCAL_COUNTDOWN_MS, -1, Action::Left});
    for (int piece = 0; piece < pieces && match.phase == stapix::MatchPhase::Running; ++piece) {
        const int seat = piece % match.seats;
        // The hold comes before the plan, which must be made for the piece that is in play
        // afterwards.
        if (next(8) == 0) step({FRAMES[next(std::size(FRAMES))], seat, Action::Hold});
        std::vector<Action> actions = testplayer::plan(match.players[seat]);
        // The soft drop goes in before the plan's last action. This needs a plan with at least one
        // action.
        if (next(4) == 0) actions.insert(actions.end() - 1, Action::Down);
        for (Action action : actions) {
            step({FRAMES[next(std::size(FRAMES))], seat, action});
            // The rest of the plan was meant for a piece that has now locked and would otherwise
            // steer the one after it.
            if (find(events, Event::Locked, seat)) break;  // gravity was faster than the plan
        }
        if (next(5) == 0) step({PAUSES[next(std::size(PAUSES))], -1, Action::Left});
    }
    return inputs;
}

// What one run of a script gave: a digest of every seat's state after every
// step, and what the events counted.
struct Outcome {
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
    int score = 0;
    int locks = 0, lines = 0, garbage = 0, falls = 0;
    stapix::MatchPhase phase = stapix::MatchPhase::Countdown;

    // Takes the number apart by shifting, lowest byte first, so the result does not depend on the
    // byte order of the machine. Leading zero bytes still multiply, so each number moves the
    // digest eight times.
    void mix(std::int64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            digest ^= static_cast<std::uint64_t>(value >> (8 * byte)) & 0xFF;
            digest *= 1099511628211ull;
        }
    }
    void take(const stapix::Match& match, const stapix::Events& events) {
        for (const Event& event : events) {
            // Kind, seat and value are packed into one number: seat 1 with value 4 adds 104 to the
            // kind's thousands. As events are mixed in turn, a changed order changes the digest.
            mix(event.kind * 1000 + event.seat * 100 + event.value);
            locks += event.kind == Event::Locked;
            falls += event.kind == Event::Fell;
            if (event.kind == Event::LinesCleared) lines += event.value;
            // Only the sending side is counted; adding GarbageReceived would count the same rows
            // twice.
            if (event.kind == Event::GarbageSent) garbage += event.value;
        }
        for (int seat = 0; seat < match.seats; ++seat) {
            const stapix::Player& p = match.players[seat];
            for (const auto& row : p.board)
                for (std::int32_t cell : row) mix(cell);
            for (int value : {p.piece, p.rotation, p.x, p.y, p.next, p.hold, int(p.canHold), int(p.toppedOut)}) mix(value);
        }
        mix(match.score);
        // Score and phase are overwritten at each step, so in the end they describe the last one.
        score = match.score;
        phase = match.phase;
    }
};

// Plays the inputs from `from` up to but not including `to` and leaves the match where they end,
// so that a second call can go on from there. The digest starts afresh on each call.
Outcome run(stapix::Match& match, const std::vector<stapix::MatchInput>& inputs, std::size_t from = 0,
            std::size_t to = SIZE_MAX) {
    Outcome outcome;
    stapix::Events events;
    for (std::size_t i = from; i < inputs.size() && i < to; ++i) {
        stapix::play(match, inputs[i], events);
        // An event lost to a full buffer would be missing from the digest and the counts without
        // any other sign.
        EXPECT_EQ(events.lost, 0);
        outcome.take(match, events);
        events.clear();
    }
    return outcome;
}

Outcome playThrough(stapix::MatchKind kind, std::uint32_t seed, const std::vector<stapix::MatchInput>& inputs) {
    stapix::Match match;
    stapix::Events events;
    // The events of the start stay in this local buffer and do not enter the digest, which begins
    // with the first input.
    stapix::startMatch(match, setupOf(kind, seed), events);
    prepareRows(match);
    return run(match, inputs);
}

struct Golden {
    stapix::MatchKind kind;
    const char* name;
    std::uint64_t digest;
    int score;
    stapix::MatchPhase phase;  // the solo game wins its level on the way
};

// Taken from a Linux build; a Windows or sanitizer build that differs would
// play a recorded game differently.
const Golden GOLDEN[] = {
    {stapix::MatchKind::Solo, "solo", 0x5242993145a92981ull, 10000, stapix::MatchPhase::Over},
    {stapix::MatchKind::Endless, "endless", 0x4f670d49dccb0eccull, 10700, stapix::MatchPhase::Running},
    {stapix::MatchKind::Versus, "versus", 0x08af578b8e2ea83eull, 0, stapix::MatchPhase::Running},
};

TEST(MatchDeterminism, SameSeedAndTimedActionsGiveTheSameMatchInEveryBuild) {
    for (const Golden& golden : GOLDEN) {
        SCOPED_TRACE(golden.name);
        // The recording is made anew in this build, so the golden digest also covers the test
        // player's plans, not just the playback.
        const std::vector<stapix::MatchInput> inputs = record(golden.kind, MATCH_SEED, 240);
        const Outcome first = playThrough(golden.kind, MATCH_SEED, inputs);
        const Outcome second = playThrough(golden.kind, MATCH_SEED, inputs);
        // Two playbacks in one process expose state that leaks from match to match or was never
        // set; the golden figures below expose differences between builds.
        EXPECT_EQ(first.digest, second.digest);
        EXPECT_EQ(first.score, second.score);
        EXPECT_EQ(first.digest, golden.digest);
        EXPECT_EQ(first.score, golden.score);
        EXPECT_EQ(first.phase, golden.phase);
        // The script reaches what it is meant to check.
        EXPECT_GT(first.locks, 20);
        EXPECT_GT(first.lines, 4);
        EXPECT_GT(first.falls, 5);
        if (golden.kind == stapix::MatchKind::Versus) {
            EXPECT_GT(first.garbage, 0);
        }
        // The same inputs under another seed must differ, otherwise the digest could be blind to
        // the pieces.
        EXPECT_NE(playThrough(golden.kind, MATCH_SEED + 1, inputs).digest, first.digest)
            << "the seed decides the pieces";
    }
}

TEST(MatchDeterminism, ACopyGoesOnExactlyAsTheOriginal) {
    const std::vector<stapix::MatchInput> inputs = record(stapix::MatchKind::Versus, MATCH_SEED, 120);
    stapix::Match match;
    stapix::Events events;
    stapix::startMatch(match, setupOf(stapix::MatchKind::Versus, MATCH_SEED), events);
    prepareRows(match);
    const std::size_t half = inputs.size() / 2;
    // The outcome of the first half is dropped, since just the halves played after the copy are
    // compared.
    run(match, inputs, 0, half);
    stapix::Match snapshot = match;  // what a replay player keeps to seek back to
    // The original runs on first. If the copy shared any state with it, this run would disturb the
    // copy and the digests would part.
    const Outcome original = run(match, inputs, half);
    const Outcome fromCopy = run(snapshot, inputs, half);
    EXPECT_GT(original.locks, 0);
    EXPECT_EQ(original.digest, fromCopy.digest);
}

}  // namespace
