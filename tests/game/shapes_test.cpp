// The piece tables, the rotation of matrices and the cell encoding of locked
// blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_util.h"
#include "game/stapix.h"

namespace {

using stapix::Bounds;
using stapix::Shape;

// Turns the used size-by-size corner of a shape into rows of text, so that a failed comparison
// prints a readable picture. Any nonzero value becomes '#', so the ids stored in the cells need a
// check of their own.
std::vector<std::string> picture(const Shape& shape) {
    std::vector<std::string> rows;
    for (int r = 0; r < shape.size; ++r) {
        std::string row;
        for (int c = 0; c < shape.size; ++c) row += shape.cells[r][c] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct PieceCase {
    int id;
    std::vector<std::string> rows;
    Bounds bounds;
};

// The bounds read minRow, maxRow, minCol, maxCol, height, width, with both ends inclusive. For
// piece 1 the only filled row is 1 and the columns run from 0 to 3, which gives height 1-1+1 = 1
// and width 3-0+1 = 4.
const PieceCase PIECES[] = {
    {1, {"....", "####", "....", "...."}, {1, 1, 0, 3, 1, 4}},
    {2, {"#..", "###", "..."}, {0, 1, 0, 2, 2, 3}},
    {3, {"..#", "###", "..."}, {0, 1, 0, 2, 2, 3}},
    {4, {"##", "##"}, {0, 1, 0, 1, 2, 2}},
    {5, {".##", "##.", "..."}, {0, 1, 0, 2, 2, 3}},
    {6, {".#.", "###", "..."}, {0, 1, 0, 2, 2, 3}},
    {7, {"##.", ".##", "..."}, {0, 1, 0, 2, 2, 3}},
};

void expectBounds(const Bounds& actual, const Bounds& expected) {
    EXPECT_EQ(actual.minRow, expected.minRow);
    EXPECT_EQ(actual.maxRow, expected.maxRow);
    EXPECT_EQ(actual.minCol, expected.minCol);
    EXPECT_EQ(actual.maxCol, expected.maxCol);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.width, expected.width);
}

TEST(Shapes, EachPieceHasItsMatrixIdAndBounds) {
    for (const PieceCase& piece : PIECES) {
        SCOPED_TRACE("piece " + std::to_string(piece.id));
        const Shape& shape = stapix::baseShape(piece.id);
        EXPECT_EQ(shape.size, static_cast<int>(piece.rows.size()));
        EXPECT_EQ(picture(shape), piece.rows);
        // The scan covers the whole MAX_SHAPE square and not just shape.size, because picture()
        // would miss a stray value outside the used corner, such as column 3 of the 2x2 piece 4.
        for (int r = 0; r < stapix::MAX_SHAPE; ++r)
            for (int c = 0; c < stapix::MAX_SHAPE; ++c)
                EXPECT_TRUE(shape.cells[r][c] == 0 || shape.cells[r][c] == piece.id);
        expectBounds(stapix::baseBounds(piece.id), piece.bounds);
    }
}

TEST(Shapes, IdsOutsideThePiecesGiveTheEmptyShape) {
    // The ids 0 and 8 sit directly beside the valid range 1 to 7, where an off-by-one in the range
    // check would show.
    for (int id : {0, -1, 8, 9, 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(stapix::baseShape(id), Shape{});
        // The empty shape still has height and width 1, the result of 0-0+1 with all four limits
        // at 0.
        expectBounds(stapix::baseBounds(id), {0, 0, 0, 0, 1, 1});
    }
}

TEST(Shapes, MakeShapeTakesSizeFromRowsAndStoresValues) {
    const Shape shape = stapix::makeShape({{0, 6, 0}, {6, 6, 6}, {0, 0, 0}});
    // Shape equality also compares the stored values, so this checks the id 6 in the cells and not
    // only the outline.
    EXPECT_EQ(shape, stapix::baseShape(6));
    // Five rows with five values in the first: the size is cut to 4 and the value 5 has no column
    // left, while 4 keeps its place in column 3.
    const Shape tooBig = stapix::makeShape({{1, 2, 3, 4, 5}, {1}, {1}, {1}, {1}});
    EXPECT_EQ(tooBig.size, 4);
    EXPECT_EQ(tooBig.cells[0][3], 4);
}

// A matrix with distinct values shows where each cell goes.
TEST(Rotation, ClockwiseAndCounterClockwiseFollowTheQuarterTurn) {
    const Shape numbered = stapix::makeShape({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // The left column read upwards becomes the top row: a value at (r, c) moves to (c, 2-r), so 7
    // goes from (2, 0) to (0, 0). The other direction moves it to (2-c, r), so 3 goes from (0, 2)
    // to (0, 0).
    EXPECT_EQ(stapix::rotateClockwise(numbered), stapix::makeShape({{7, 4, 1}, {8, 5, 2}, {9, 6, 3}}));
    EXPECT_EQ(stapix::rotateCounterClockwise(numbered), stapix::makeShape({{3, 6, 9}, {2, 5, 8}, {1, 4, 7}}));
    EXPECT_EQ(stapix::rotateClockwise(Shape{}), Shape{});
}

TEST(Rotation, TurnsAreInverseAndFourMakeACircle) {
    for (int id = 1; id <= stapix::PIECE_COUNT; ++id) {
        SCOPED_TRACE(id);
        const Shape& base = stapix::baseShape(id);
        EXPECT_EQ(stapix::rotateCounterClockwise(stapix::rotateClockwise(base)), base);
        EXPECT_EQ(stapix::rotateClockwise(stapix::rotateCounterClockwise(base)), base);
        EXPECT_EQ(testutil::rotatedShape(id, 4), base);
        // Three clockwise quarter turns must equal one counterclockwise turn, which ties the
        // helper's turn count to both rotation functions.
        EXPECT_EQ(testutil::rotatedShape(id, 3), stapix::rotateCounterClockwise(base));
    }
}

TEST(Rotation, VerticalIStandsInMatrixColumnTwo) {
    // The bar lies in row 1 of a 4x4 matrix, so a clockwise turn sends (1, c) to (c, 4-1-1), which
    // is column 2. Three turns send it to (3-c, 1), hence column 1 below.
    EXPECT_EQ(picture(testutil::rotatedShape(1, 1)), (std::vector<std::string>{"..#.", "..#.", "..#.", "..#."}));
    EXPECT_EQ(picture(testutil::rotatedShape(1, 3)), (std::vector<std::string>{".#..", ".#..", ".#..", ".#.."}));
}

TEST(PieceCell, OAfterOneClockwiseTurnStoresRotationAndBasePosition) {
    stapix::Engine engine(1);
    stapix::Player player;
    testutil::place(player, 4, 1, 4, 0);
    // (row, col) of the turned matrix -> (n-1-col, row) of the unrotated one.
    struct Case { int row, col, baseRow, baseCol; };
    // With n = 2 the turned cell (0, 0) comes from (2-1-0, 0) = (1, 0). The four cases together
    // cover the whole 2x2 matrix.
    for (const Case& c : {Case{0, 0, 1, 0}, Case{0, 1, 0, 0}, Case{1, 0, 1, 1}, Case{1, 1, 0, 1}}) {
        const int cell = engine.pieceCell(player, c.row, c.col);
        EXPECT_EQ(stapix::cellPiece(cell), 4);
        EXPECT_EQ(stapix::cellRotation(cell), 1);
        EXPECT_EQ(stapix::cellColumn(cell), c.baseCol);
        EXPECT_EQ(stapix::cellRow(cell), c.baseRow);
        // Comparing the whole integer pins the layout: piece in the lowest byte, then rotation,
        // column and row. The first case gives 4 + 256 + 0 + 16777216 = 16777476.
        EXPECT_EQ(cell, 4 | 1 << 8 | c.baseCol << 16 | c.baseRow << 24);
    }
}

// Every filled cell of every turned piece points back at a distinct filled
// cell of the unrotated matrix, counted from the piece's bounds.
TEST(PieceCell, EveryTurnedCellMapsToItsOwnBaseCell) {
    stapix::Engine engine(1);
    for (int id = 1; id <= stapix::PIECE_COUNT; ++id) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            SCOPED_TRACE("piece " + std::to_string(id) + " rotation " + std::to_string(rotation));
            stapix::Player player;
            testutil::place(player, id, rotation, 3, 5);
            const Shape& base = stapix::baseShape(id);
            const Bounds& bounds = stapix::baseBounds(id);
            bool seen[4][4] = {};
            int filled = 0;
            for (int r = 0; r < player.shape.size; ++r) {
                for (int c = 0; c < player.shape.size; ++c) {
                    if (!player.shape.cells[r][c]) continue;
                    const int cell = engine.pieceCell(player, r, c);
                    EXPECT_EQ(stapix::cellPiece(cell), id);
                    EXPECT_EQ(stapix::cellRotation(cell), rotation);
                    // Encoded positions count from the first filled row and column, so the bounds
                    // are added back to index the matrix. For piece 1 a stored row of 0 means
                    // matrix row 1.
                    const int baseRow = stapix::cellRow(cell) + bounds.minRow;
                    const int baseCol = stapix::cellColumn(cell) + bounds.minCol;
                    // These two must be ASSERT, which leaves the test at once: a wrapped byte such
                    // as 255 would otherwise index outside base.cells and seen in the lines below.
                    ASSERT_LT(baseRow, base.size);
                    ASSERT_LT(baseCol, base.size);
                    EXPECT_NE(base.cells[baseRow][baseCol], 0);
                    EXPECT_FALSE(seen[baseRow][baseCol]);
                    seen[baseRow][baseCol] = true;
                    ++filled;
                }
            }
            // Four hits with no repeat in seen mean that each of the four filled base cells was
            // reached exactly once.
            EXPECT_EQ(filled, 4);
        }
    }
}

TEST(PieceCell, BytesWrapModulo256) {
    stapix::Engine engine(1);
    stapix::Player player;
    testutil::place(player, 1, 0, 0, 0);
    // Row 0 of the I matrix lies above its bounds: -1 becomes 255.
    const int cell = engine.pieceCell(player, 0, 2);
    EXPECT_EQ(stapix::cellRow(cell), 255);
    // The wrapped row stays within its own byte, so the column (2-0) and the piece id still read
    // correctly.
    EXPECT_EQ(stapix::cellColumn(cell), 2);
    EXPECT_EQ(stapix::cellPiece(cell), 1);
}

TEST(Player, DefaultsToPlayerOneWithEmptyFieldAndFreeHold) {
    const stapix::Player player;
    EXPECT_EQ(player.id, 1);
    EXPECT_EQ(player.next, 1);
    EXPECT_TRUE(player.canHold);
    // Piece 0 is no valid id; baseShape(0) gives the same empty shape that is expected of
    // player.shape below.
    EXPECT_EQ(player.piece, 0);
    EXPECT_EQ(player.rotation, 0);
    EXPECT_EQ(player.hold, 0);
    EXPECT_EQ(player.x, 0);
    EXPECT_EQ(player.y, 0);
    EXPECT_EQ(player.fallTimer, 0.0);
    EXPECT_FALSE(player.toppedOut);
    EXPECT_EQ(player.shape, Shape{});
    for (int r = 0; r < stapix::ROWS; ++r) EXPECT_EQ(testutil::rowText(player, r), "..........");
}

}  // namespace
