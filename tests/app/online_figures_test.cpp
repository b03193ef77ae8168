// The figures and sounds of an online match come from the boards the
// server's state lines show, frame by frame, as the game screen counts them:
// a scripted match through the real session over an in-memory transport,
// with garbage arriving alone, with a clear of the own rows and with a
// clear of a garbage row, each in the same state as new garbage.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/match_stats.h"
#include "app/sound_cues.h"
#include "online/online.h"
#include "proto/protocol.h"
#include "tests/online/report_print.h"
#include "tests/online/scripted_transport.h"

namespace {

using Lines = std::vector<std::string>;
// The bottom rows of a board, top to bottom: '.' empty, 'G' garbage, a digit
// a cell of that piece.
using Rows = std::vector<std::string>;

constexpr unsigned effectBit(SoundEffect effect) { return 1u << static_cast<int>(effect); }

stapix::Player boardOf(const Rows& rows) {
    stapix::Player player;
    int top = stapix::ROWS - static_cast<int>(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < stapix::COLUMNS; ++c) {
            char cell = rows[r][static_cast<std::size_t>(c)];
            player.board[top + static_cast<int>(r)][c] = cell == 'G' ? stapix::GARBAGE : cell == '.' ? 0 : cell - '0';
        }
    return player;
}

// An S line of `slot` with the board of `rows`; the piece fields do not count.
std::string stateLine(int slot, int seq, const Rows& rows) {
    std::string line = "S " + std::to_string(slot) + " " + std::to_string(seq) + " 1 0 3 0 2 0 1 ";
    proto::encodeBoard(boardOf(rows).board, line);
    return line;
}
// A state line that moves the piece only.
std::string moveLine(int slot, int seq) {
    return "S " + std::to_string(slot) + " " + std::to_string(seq) + " 1 0 4 2 2 0 1 -";
}

// The game screen's side of an online match, seated in slot 1 (shown first):
// after each frame's lines the boards are compared with the last frame's.
class OnlineFiguresTest : public ::testing::Test {
protected:
    OnlineFiguresTest() {
        auto owned = std::make_unique<onlinetest::ScriptedTransport>();
        net = owned.get();
        session = std::make_unique<online::Session>(std::move(owned));
    }

    void SetUp() override {
        session->connect("spiel.test", 7777, "Anna", online::Session::None, "", false);
        net->connectionState = net::Connected;
        frame({"WELCOME 1", "ME g Anna", "ROOM ABCDE 1", "PLAYER 1 1 g Anna", "PLAYER 2 1 g Ben", "START 3000"});
        ASSERT_EQ(session->state, online::Session::Countdown) << session->error;
    }

    // One frame: the lines arrive, the session reads them, the boards count
    // and the own seat's sounds are gathered. Returns what the frame plays.
    unsigned frame(const Lines& lines) {
        for (const std::string& line : lines) net->incoming.push_back(line);
        session->update(16);
        EffectQueue queue;
        bool running = session->state == online::Session::Playing;
        for (int seat = 0; seat < stapix::MAX_SEATS; ++seat) {
            if (counted && running) {
                BoardChange change = boardChange(boards[seat], session->players[seat]);
                countBoardChange(stats, seat, change);
                if (seat == 0) queueBoardChange(queue, change);
            }
            boards[seat] = session->players[seat];
        }
        counted = true;
        return effectsToStart(queue);
    }

