// The rules of the falling-block game for one player's field: the seven
// pieces and their rotation, movement, gravity, locking with row clearing,
// garbage rows and the randomizer. Knows nothing of time, input, score or
// drawing (the match core in game/match.h adds time, actions and points);
// never allocates. The server links it unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>

namespace stapix {

constexpr int COLUMNS = 10;
constexpr int ROWS = 20;
constexpr int PIECE_COUNT = 7;   // ids 1..7
constexpr int GARBAGE = 8;       // cell id of a garbage block
constexpr int MAX_SHAPE = 4;     // largest matrix a piece rotates in

// The n-by-n matrix a piece rotates in; only the top-left size x size part is used.
struct Shape {
    int size = 0;
    std::uint8_t cells[MAX_SHAPE][MAX_SHAPE] = {};

    friend bool operator==(const Shape&, const Shape&) = default;
};

// Where the filled cells of a piece's unrotated matrix lie.
struct Bounds {
    int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    int height = 1, width = 1;
};

// One player's game. Plain value, copied freely (the online mirror does).
// Invariant: shape == baseShape(piece) turned clockwise `rotation` times.
struct Player {
    int id = 1;
    std::int32_t board[ROWS][COLUMNS] = {};  // cell values, see cellPiece() and friends
    Shape shape;
    int piece = 0;       // 0: no active piece
    int rotation = 0;    // clockwise quarter turns, 0..3
    int next = 1;
    int x = 0, y = 0;    // field column and row of the matrix's top-left cell
    int hold = 0;        // 0: hold slot empty
    bool canHold = true;
    double fallTimer = 0;  // ms towards the next gravity step
    bool toppedOut = false;
};

// Cell value bytes: 0 piece id, 1 rotation at locking, 2 column and 3 row of
// the cell inside the unrotated matrix (relative to the piece's bounds).
// A cell is occupied exactly when its piece byte is non-zero.
inline int cellPiece(std::int32_t cell) { return cell & 0xFF; }
inline int cellRotation(std::int32_t cell) { return (cell >> 8) & 0xFF; }
inline int cellColumn(std::int32_t cell) { return (cell >> 16) & 0xFF; }
inline int cellRow(std::int32_t cell) { return (static_cast<std::uint32_t>(cell) >> 24) & 0xFF; }
inline bool cellOccupied(std::int32_t cell) { return cellPiece(cell) != 0; }

// A shape from its rows, top to bottom: the number of rows becomes `size`,
// every value is stored as it is (the piece id for a filled cell, 0 for empty).
// Rows and values past the fourth are ignored.
constexpr Shape makeShape(std::initializer_list<std::initializer_list<int>> rows) {
    Shape shape;
    shape.size = rows.size() < MAX_SHAPE ? static_cast<int>(rows.size()) : MAX_SHAPE;
    int r = 0;
    for (const auto& row : rows) {
        if (r == MAX_SHAPE) break;
        int c = 0;
        for (int value : row) {
            if (c == MAX_SHAPE) break;
            shape.cells[r][c++] = static_cast<std::uint8_t>(value);
        }
        ++r;
    }
    return shape;
}

const Shape& baseShape(int id);    // ids outside 1..7: the empty shape
const Bounds& baseBounds(int id);  // ids outside 1..7: the bounds of the empty shape
Shape rotateClockwise(const Shape& shape);
Shape rotateCounterClockwise(const Shape& shape);

// A seed from the platform's random device (the clock when there is none).
std::uint32_t randomSeed();

// The rules for one or two players. Holds the only random generator, so both
// players of a versus game draw their pieces and garbage holes from one stream.
class Engine {
public:
    Engine();                             // seeded from the platform's random device
    explicit Engine(std::uint32_t seed);  // repeatable games for tests and benchmarks

    bool collide(const Player& player, const Shape& shape, int x, int y) const;
    bool move(Player& player, int dx);
    void rotate(Player& player, bool clockwise);
    int ghostY(const Player& player) const;
    bool stepDown(Player& player);           // true: blocked, nothing moved
    void hardDropPosition(Player& player);   // moves to ghostY, does not lock
    int pieceCell(const Player& player, int row, int col) const;
    int lock(Player& player);                // returns the number of cleared rows
    void addGarbage(Player& player, int rows);
    int randomPieceId();
    void spawn(Player& player, int id);      // id 0: the queued next piece
    void hold(Player& player);
    void reset(Player& player);

private:
    std::uint32_t uniform(std::uint32_t range);  // unbiased 0..range-1
    std::mt19937 random;
};

}  // namespace stapix
