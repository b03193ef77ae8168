// Movement, rotation with kicks, gravity, locking with row clearing and
// garbage on one player's field.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "board_util.h"
#include "game/stapix.h"

namespace {

using testutil::place;
using testutil::rowText;
using testutil::setRow;

// Runs single engine operations on fields drawn by hand and compares the cells, position and shape
// they leave. The fixture gives each test a new engine and player; setRow draws blocks and place
// puts a piece down without the checks of a spawn, so a test can start from an overlapping or
// outside position. Table tests name each case in a trace, and those whose operation changes the
// field take a new player per case. The seed matters only where a reference generator with the
// same seed predicts the garbage holes.
class EngineTest : public ::testing::Test {
protected:
    stapix::Engine engine{12345};
    stapix::Player player;
};

// ---------------------------------------------------------------------------
// Collision
// ---------------------------------------------------------------------------

struct CollideCase {
    const char* name;
    int id, rotation, x, y;
    bool collides;
};

// Field: one garbage block at row 10, column 5; everything else empty.
const CollideCase COLLIDE_CASES[] = {
    {"free in the middle", 6, 0, 3, 5, false},
    {"left wall", 6, 0, -1, 5, true},
    {"right wall", 6, 0, 8, 5, true},
    {"left wall above the field", 6, 0, -1, -3, true},
    {"right wall above the field", 1, 0, 7, -5, true},
    {"wholly above the field", 6, 0, 3, -2, false},
    {"partly above the field", 6, 0, 3, -1, false},
    {"resting on the floor", 6, 0, 3, 18, false},
    {"through the floor", 6, 0, 3, 19, true},
    {"empty matrix rows below the floor are not tested", 1, 0, 3, 18, false},
    {"empty matrix column outside the wall is not tested", 1, 1, -2, 5, false},
    {"I cell on the block", 1, 0, 2, 9, true},
    {"I just above the block", 1, 0, 2, 8, false},
    {"O beside the block", 4, 0, 3, 9, false},
    {"O on the block", 4, 0, 4, 9, true},
};

TEST_F(EngineTest, CollisionRules) {
    setRow(player, 10, ".....#....");
    for (const CollideCase& c : COLLIDE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.collide(player, testutil::rotatedShape(c.id, c.rotation), c.x, c.y), c.collides);
    }
}

TEST_F(EngineTest, OnlyThePieceByteMakesACellOccupied) {
    player.board[19][4] = 0x7F030100;  // rotation and position bytes, no piece
    // The O at (4, 18) covers rows 18 and 19, columns 4 and 5, so this one cell decides both
    // results. Its low byte is 0 here, and the nonzero bytes above it must not count.
    EXPECT_FALSE(engine.collide(player, stapix::baseShape(4), 4, 18));
    player.board[19][4] = stapix::GARBAGE;
    EXPECT_TRUE(engine.collide(player, stapix::baseShape(4), 4, 18));
}

TEST_F(EngineTest, EmptyShapeNeverCollides) {
    stapix::Player full;
    testutil::fillAll(full);
    EXPECT_FALSE(engine.collide(full, stapix::Shape{}, -5, 30));
}

// ---------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------

TEST_F(EngineTest, MoveStopsAtWallsAndBlocks) {
    place(player, 6, 0, 0, 5);
    EXPECT_FALSE(engine.move(player, -1));
    EXPECT_EQ(player.x, 0);
    EXPECT_TRUE(engine.move(player, 1));
    EXPECT_EQ(player.x, 1);

    setRow(player, 6, ".....#....");
    EXPECT_TRUE(engine.move(player, 1));   // T bottom row ends at column 4
    EXPECT_FALSE(engine.move(player, 1));  // would reach column 5
    EXPECT_EQ(player.x, 2);
    EXPECT_EQ(player.y, 5);

    place(player, 6, 0, 7, 0);
    EXPECT_FALSE(engine.move(player, 1));
    EXPECT_EQ(player.x, 7);
}

// ---------------------------------------------------------------------------
// Rotation
// ---------------------------------------------------------------------------

