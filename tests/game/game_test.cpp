// Spawning, the hold slot, starting a game, the randomizer, and the piece
// invariant over long random games.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "board_util.h"
#include "game/stapix.h"

namespace {

using testutil::ReferenceRandom;
using testutil::rowText;
using testutil::setRow;

// Checks spawn, hold and reset, comparing random pieces and garbage holes with a reference that
// replays the same stream, then measures the draws and plays long random games. The fixture seeds
// engine and reference from this constant. They agree only while each engine draw has one
// reference draw in the same order: one for a spawn from the queue, two for a reset, one for each
// garbage row. A spawn with a given id draws nothing.
constexpr std::uint32_t SEED = 20240611;

class GameTest : public ::testing::Test {
protected:
    stapix::Engine engine{SEED};
    ReferenceRandom reference{SEED};  // replays the engine's draws
    stapix::Player player;
};

// ---------------------------------------------------------------------------
// Spawn
// ---------------------------------------------------------------------------

int topFilledRow(const stapix::Player& p) {
    // Rows are scanned from the top, so the first filled cell is the highest. The I's matrix row 0
    // is empty, which is why it starts at row 1 while y is 0.
    for (int r = 0; r < p.shape.size; ++r)
        for (int c = 0; c < p.shape.size; ++c)
            if (p.shape.cells[r][c]) return p.y + r;
    return -1;
}

TEST_F(GameTest, SpawnPutsEachPieceAtItsStart) {
    struct Case { int id, x, topRow; };
    // x is (10 - size) / 2 rounded down: 3 for sizes 4 and 3, and 4 for the O's size 2.
    const Case cases[] = {{1, 3, 1}, {2, 3, 0}, {3, 3, 0}, {4, 4, 0}, {5, 3, 0}, {6, 3, 0}, {7, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        stapix::Player p;
        // The stale values differ from what spawn must set, so a field it skipped would show. Only
        // next must stay 5, because an id is given and the queue is not used.
        p.next = 5;
        p.canHold = false;
        p.rotation = 2;
        p.fallTimer = 77;
        p.x = 9;
        p.y = 12;
        engine.spawn(p, c.id);
        EXPECT_EQ(p.piece, c.id);
        EXPECT_EQ(p.next, 5);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.rotation, 0);
        EXPECT_TRUE(p.canHold);
        EXPECT_EQ(p.fallTimer, 0.0);
        EXPECT_EQ(p.shape, stapix::baseShape(c.id));
        EXPECT_EQ(topFilledRow(p), c.topRow);
        EXPECT_FALSE(p.toppedOut);
    }
}

TEST_F(GameTest, SpawnFromTheQueueTakesNextAndDrawsANewOne) {
    player.next = 6;
    engine.spawn(player, 0);
    EXPECT_EQ(player.piece, 6);
    EXPECT_EQ(player.x, 3);
    // Id 0 takes the 6 from the queue and one draw refills it, so the first draw is the new next,
    // not the piece.
    EXPECT_EQ(player.next, reference.pieceId());
}

TEST_F(GameTest, SpawnIntoBlocksTopsOutAndLeavesThePiece) {
    setRow(player, 1, "....#.....");
    engine.spawn(player, 6);
    // The blocked piece is neither moved away nor removed, so a caller has to look at toppedOut,
    // not at piece.
    EXPECT_TRUE(player.toppedOut);
    EXPECT_EQ(player.piece, 6);
    EXPECT_EQ(player.y, 0);
    EXPECT_EQ(player.x, 3);
}

TEST_F(GameTest, SpawnOfAnUnknownIdGivesAnEmptyShapeThatFitsAnywhere) {
    testutil::fillAll(player);
    engine.spawn(player, 9);
    EXPECT_EQ(player.piece, 9);
    EXPECT_EQ(player.shape, stapix::Shape{});
    EXPECT_EQ(player.x, 5);
    // The empty shape never collides, so even a full field does not end the game; the id is kept
    // as given.
    EXPECT_FALSE(player.toppedOut);
}

// ---------------------------------------------------------------------------
// Hold
// ---------------------------------------------------------------------------

TEST_F(GameTest, HoldWithEmptySlotTakesTheNextPiece) {
    player.next = 2;
    engine.spawn(player, 6);
    // Turned and moved first, to show that the piece from the queue starts at its own place and in
    // rotation 0.
    engine.rotate(player, true);
    engine.move(player, -2);
    engine.hold(player);
    EXPECT_EQ(player.hold, 6);
    EXPECT_EQ(player.piece, 2);
    EXPECT_EQ(player.next, reference.pieceId());
    EXPECT_FALSE(player.canHold);
    EXPECT_EQ(player.rotation, 0);
    EXPECT_EQ(player.x, 3);
    EXPECT_EQ(player.y, 0);
}

TEST_F(GameTest, HoldSwapsWithTheHeldPieceOncePerPiece) {
    player.hold = 4;
    player.next = 7;
    engine.spawn(player, 1);
    engine.hold(player);
    EXPECT_EQ(player.piece, 4);
    EXPECT_EQ(player.hold, 1);
    EXPECT_EQ(player.next, 7);
    EXPECT_EQ(player.x, 4);

    engine.hold(player);  // same piece again: refused
    EXPECT_EQ(player.piece, 4);
    EXPECT_EQ(player.hold, 1);
    // A spawn normally allows holding again; a piece that came in through hold must not, or the
    // two could be swapped without end.
    EXPECT_FALSE(player.canHold);

    engine.hardDropPosition(player);
    engine.lock(player);
    engine.spawn(player, 0);  // the next piece may be held again
    EXPECT_TRUE(player.canHold);
    engine.hold(player);
    EXPECT_EQ(player.piece, 1);
    EXPECT_EQ(player.hold, 7);
}

TEST_F(GameTest, HoldWithoutActivePieceDoesNothing) {
    engine.spawn(player, 3);
    engine.hardDropPosition(player);
    engine.lock(player);
    const int next = player.next;
    engine.hold(player);
    EXPECT_EQ(player.piece, 0);
    EXPECT_EQ(player.hold, 0);
    EXPECT_EQ(player.next, next);
    // canHold is still true after the lock, so the missing piece alone refuses the hold.
    EXPECT_TRUE(player.canHold);
}

TEST_F(GameTest, HoldIntoBlocksTopsOut) {
    player.hold = 4;
    engine.spawn(player, 1);
    setRow(player, 0, "....#.....");  // where the O appears, not the I
    engine.hold(player);
    EXPECT_TRUE(player.toppedOut);
    EXPECT_EQ(player.piece, 4);
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

TEST_F(GameTest, ResetStartsAFreshGameWithTwoDraws) {
    player.id = 2;
    testutil::fillAll(player);
    player.hold = 3;
    player.canHold = false;
    player.toppedOut = true;
    player.fallTimer = 999;
    engine.reset(player);
    for (int r = 0; r < stapix::ROWS; ++r) EXPECT_EQ(rowText(player, r), "..........");
    EXPECT_EQ(player.id, 2);
    EXPECT_EQ(player.hold, 0);
    EXPECT_TRUE(player.canHold);
    EXPECT_FALSE(player.toppedOut);
    EXPECT_EQ(player.fallTimer, 0.0);
    EXPECT_EQ(player.piece, reference.pieceId());
    EXPECT_EQ(player.next, reference.pieceId());
    EXPECT_EQ(player.y, 0);
    EXPECT_EQ(player.rotation, 0);
}

// ---------------------------------------------------------------------------
// Randomizer
// ---------------------------------------------------------------------------

TEST_F(GameTest, PiecesAndHolesComeFromOneStreamInOrder) {
    stapix::Player second;
    second.id = 2;
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(engine.randomPieceId(), reference.pieceId());
        stapix::Player& target = round % 2 ? second : player;
        engine.addGarbage(target, 1);
        const int hole = reference.hole();
        for (int c = 0; c < stapix::COLUMNS; ++c)
            ASSERT_EQ(target.board[19][c], c == hole ? 0 : stapix::GARBAGE);
    }
}

#if defined(__GLIBCXX__)
// Our draws are the standard uniform distribution's draws on this library.
TEST_F(GameTest, DrawsMatchTheStandardUniformDistribution) {
    std::mt19937 generator(SEED);
    // The standard fixes the output of mt19937 but leaves the distribution's method to the
    // library, hence the guard.
    std::uniform_int_distribution<int> pieces(1, 7);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(engine.randomPieceId(), pieces(generator)) << "draw " << i;
}
#endif

TEST_F(GameTest, PieceIdsAreUniformOverOneToSeven) {
    constexpr int draws = 70000;
    std::array<int, 8> counts{};
    for (int i = 0; i < draws; ++i) {
        const int id = engine.randomPieceId();
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 7);
        ++counts[id];
    }
    double chiSquare = 0;
    for (int id = 1; id <= 7; ++id) {
        const double expected = draws / 7.0;
        // 10000 of each id are expected, so an id that is 100 off adds 100 * 100 / 10000 = 1 to
        // the sum. The seed is fixed, so the result is the same on every run.
        chiSquare += (counts[id] - expected) * (counts[id] - expected) / expected;
    }
    EXPECT_LT(chiSquare, 22.46);  // 6 degrees of freedom, p = 0.001
}

