// Fixtures for the engine tests: fields drawn as rows of text and a
// reference randomizer that replays the engine's stream.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "game/stapix.h"

namespace testutil {

// '#' writes a garbage block, '.' an empty cell, a digit 1..7 that piece id.
inline void setRow(stapix::Player& player, int row, const std::string& pattern) {
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        const char ch = c < static_cast<int>(pattern.size()) ? pattern[c] : '.';
        player.board[row][c] = ch == '#' ? stapix::GARBAGE : ch == '.' ? 0 : ch - '0';
    }
}

// The piece byte of each cell: '.' empty, '#' garbage, else the piece id.
inline std::string rowText(const stapix::Player& player, int row) {
    std::string text;
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        const int id = stapix::cellPiece(player.board[row][c]);
        text += id == 0 ? '.' : id == stapix::GARBAGE ? '#' : static_cast<char>('0' + id);
    }
    return text;
}

inline void fillAll(stapix::Player& player) {
    for (int r = 0; r < stapix::ROWS; ++r) setRow(player, r, "##########");
}

inline stapix::Shape rotatedShape(int id, int turns) {
    stapix::Shape shape = stapix::baseShape(id);
    for (int i = 0; i < turns; ++i) shape = stapix::rotateClockwise(shape);
    return shape;
}

// Puts piece `id` as the active piece at (x, y) in the given rotation.
inline void place(stapix::Player& player, int id, int rotation, int x, int y) {
    player.piece = id;
    player.rotation = rotation;
    player.shape = rotatedShape(id, rotation);
    player.x = x;
    player.y = y;
}

// The engine's draws, written out independently: Lemire's multiply-and-reject
// on a Mersenne Twister with the same seed.
struct ReferenceRandom {
    explicit ReferenceRandom(std::uint32_t seed) : generator(seed) {}
    std::uint32_t uniform(std::uint32_t range) {
        const std::uint32_t threshold = static_cast<std::uint32_t>((std::uint64_t(1) << 32) % range);
        for (;;) {
            const std::uint64_t product = std::uint64_t(generator()) * range;
            if (static_cast<std::uint32_t>(product) >= threshold) return static_cast<std::uint32_t>(product >> 32);
        }
    }
    int pieceId() { return 1 + static_cast<int>(uniform(7)); }
    int hole() { return static_cast<int>(uniform(10)); }
    std::mt19937 generator;
};

}  // namespace testutil