TEST_F(EngineTest, FlatIAtLeftWallTurnsInPlace) {
    place(player, 1, 0, 0, 5);
    engine.rotate(player, true);
    EXPECT_EQ(player.x, 0);
    EXPECT_EQ(player.y, 5);
    EXPECT_EQ(player.rotation, 1);
    EXPECT_EQ(player.shape, testutil::rotatedShape(1, 1));
    EXPECT_NE(player.shape.cells[0][2], 0);  // vertical in matrix column 2, field column 2
}

TEST_F(EngineTest, VerticalIAtRightWallKicksTwoColumnsLeft) {
    place(player, 1, 3, 8, 5);  // cells in matrix column 1 = field column 9
    engine.rotate(player, true);
    EXPECT_EQ(player.x, 6);
    EXPECT_EQ(player.y, 5);
    EXPECT_EQ(player.rotation, 0);
    EXPECT_EQ(player.shape, stapix::baseShape(1));
}

// The field is full except where the turned piece would stand after two of
// the kicks: the earliest kick that fits in the listed order must win
// (sometimes a third, earlier kick fits the union of the two gaps). Both
// directions and every piece use the same table.
TEST_F(EngineTest, KicksAreTriedInOrder) {
    struct Kick { int dx, dy; };
    const Kick kicks[] = {{0, 0}, {-1, 0}, {1, 0}, {-2, 0}, {2, 0}, {0, -1}};
    // The kicks keep even a 4 by 4 matrix within columns 1 to 8 and rows 7 to 11. The board writes
    // below stay in range, and walls play no part, only the gaps.
    constexpr int x = 3, y = 8;
    for (int id = 1; id <= stapix::PIECE_COUNT; ++id) {
        for (bool clockwise : {true, false}) {
            for (int first = 0; first < 6; ++first) {
                for (int second = first; second < 6; ++second) {
                    SCOPED_TRACE("piece " + std::to_string(id) + (clockwise ? " cw" : " ccw") + " gaps at kicks " +
                                 std::to_string(first) + ", " + std::to_string(second));
                    stapix::Player p;
                    testutil::fillAll(p);
                    // The piece itself stands in garbage, which must not stop the turn; only the
                    // turned shape has to fit. Rotation 2 leads to 3 or 1 without wrapping.
                    place(p, id, 2, x, y);
                    const stapix::Shape candidate = clockwise ? stapix::rotateClockwise(p.shape)
                                                              : stapix::rotateCounterClockwise(p.shape);
                    for (int k : {first, second})
                        for (int r = 0; r < candidate.size; ++r)
                            for (int c = 0; c < candidate.size; ++c)
                                if (candidate.cells[r][c]) p.board[y + kicks[k].dy + r][x + kicks[k].dx + c] = 0;
                    // The search ends at first at the latest, since that gap was cut above. It can
                    // end sooner: for the O, gaps one column left and one right open columns 2 to
                    // 5, and the unkicked place at columns 3 and 4 fits.
                    int winner = 0;
                    while (engine.collide(p, candidate, x + kicks[winner].dx, y + kicks[winner].dy)) ++winner;
                    ASSERT_LE(winner, first);
                    engine.rotate(p, clockwise);
                    EXPECT_EQ(p.x, x + kicks[winner].dx);
                    EXPECT_EQ(p.y, y + kicks[winner].dy);
                    EXPECT_EQ(p.rotation, clockwise ? 3 : 1);
                    EXPECT_EQ(p.shape, candidate);
                }
            }
        }
    }
}

TEST_F(EngineTest, RotationBlockedEverywhereChangesNothing) {
    testutil::fillAll(player);
    place(player, 6, 1, 4, 8);
    for (int r = 0; r < 3; ++r)  // free only the cells the piece stands on now
        for (int c = 0; c < 3; ++c)
            if (player.shape.cells[r][c]) player.board[8 + r][4 + c] = 0;
    // A turned T never covers the same four cells, so each kick meets garbage. The second
    // direction runs on the same player, which works because a refused turn leaves it as it was.
    const stapix::Player before = player;
    for (bool clockwise : {true, false}) {
        engine.rotate(player, clockwise);
        EXPECT_EQ(player.shape, before.shape);
        EXPECT_EQ(player.x, before.x);
        EXPECT_EQ(player.y, before.y);
        EXPECT_EQ(player.rotation, before.rotation);
    }
}

