// Both boards of a room as a reader of its S lines sees them, to check that a
// watcher's boards are the players' after every line (watching tests).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "proto/protocol.h"

namespace servertest {

struct Mirror {
    proto::Message seats[2];

    void apply(const std::string& line) {
        proto::Message m;
        ASSERT_TRUE(proto::parse(line, m)) << line;
        proto::Message& seat = seats[m.slot - 1];
        if (!m.hasBoard) std::memcpy(m.board, seat.board, sizeof m.board);
        seat = m;
    }

    bool operator==(const Mirror& other) const {
        for (int i = 0; i < 2; ++i) {
            const proto::Message &a = seats[i], &b = other.seats[i];
            if (a.piece != b.piece || a.rotation != b.rotation || a.x != b.x || a.y != b.y || a.next != b.next ||
                a.hold != b.hold || a.flag != b.flag || std::memcmp(a.board, b.board, sizeof a.board) != 0)
                return false;
        }
        return true;
    }
};

// The S lines among `lines`, from `from` on.
inline std::vector<std::string> stateLines(const std::vector<std::string>& lines, std::size_t from = 0) {
    std::vector<std::string> result;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind("S ", 0) == 0) result.push_back(lines[i]);
    return result;
}

// Checks a watcher's S lines from its WATCHING on against a player's
// (`played`): after its `snapshot` first lines (the whole boards of a running
// match) it gets the players' lines, and its boards are theirs after each.
inline void expectBoardsFollow(const std::vector<std::string>& played, const std::vector<std::string>& watcherLines,
                               const std::string& watching, std::size_t snapshot) {
    const auto start = std::find(watcherLines.begin(), watcherLines.end(), watching);
    ASSERT_NE(start, watcherLines.end()) << "no " << watching;
    const std::vector<std::string> seen = stateLines(watcherLines, static_cast<std::size_t>(start - watcherLines.begin()));
    ASSERT_GE(seen.size(), snapshot + 5);
    ASSERT_LE(seen.size() - snapshot, played.size());
    const std::size_t first = played.size() - (seen.size() - snapshot);
    Mirror player, audience;
    for (std::size_t i = 0; i < first; ++i) player.apply(played[i]);
    for (std::size_t i = 0; i < snapshot; ++i) audience.apply(seen[i]);
    ASSERT_TRUE(player == audience) << "the whole boards differ from the players'";
    for (std::size_t i = snapshot; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], played[first + i - snapshot]);
        player.apply(played[first + i - snapshot]);
        audience.apply(seen[i]);
        ASSERT_TRUE(player == audience) << "after " << seen[i];
    }
}

}  // namespace servertest