    onlinetest::ScriptedTransport* net = nullptr;
    std::unique_ptr<online::Session> session;
    stapix::Player boards[stapix::MAX_SEATS];
    bool counted = false;
    SeatStats stats[stapix::MAX_SEATS] = {};
};

TEST_F(OnlineFiguresTest, ClearsAndGarbageFromTheStateLines) {
    const Rows empty = {".........."};
    EXPECT_EQ(frame({"GO", stateLine(1, 0, empty), stateLine(2, 0, empty)}), 0u);

    struct Step {
        const char* what;
        Lines lines;
        unsigned sounds;
    };
    const Step steps[] = {
        {"a lock", {moveLine(1, 1), stateLine(1, 2, {"1111......"})}, effectBit(SoundEffect::Lock)},
        {"a piece that only moves", {moveLine(1, 3)}, 0u},
        {"a second lock after a move in the same frame",
         {moveLine(1, 4), stateLine(1, 5, {"11111111.."})},
         effectBit(SoundEffect::Lock)},
        {"garbage alone", {stateLine(1, 5, {"11111111..", "GGGG.GGGGG"})}, effectBit(SoundEffect::Garbage)},
        {"a clear of an own row and garbage in one state",
         {stateLine(1, 6, {"........44", "GGGG.GGGGG", "GG.GGGGGGG"})},
         effectBit(SoundEffect::Clear1) | effectBit(SoundEffect::Garbage)},
        // The upright I fills the hole of the garbage row above the bottom
        // one and clears it; two new garbage rows push everything up.
        {"a clear of a garbage row and garbage in one state",
         {stateLine(1, 7, {"....1.....", "....1.....", "....1...44", "GG.GGGGGGG", "GGGGGGG.GG", "GGGGGGG.GG"})},
         effectBit(SoundEffect::Clear1) | effectBit(SoundEffect::Garbage)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(frame(step.lines), step.sounds);
    }
    EXPECT_EQ(frame({"END 2 topout"}), 0u) << "the end of the match is no board change";

    EXPECT_EQ(stats[0].pieces, 4);
    EXPECT_EQ(stats[0].lines, 2);
    EXPECT_EQ(stats[0].garbageSent, 0);
    EXPECT_EQ(stats[1].garbageSent, 4) << "the rows that came in were sent by the opponent";
    EXPECT_EQ(stats[1].pieces, 0);
}

// The opponent's board counts for the opponent: its lock and clear, and the
// garbage it receives as sent by the own seat; no sound of the own seat.
TEST_F(OnlineFiguresTest, TheOpponentsBoardCountsForTheOpponentSilently) {
    const Rows empty = {".........."};
    frame({"GO", stateLine(1, 0, empty), stateLine(2, 0, {"55........", "5555555.55"})});
    const Rows cleared = {".......1..", ".......1..", "55.....1.."};  // an upright I in column 7
    EXPECT_EQ(frame({stateLine(2, 1, cleared)}), 0u) << "a clear of the opponent";
    const Rows pushedUp = {cleared[0], cleared[1], cleared[2], "G.GGGGGGGG", "G.GGGGGGGG"};
    EXPECT_EQ(frame({stateLine(2, 2, pushedUp)}), 0u) << "garbage on the opponent's board";
    EXPECT_EQ(stats[1].pieces, 1);
    EXPECT_EQ(stats[1].lines, 1);
    EXPECT_EQ(stats[0].garbageSent, 2);
    EXPECT_EQ(stats[0].pieces, 0);
}

// The changes one state can show against the last, told apart by the cells
// and garbage rows alone, where clears of garbage rows and arrivals mix.
TEST(BoardChange, ALockAndNewGarbageTogether) {
    const Rows well = {"1.........", "GGGGGGG.GG", "GGGGGGG.GG", "GGGGGGG.GG", "GGGGGGG.GG"};
    struct Case {
        const char* what;
        Rows after;
        BoardChange change;
    };
    const Rows twoHigh = {"GGGGGGG.GG", "GGGGGGG.GG"};
    const Case cases[] = {
        {"an upright I clears the four garbage rows", {"1........."}, {true, 4, 0}},
        {"the same, and a garbage row arrives", {"1.........", "GG.GGGGGGG"}, {true, 4, 1}},
        {"the same, and four arrive: the counts of no change at all",
         {"1.........", "GG.GGGGGGG", "GG.GGGGGGG", "GG.GGGGGGG", "GG.GGGGGGG"},
         {false, 0, 0}},
        {"an upright L clears two garbage rows, three arrive",
         {"1......33.", twoHigh[0], twoHigh[1], "G.GGGGGGGG", "G.GGGGGGGG", "G.GGGGGGGG"},
         {true, 2, 3}},
        {"an O locks without a clear, two arrive",
         {".44.......", "144.......", twoHigh[0], twoHigh[1], twoHigh[0], twoHigh[1], "G.GGGGGGGG", "G.GGGGGGGG"},
         {true, 0, 2}},
        {"garbage alone", {"1.........", twoHigh[0], twoHigh[1], twoHigh[0], twoHigh[1], "G.GGGGGGGG"}, {false, 0, 1}},
        {"two Os lock", {".4444.....", "14444.....", twoHigh[0], twoHigh[1], twoHigh[0], twoHigh[1]}, {false, 0, 0}},
    };
    const stapix::Player before = boardOf(well);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardChange change = boardChange(before, boardOf(c.after));
        EXPECT_EQ(change.locked, c.change.locked);
        EXPECT_EQ(change.lines, c.change.lines);
        EXPECT_EQ(change.garbageRows, c.change.garbageRows);
    }
}

}  // namespace