TEST_F(EngineTest, OPieceRotatesItsImageOnly) {
    place(player, 4, 0, 4, 5);
    engine.rotate(player, false);
    // Counterclockwise from 0 wraps to 3. The full 2 by 2 matrix turns into itself, so the
    // rotation alone shows that a turn took place.
    EXPECT_EQ(player.rotation, 3);
    EXPECT_EQ(player.shape, stapix::baseShape(4));
    EXPECT_EQ(player.x, 4);
}

// A T lying flat in rows 0-1 in a gap of row 1, with row 2 closed under
// every sideways kick: only the upward kick fits, and locking there loses
// the game without writing the cells above the field.
TEST_F(EngineTest, UpwardKickAtTopThenLockTopsOut) {
    setRow(player, 1, "###...####");
    setRow(player, 2, "#########.");
    place(player, 6, 0, 3, 0);  // .#. over ###: cells (0,4), (1,3..5)
    // The turned T's lowest cell would be in row 2 at columns 4, 3, 5, 2 and 6 for the first five
    // tries, all closed. One row up it is at (1, 4), inside the gap.
    engine.rotate(player, true);
    ASSERT_EQ(player.y, -1);
    ASSERT_EQ(player.x, 3);
    ASSERT_EQ(player.rotation, 1);
    // Turned T: .#. / .## / .#. at rows -1..1, column 4 and 5.
    const int cleared = engine.lock(player);
    EXPECT_TRUE(player.toppedOut);
    EXPECT_EQ(player.piece, 0);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(rowText(player, 0), "....66....");
    EXPECT_EQ(rowText(player, 1), "###.6.####");
}

// ---------------------------------------------------------------------------
// Gravity and dropping
// ---------------------------------------------------------------------------

TEST_F(EngineTest, StepDownMovesOrReportsBlockedAndAlwaysResetsTheTimer) {
    place(player, 6, 0, 3, 17);
    player.fallTimer = 480.5;
    // True means blocked, false means the piece moved. From y 17 the T falls to 18, where its
    // lower row is on the last row, 19.
    EXPECT_FALSE(engine.stepDown(player));
    EXPECT_EQ(player.y, 18);
    EXPECT_EQ(player.fallTimer, 0.0);

    player.fallTimer = 1000;
    EXPECT_TRUE(engine.stepDown(player));  // resting on the floor
    EXPECT_EQ(player.y, 18);
    EXPECT_EQ(player.fallTimer, 0.0);
}

TEST_F(EngineTest, GhostRowIsWhereTheDropEnds) {
    place(player, 6, 0, 3, 0);
    EXPECT_EQ(engine.ghostY(player), 18);
    setRow(player, 12, "....#.....");
    EXPECT_EQ(engine.ghostY(player), 10);
    place(player, 1, 1, 2, 2);  // vertical I in column 4, rows 2..5
    EXPECT_EQ(engine.ghostY(player), 8);
    place(player, 6, 0, 3, 10);  // already resting
    EXPECT_EQ(engine.ghostY(player), 10);
}

// An empty shape never collides, so a search that only went down until blocked would not end. The
// answer is the current row.
TEST_F(EngineTest, GhostOfAnEmptyShapeEnds) {
    player.shape = stapix::Shape{};
    player.y = 3;
    EXPECT_EQ(engine.ghostY(player), 3);
}

TEST_F(EngineTest, HardDropPositionMovesButDoesNotLock) {
    engine.spawn(player, 6);
    engine.hardDropPosition(player);
    EXPECT_EQ(player.y, 18);
    EXPECT_EQ(player.piece, 6);
    EXPECT_EQ(rowText(player, 19), "..........");
}

