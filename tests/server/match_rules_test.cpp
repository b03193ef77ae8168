// The server's match runs the local versus game's rules through the match
// core: its countdown, soft drop locking a resting piece, garbage by the
// versus table, a top-out ending the match; on top, which seats and boards
// the room must send again, and that inputs outside the actions change nothing.

#include <gtest/gtest.h>

#include "server/match.h"
#include "tests/game/board_util.h"

namespace server {
namespace {

class MatchRules : public ::testing::Test {
protected:
    void SetUp() override {
        startMatch(match, 1234);
        advance(match, stapix::ONLINE_COUNTDOWN_MS);
        clear();
    }
    void clear() {
        for (int i = 0; i < 2; ++i) match.changed[i] = match.boardChanged[i] = false;
    }
    // Fills `rows` bottom rows of seat 1 except column 9, and puts a vertical I piece over column 9.
    void prepareClear(int rows) {
        stapix::Player& p = match.core.players[0];
        for (int r = stapix::ROWS - rows; r < stapix::ROWS; ++r)
            for (int c = 0; c < stapix::COLUMNS - 1; ++c) p.board[r][c] = stapix::GARBAGE;
        match.core.engine.spawn(p, 1);
        match.core.engine.rotate(p, true);
        while (match.core.engine.move(p, 1)) {}
    }
    int garbageRows(int seatIndex) {
        int rows = 0;
        for (auto& row : match.core.players[seatIndex].board)
            rows += stapix::cellPiece(row[0]) == stapix::GARBAGE || stapix::cellPiece(row[1]) == stapix::GARBAGE;
        return rows;
    }
    Match match;
};

TEST_F(MatchRules, StartGivesBothSeatsPiecesFromOneStreamAndCountsDown) {
    Match fresh;
    startMatch(fresh, 1234);
    testutil::ReferenceRandom reference(1234);
    EXPECT_EQ(fresh.core.players[0].piece, reference.pieceId());
    EXPECT_EQ(fresh.core.players[0].next, reference.pieceId());
    EXPECT_EQ(fresh.core.players[1].piece, reference.pieceId());
    EXPECT_EQ(fresh.core.players[1].next, reference.pieceId());
    EXPECT_EQ(fresh.core.players[0].id, 1);
    EXPECT_EQ(fresh.core.players[1].id, 2);
    EXPECT_TRUE(fresh.boardChanged[0] && fresh.boardChanged[1]);
    EXPECT_FALSE(playing(fresh));
    EXPECT_EQ(msUntilDue(fresh), 3000);
    applyInput(fresh, 1, 1, 0);  // no play during the countdown
    EXPECT_EQ(fresh.lastSeq[0], 0u);
    advance(fresh, 2999);
    EXPECT_FALSE(playing(fresh));
    advance(fresh, 1);
    EXPECT_TRUE(playing(fresh));
    EXPECT_EQ(loser(fresh), 0);
}

TEST_F(MatchRules, SoftDropOnARestingPieceLocksIt) {
    stapix::Player& p = match.core.players[0];
    match.core.engine.hardDropPosition(p);
    applyInput(match, 1, 5, 2);  // Down
    EXPECT_TRUE(match.boardChanged[0]);
    EXPECT_EQ(match.lastSeq[0], 5u);
    EXPECT_EQ(p.y, 0);  // the next piece stands at the top
}

TEST_F(MatchRules, GarbageFollowsTheVersusTable) {
    const int sent[] = {0, 0, 1, 2, 4};
    for (int lines = 1; lines <= 4; ++lines) {
        SetUp();
        prepareClear(lines);
        applyInput(match, 1, 1, 3);  // Drop
        EXPECT_EQ(garbageRows(1), sent[lines]) << lines << " lines";
        EXPECT_EQ(match.boardChanged[1], sent[lines] > 0);
        EXPECT_EQ(garbageRows(0), 0);  // the sender's own field loses its rows
    }
}

TEST_F(MatchRules, GravityStepsAfterTheDropInterval) {
    const int y = match.core.players[1].y;
    advance(match, 800);
    EXPECT_EQ(match.core.players[1].y, y);
    EXPECT_EQ(msUntilDue(match), 1);
    advance(match, 1);
    EXPECT_EQ(match.core.players[1].y, y + 1);
    EXPECT_TRUE(match.changed[1]);
    EXPECT_FALSE(match.boardChanged[1]);
}

TEST_F(MatchRules, DroppingEveryPieceTopsOutAndEndsTheMatch) {
    for (int i = 0; i < 200 && !loser(match); ++i) applyInput(match, 2, i + 1, 3);
    EXPECT_EQ(loser(match), 2);
    const stapix::Player before = match.core.players[0];
    applyInput(match, 1, 1, 0);  // after the end nothing moves
    EXPECT_EQ(match.core.players[0].x, before.x);
}

TEST_F(MatchRules, ValuesOutsideTheActionsAreIgnored) {
    const stapix::Player before = match.core.players[0];
    for (std::int64_t action : {-1LL, 7LL, 1000LL}) applyInput(match, 1, 9, action);
    EXPECT_EQ(match.core.players[0].x, before.x);
    EXPECT_EQ(match.lastSeq[0], 0u);
    EXPECT_FALSE(match.changed[0]);
}

}  // namespace
}  // namespace server
