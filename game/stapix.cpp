// Index of this file
// - Tables: SHAPES, BOUNDS, kicks
// - Shapes: baseShape, baseBounds, rotateClockwise, rotateCounterClockwise
// - Engine: randomizer (randomPieceId, uniform)
// - Engine: the piece (collide, move, rotate, ghostY, stepDown, hardDropPosition)
// - Engine: the field (pieceCell, lock, addGarbage)
// - Engine: the game (spawn, hold, reset)
#include "game/stapix.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace stapix {

//-----------------------------------------------------------------------------
// Tables
//-----------------------------------------------------------------------------
namespace {

// Index 0 is the empty shape: the fallback for every id outside 1..7.
constexpr std::array<Shape, PIECE_COUNT + 1> SHAPES = {
    Shape{},
    makeShape({{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}),  // I
    makeShape({{2, 0, 0}, {2, 2, 2}, {0, 0, 0}}),                         // J
    makeShape({{0, 0, 3}, {3, 3, 3}, {0, 0, 0}}),                         // L
    makeShape({{4, 4}, {4, 4}}),                                          // O
    makeShape({{0, 5, 5}, {5, 5, 0}, {0, 0, 0}}),                         // S
    makeShape({{0, 6, 0}, {6, 6, 6}, {0, 0, 0}}),                         // T
    makeShape({{7, 7, 0}, {0, 7, 7}, {0, 0, 0}}),                         // Z
};

// The part of a shape's matrix that may be read: size clamped to 0..4, so a
// hand-made or mirrored shape with a bad size never reads past the array.
constexpr int matrixSize(const Shape& shape) {
    return std::clamp(shape.size, 0, MAX_SHAPE);
}

// An empty shape keeps the default bounds (1 by 1 at the origin).
constexpr Bounds boundsOf(const Shape& shape) {
    Bounds b;
    bool any = false;
    const int n = matrixSize(shape);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (!shape.cells[r][c]) continue;
            if (!any) b = {r, r, c, c, 1, 1};
            any = true;
            b.minRow = std::min(b.minRow, r);
            b.maxRow = std::max(b.maxRow, r);
            b.minCol = std::min(b.minCol, c);
            b.maxCol = std::max(b.maxCol, c);
        }
    }
    b.height = b.maxRow - b.minRow + 1;
    b.width = b.maxCol - b.minCol + 1;
    return b;
}

constexpr std::array<Bounds, PIECE_COUNT + 1> boundsTable() {
    std::array<Bounds, PIECE_COUNT + 1> table{};
    for (int id = 0; id <= PIECE_COUNT; ++id) table[id] = boundsOf(SHAPES[id]);
    return table;
}

constexpr std::array<Bounds, PIECE_COUNT + 1> BOUNDS = boundsTable();

bool validId(int id) { return id >= 1 && id <= PIECE_COUNT; }

struct Kick {
    int dx, dy;  // dy -1: one row up
};

}  // namespace

//-----------------------------------------------------------------------------
// Shapes
//-----------------------------------------------------------------------------
const Shape& baseShape(int id) { return SHAPES[validId(id) ? id : 0]; }

const Bounds& baseBounds(int id) { return BOUNDS[validId(id) ? id : 0]; }

Shape rotateClockwise(const Shape& shape) {
    Shape turned;
    turned.size = shape.size;
    const int n = matrixSize(shape);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) turned.cells[r][c] = shape.cells[n - 1 - c][r];
    return turned;
}

Shape rotateCounterClockwise(const Shape& shape) {
    Shape turned;
    turned.size = shape.size;
    const int n = matrixSize(shape);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) turned.cells[r][c] = shape.cells[c][n - 1 - r];
    return turned;
}