// ---------------------------------------------------------------------------
// Locking and clearing
// ---------------------------------------------------------------------------

TEST_F(EngineTest, LockWritesCellValuesAndKeepsShapeAndPosition) {
    place(player, 2, 1, 5, 17);  // J turned: .## / .#. / .#.
    const stapix::Player before = player;
    EXPECT_EQ(engine.lock(player), 0);
    // Only piece tells that nothing is active any more; shape, x and y still describe the locked
    // piece.
    EXPECT_EQ(player.piece, 0);
    EXPECT_EQ(player.shape, before.shape);
    EXPECT_EQ(player.x, 5);
    EXPECT_EQ(player.y, 17);
    EXPECT_EQ(rowText(player, 17), "......22..");
    EXPECT_EQ(rowText(player, 18), "......2...");
    EXPECT_EQ(rowText(player, 19), "......2...");
    for (auto [r, c] : std::initializer_list<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {2, 1}})
        EXPECT_EQ(player.board[17 + r][5 + c], engine.pieceCell(before, r, c));
}

TEST_F(EngineTest, LockWithoutActivePieceChangesNothing) {
    place(player, 6, 0, 3, 18);
    engine.lock(player);
    const stapix::Player locked = player;
    EXPECT_EQ(engine.lock(player), 0);
    for (int r = 0; r < stapix::ROWS; ++r) EXPECT_EQ(rowText(player, r), rowText(locked, r));
    EXPECT_EQ(player.board[19][4], locked.board[19][4]);
}

// Positions the engine never produces (set by hand or from elsewhere) must
// not write or read outside the field.
TEST_F(EngineTest, HandSetPositionsStayInsideTheField) {
    place(player, 1, 0, -2, 18);  // I row at columns -2..1 of row 19
    engine.lock(player);
    EXPECT_EQ(rowText(player, 19), "11........");
    // One of the four cells, (19, 9), is in the field. The others are skipped one by one; the
    // piece is not refused as a whole.
    place(player, 4, 0, 9, 19);  // O reaching column 10 and row 20
    engine.lock(player);
    EXPECT_EQ(rowText(player, 19), "11.......4");

    stapix::Shape oversized = stapix::baseShape(1);
    oversized.size = 9;  // only the 4 by 4 matrix exists
    // A loop bounded by size alone would read past the matrix here. Only the I's own four cells in
    // row 6 may count, and they are free.
    EXPECT_FALSE(engine.collide(player, oversized, 0, 5));
    EXPECT_EQ(stapix::rotateClockwise(oversized).size, 9);
}

struct ClearCase {
    const char* name;
    const char* before[5];  // rows 15..19
    int id, rotation, x, y;
    int cleared;
    const char* after[5];
};

const ClearCase CLEAR_CASES[] = {
    {"no full row",
     {"..........", "..........", "..........", "..........", "##....####"},
     6, 0, 3, 18, 0,
     {"..........", "..........", "..........", "....6.....", "##.666####"}},
    {"one row",
     {"..........", "..........", "..........", "..........", "###...####"},
     6, 0, 3, 18, 1,
     {"..........", "..........", "..........", "..........", "....6....."}},
    {"rows 17 and 19 full, 18 not: both go, 18 drops to 19",
     {"..........", "#.......#.", ".#########", ".####.####", ".#########"},
     1, 1, -2, 16, 2,
     {"..........", "..........", "..........", "1.......#.", "1####.####"}},
    {"four rows",
     {"..........", "#########.", "#########.", "#########.", "#########."},
     1, 1, 7, 16, 4,
     {"..........", "..........", "..........", "..........", ".........."}},
};