TEST_F(GameTest, HolesAreUniformOverAllColumns) {
    std::array<int, stapix::COLUMNS> counts{};
    constexpr int rows = 20000;
    for (int i = 0; i < rows; ++i) {
        engine.addGarbage(player, 1);
        int holes = 0;
        for (int c = 0; c < stapix::COLUMNS; ++c)
            if (player.board[19][c] == 0) { ++counts[c]; ++holes; }
        ASSERT_EQ(holes, 1);
    }
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        // 2000 holes are expected per column; the band from 1800 to 2200 is more than four
        // standard deviations, about 42 each, to either side.
        EXPECT_GT(counts[c], rows / 10 * 0.9) << "column " << c;
        EXPECT_LT(counts[c], rows / 10 * 1.1) << "column " << c;
    }
}

TEST(Randomizer, EnginesWithoutSeedDrawDifferentGames) {
    stapix::Engine first, second;
    std::string a, b;
    for (int i = 0; i < 40; ++i) {
        a += static_cast<char>('0' + first.randomPieceId());
        b += static_cast<char>('0' + second.randomPieceId());
    }
    EXPECT_NE(a, b);  // equal by chance once in 7^40
}

// ---------------------------------------------------------------------------
// Long random games
// ---------------------------------------------------------------------------

// After every operation of a long, random game the active piece's matrix is
// its unrotated matrix turned `rotation` times, every cell holds a valid
// value, and the moving operations never move a free piece into blocks.
TEST_F(GameTest, RandomGamesKeepThePieceInvariant) {
    // The actions have their own generator, so choosing them takes no draws from the engine's
    // stream, and its fixed seed makes a failing step repeatable.
    std::mt19937 choices(7);
    stapix::Player players[2];
    players[1].id = 2;
    engine.reset(players[0]);
    engine.reset(players[1]);
    int locks = 0, clears = 0;
    for (int step = 0; step < 100000; ++step) {
        stapix::Player& p = players[step % 2];
        const int action = static_cast<int>(choices() % 10);
        const bool wasFree = !engine.collide(p, p.shape, p.x, p.y);  // garbage may leave it overlapping
        bool moving = true;  // the operation may only move the piece where it fits
        switch (action) {
            case 0: engine.move(p, -1); break;
            case 1: engine.move(p, 1); break;
            case 2: engine.rotate(p, true); break;
            case 3: engine.rotate(p, false); break;
            case 4: engine.hold(p); moving = false; break;
            case 5: engine.addGarbage(p, static_cast<int>(choices() % 3)); moving = false; break;
            case 6: engine.hardDropPosition(p); [[fallthrough]];
            default:
                // Actions 6 to 9 arrive here. After a hard drop a free piece cannot fall further,
                // so it locks in the same step; the others lock only once something stops them.
                if (engine.stepDown(p)) {
                    clears += engine.lock(p);
                    ++locks;
                    engine.spawn(p, 0);
                    moving = false;
                }
        }
        if (p.toppedOut) {
            // A reset puts a new piece in play, as the spawn after a lock does, so the checks
            // below can demand an active one.
            engine.reset(p);
            moving = false;
        }
        ASSERT_NE(p.piece, 0);
        ASSERT_EQ(p.shape, testutil::rotatedShape(p.piece, p.rotation)) << "step " << step;
        ASSERT_GE(p.rotation, 0);
        ASSERT_LE(p.rotation, 3);
        // Hold, garbage and a spawn may leave an overlap, and a piece that already overlapped may
        // stay so; only the other operations promise a free place.
        if (moving && wasFree) {
            ASSERT_FALSE(engine.collide(p, p.shape, p.x, p.y)) << "step " << step;
        }
        for (int r = 0; r < stapix::ROWS; ++r)
            for (int c = 0; c < stapix::COLUMNS; ++c) {
                const int cell = p.board[r][c];
                ASSERT_TRUE(cell == 0 || cell == stapix::GARBAGE ||
                            (stapix::cellPiece(cell) >= 1 && stapix::cellPiece(cell) <= 7 &&
                             stapix::cellRotation(cell) <= 3 && stapix::cellColumn(cell) < 4 &&
                             stapix::cellRow(cell) < 4))
                    << "cell " << r << "," << c << " = " << cell;
            }
    }
    // Without enough locks and clears the checks above would pass on nearly empty fields and prove
    // little.
    EXPECT_GT(locks, 3000);
    EXPECT_GT(clears, 30);  // random play clears rarely, but it does
}

}  // namespace