//-----------------------------------------------------------------------------
// Engine: randomizer
//-----------------------------------------------------------------------------
// The platform's random device may be missing; a game without a random seed
// is still a game, so fall back to the clock instead of failing.
std::uint32_t randomSeed() {
    try {
        std::random_device device;
        return device();
    } catch (...) {
        return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

Engine::Engine() : random(randomSeed()) {}

Engine::Engine(std::uint32_t seed) : random(seed) {}

// Multiply-and-reject: the high half of output * range is uniform once the
// few low halves below 2^32 mod range are rejected. Same draws as the
// standard library's uniform integer distribution.
std::uint32_t Engine::uniform(std::uint32_t range) {
    std::uint64_t product = std::uint64_t(random()) * range;
    auto low = static_cast<std::uint32_t>(product);
    if (low < range) {  // the threshold is below range, so only then can we reject
        const std::uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            product = std::uint64_t(random()) * range;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

int Engine::randomPieceId() { return 1 + static_cast<int>(uniform(PIECE_COUNT)); }

//-----------------------------------------------------------------------------
// Engine: the piece
//-----------------------------------------------------------------------------
bool Engine::collide(const Player& player, const Shape& shape, int x, int y) const {
    const int n = matrixSize(shape);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (!shape.cells[r][c]) continue;
            const int row = y + r, column = x + c;
            if (column < 0 || column >= COLUMNS) return true;  // walls reach above the field
            if (row < 0) continue;
            if (row >= ROWS) return true;
            if (cellOccupied(player.board[row][column])) return true;
        }
    }
    return false;
}

bool Engine::move(Player& player, int dx) {
    if (collide(player, player.shape, player.x + dx, player.y)) return false;
    player.x += dx;
    return true;
}

void Engine::rotate(Player& player, bool clockwise) {
    static constexpr Kick kicks[] = {{0, 0}, {-1, 0}, {1, 0}, {-2, 0}, {2, 0}, {0, -1}};
    const Shape candidate = clockwise ? rotateClockwise(player.shape)
                                      : rotateCounterClockwise(player.shape);
    for (const Kick& kick : kicks) {
        if (collide(player, candidate, player.x + kick.dx, player.y + kick.dy)) continue;
        player.shape = candidate;
        player.x += kick.dx;
        player.y += kick.dy;
        player.rotation = (player.rotation + (clockwise ? 1 : 3)) & 3;
        return;
    }
}

// A shape with a filled cell collides at row ROWS at the latest; passing it
// means the shape is empty, which then stays where it is.
int Engine::ghostY(const Player& player) const {
    for (int candidate = player.y + 1; candidate <= ROWS; ++candidate)
        if (collide(player, player.shape, player.x, candidate)) return candidate - 1;
    return player.y;
}

bool Engine::stepDown(Player& player) {
    player.fallTimer = 0;
    if (collide(player, player.shape, player.x, player.y + 1)) return true;
    ++player.y;
    return false;
}

void Engine::hardDropPosition(Player& player) { player.y = ghostY(player); }

//-----------------------------------------------------------------------------
// Engine: the field
//-----------------------------------------------------------------------------
int Engine::pieceCell(const Player& player, int row, int col) const {
    const int n = player.shape.size;
    int baseRow = row, baseCol = col;  // the position in the unrotated matrix
    switch (player.rotation & 3) {
        case 1: baseRow = n - 1 - col; baseCol = row; break;
        case 2: baseRow = n - 1 - row; baseCol = n - 1 - col; break;
        case 3: baseRow = col; baseCol = n - 1 - row; break;
        default: break;
    }
    const Bounds& b = baseBounds(player.piece);
    const std::uint32_t value = (std::uint32_t(player.piece) & 0xFF)
                              | (std::uint32_t(player.rotation) & 0xFF) << 8
                              | (std::uint32_t(baseCol - b.minCol) & 0xFF) << 16
                              | (std::uint32_t(baseRow - b.minRow) & 0xFF) << 24;
    return static_cast<int>(value);
}

namespace {

bool rowFull(const std::int32_t (&row)[COLUMNS]) {
    return std::all_of(std::begin(row), std::end(row), cellOccupied);
}

// Keeps the rows that are not full, in order, at the bottom and empties the
// rows freed above them: every row moves down by the number of full rows
// below it.
int clearFullRows(Player& player) {
    int target = ROWS - 1;
    for (int row = ROWS - 1; row >= 0; --row) {
        if (rowFull(player.board[row])) continue;
        if (target != row) std::memcpy(player.board[target], player.board[row], sizeof player.board[row]);
        --target;
    }
    const int cleared = target + 1;
    std::memset(player.board, 0, sizeof player.board[0] * cleared);
    return cleared;
}

}  // namespace

// Cells above the field are lost and end the game. Cells outside the field's
// columns or below it cannot come from the engine's own moves; they are
// skipped so that a hand-set position never writes outside the board.
int Engine::lock(Player& player) {
    if (player.piece == 0) return 0;  // nothing active to lock
    const int n = matrixSize(player.shape);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (!player.shape.cells[r][c]) continue;
            const int row = player.y + r, column = player.x + c;
            if (row < 0) {
                player.toppedOut = true;
                continue;
            }
            if (row >= ROWS || column < 0 || column >= COLUMNS) continue;
            player.board[row][column] = pieceCell(player, r, c);
        }
    }
    const int cleared = clearFullRows(player);
    player.piece = 0;
    return cleared;
}

void Engine::addGarbage(Player& player, int rows) {
    for (int i = 0; i < rows; ++i) {
        std::memmove(player.board[0], player.board[1], sizeof player.board[0] * (ROWS - 1));
        std::int32_t (&bottom)[COLUMNS] = player.board[ROWS - 1];
        std::fill(std::begin(bottom), std::end(bottom), GARBAGE);
        bottom[uniform(COLUMNS)] = 0;
    }
    // A negative count inserts nothing and must not push the piece down either.
    const int lift = std::max(rows, 0);
    if (player.piece != 0 && collide(player, player.shape, player.x, player.y))
        player.y = std::max(0, player.y - lift);
}

//-----------------------------------------------------------------------------
// Engine: the game
//-----------------------------------------------------------------------------
void Engine::spawn(Player& player, int id) {
    if (id != 0) {
        player.piece = id;
    } else {
        player.piece = player.next;
        player.next = randomPieceId();
    }
    player.canHold = true;
    player.rotation = 0;
    player.y = 0;
    player.fallTimer = 0;
    player.shape = baseShape(player.piece);
    player.x = (COLUMNS - player.shape.size) / 2;
    if (collide(player, player.shape, player.x, player.y)) player.toppedOut = true;
}

void Engine::hold(Player& player) {
    if (!player.canHold || player.piece == 0) return;
    const int held = player.hold;
    player.hold = player.piece;
    spawn(player, held);
    player.canHold = false;
}

void Engine::reset(Player& player) {
    std::memset(player.board, 0, sizeof player.board);
    player.hold = 0;
    player.canHold = true;
    player.toppedOut = false;
    player.fallTimer = 0;
    player.next = randomPieceId();
    spawn(player, 0);
}

}  // namespace stapix