TEST_F(EngineTest, LockClearsEveryFullRowAndDropsTheRest) {
    for (const ClearCase& c : CLEAR_CASES) {
        SCOPED_TRACE(c.name);
        stapix::Player p;
        setRow(p, 0, "#.........");  // top marker: falls by the number of cleared rows
        for (int i = 0; i < 5; ++i) setRow(p, 15 + i, c.before[i]);
        place(p, c.id, c.rotation, c.x, c.y);
        EXPECT_EQ(engine.lock(p), c.cleared);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rowText(p, 15 + i), c.after[i]) << "row " << 15 + i;
        // As many empty rows come in at the top as were cleared, so the marker from row 0 ends at
        // row c.cleared, even when the full rows were not adjacent.
        EXPECT_EQ(rowText(p, c.cleared), "#.........");
        for (int r = 0; r < c.cleared; ++r) EXPECT_EQ(rowText(p, r), "..........");
        EXPECT_FALSE(p.toppedOut);
    }
}

TEST_F(EngineTest, ClearedRowsKeepTheCellValuesOfMovedBlocks) {
    place(player, 2, 0, 0, 17);  // J: #.. / ###
    setRow(player, 18, "...#######");
    const stapix::Player before = player;
    EXPECT_EQ(engine.lock(player), 1);
    // The block fell from row 17 to 18 but keeps the value it got when locked, which records its
    // place in the piece's matrix, not in the field.
    EXPECT_EQ(player.board[18][0], engine.pieceCell(before, 0, 0));
}

// ---------------------------------------------------------------------------
// Garbage
// ---------------------------------------------------------------------------

TEST_F(EngineTest, GarbagePushesTheFieldUpWithOneHolePerRow) {
    setRow(player, 0, "1.........");  // lost over the top
    setRow(player, 1, "2.........");  // lost over the top
    setRow(player, 2, "3.........");
    setRow(player, 19, "4444......");
    player.board[19][0] = 0x03020104;  // every byte moves along

    const std::int32_t moved = player.board[19][0];
    testutil::ReferenceRandom reference(12345);
    engine.addGarbage(player, 2);
    EXPECT_EQ(rowText(player, 0), "3.........");
    EXPECT_EQ(rowText(player, 17), "4444......");
    EXPECT_EQ(player.board[17][0], moved);
    // The upper new row gets the first draw, the lower one the second.
    for (int row : {18, 19}) {
        const int hole = reference.hole();
        std::string expected(stapix::COLUMNS, '#');
        expected[hole] = '.';
        EXPECT_EQ(rowText(player, row), expected) << "row " << row;
        for (int c = 0; c < stapix::COLUMNS; ++c)
            EXPECT_EQ(player.board[row][c], c == hole ? 0 : stapix::GARBAGE);
    }
}

struct LiftCase {
    const char* name;
    int y;
    bool overlaps;
    int rows;
    int expectedY;
};

const LiftCase LIFT_CASES[] = {
    {"overlapping piece rises by the rows", 15, true, 2, 13},
    {"rise stops at row 0", 1, true, 2, 0},
    {"piece not overlapping stays", 5, false, 2, 5},
    {"no rows: overlapping piece stays", 17, true, 0, 17},
    {"negative rows: overlapping piece stays", 10, true, -3, 10},
};

TEST_F(EngineTest, GarbageLiftsAnOverlappingPieceOnce) {
    for (const LiftCase& c : LIFT_CASES) {
        SCOPED_TRACE(c.name);
        stapix::Player p;
        place(p, 4, 0, 4, c.y);  // O: rows y, y+1, columns 4, 5
        if (c.overlaps) {
            // Blocks the garbage will push into the piece, or already under it.
            const int under = c.rows > 0 ? c.y + 1 + c.rows : c.y + 1;
            setRow(p, under, "....##....");
        }
        engine.addGarbage(p, c.rows);
        EXPECT_EQ(p.y, c.expectedY);
    }
}

TEST_F(EngineTest, GarbageLeavesAPositionWithoutActivePiece) {
    place(player, 4, 0, 4, 18);
    engine.lock(player);
    engine.addGarbage(player, 3);
    // The garbage now fills the place where the O was locked, but with piece 0 nothing is lifted;
    // its blocks moved up with the field to rows 15 and 16.
    EXPECT_EQ(player.y, 18);
    EXPECT_EQ(rowText(player, 15), "....44....");
}

// ---------------------------------------------------------------------------

}  // namespace
