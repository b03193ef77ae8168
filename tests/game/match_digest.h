// A digest of what a frame shows of a match (fields, pieces, score, phase),
// for tests that compare two ways of playing the same match frame by frame.
#pragma once

#include <cstdint>

#include "game/match.h"

namespace matchtest {

// FNV-1a, the same in every build.
struct Digest {
    std::uint64_t value = 1469598103934665603ull;
    void add(std::int64_t number) {
        for (int byte = 0; byte < 8; ++byte) {
            value ^= static_cast<std::uint64_t>(number >> (8 * byte)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
    void add(const stapix::Match& match) {
        add(match.score);
        add(static_cast<int>(match.phase));
        for (int seat = 0; seat < match.seats; ++seat) {
            const stapix::Player& p = match.players[seat];
            for (const auto& row : p.board)
                for (std::int32_t cell : row) add(cell);
            add(p.piece * 1000 + p.rotation * 100 + p.x * 10 + p.y);
            add(p.hold * 10 + p.next);
        }
    }
};

inline std::uint64_t frameDigest(const stapix::Match& match) {
    Digest digest;
    digest.add(match);
    return digest.value;
}

}  // namespace matchtest
