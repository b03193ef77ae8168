// The server runs exactly the local versus game's rules: one seeded game is
// played through the match core as the play screen drives it, and through
// the real server (started with the same seed) by two line clients. After
// every action the server's state lines must show exactly the core's seats:
// piece, turn, place, next and held piece, the sequence number and the board.
//
// The game is chosen before it is played: the test player places the pieces
// of both seats in turn, with now and then a hold or a soft drop, until seat
// 1 alone goes on and drops every piece at once, so that its stack tops out.
// The actions follow each other within milliseconds, so no gravity step
// comes between them on the server (one would show as a difference).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/match.h"
#include "proto/protocol.h"
#include "tests/game/test_player.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

constexpr std::uint32_t SEED = 45;  // a game in which lines clear and garbage goes both ways
constexpr int PLACED_PIECES = 24;   // then seat 1 alone drops its pieces at once
constexpr int MAX_LINES_PER_SEAT = 70;  // the server takes 80 lines at once before its rate limit

struct Step {
    int seat;  // 0 or 1
    stapix::Action action;
};

std::vector<Step> chooseGame() {
    stapix::Match match;
    stapix::Events events;
    stapix::MatchSetup setup;
    setup.kind = stapix::MatchKind::Versus;
    setup.seed = SEED;
    setup.countdownMs = 0;
    stapix::startMatch(match, setup, events);
    std::vector<Step> steps;
    for (int piece = 0; match.phase == stapix::MatchPhase::Running && piece < 200; ++piece) {
        const int seat = piece < PLACED_PIECES ? piece % 2 : 0;
        std::vector<stapix::Action> actions = {stapix::Action::Drop};
        if (piece < PLACED_PIECES) {
            if (piece % 7 == 3) {
                steps.push_back({seat, stapix::Action::Hold});
                stapix::act(match, seat, stapix::Action::Hold, events);
            }
            actions = testplayer::plan(match.players[seat]);
            if (piece % 5 == 1) actions.insert(actions.end() - 1, stapix::Action::Down);
        }
        for (stapix::Action action : actions) {
            steps.push_back({seat, action});
            stapix::act(match, seat, action, events);
        }
    }
    return steps;
}

// What differs between the server's state line of a seat (with the last board
// it sent for that seat) and the core's seat; empty when nothing does.
std::string difference(const proto::Message& line, const std::int32_t (&board)[stapix::ROWS][stapix::COLUMNS],
                       const stapix::Player& player, std::uint32_t seq) {
    std::string text;
    const auto check = [&](const char* name, long long server, long long core) {
        if (server != core)
            text += std::string(name) + " " + std::to_string(server) + " (core " + std::to_string(core) + ") ";
    };
    check("seq", line.value, seq);
    check("piece", line.piece, player.piece);
    check("rotation", line.rotation, player.rotation);
    check("x", line.x, player.x);
    check("y", line.y, player.y);
    check("next", line.next, player.next);
    check("hold", line.hold, player.hold);
    check("canHold", line.flag, player.canHold);
    if (std::memcmp(board, player.board, sizeof board) != 0) text += "board";
    return text;
}

class MatchParity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start({"--db", folder.path + "/db", "--seed", std::to_string(SEED)})) << server.log();
    }

    // Reads seat lines from a client (each sees both seats) until every seat
    // in `expected` has sent one; each must show the core's seat.
    void expectSeats(LineClient& client, std::vector<int> expected, const std::string& after) {
        std::string text;
        while (!expected.empty()) {
            ASSERT_TRUE(client.readLine(text, 5000)) << "no state line after " << after;
            proto::Message line;
            if (!proto::parse(text, line) || line.type != proto::Message::State) continue;
            const int index = line.slot - 1;
            ASSERT_EQ(std::erase(expected, index), 1u) << "an unexpected line after " << after << ": " << text
                                                       << " (a gravity step? the machine stalled for 800 ms)";
            if (line.hasBoard) std::memcpy(boards[index], line.board, sizeof line.board);
            const std::string differs = difference(line, boards[index], local.players[index], seq[index]);
            ASSERT_EQ(differs, "") << "seat " << index + 1 << " after " << after;
        }
    }

    TempFolder folder;
    ServerProcess server;
    stapix::Match local;
    stapix::Events events;
    std::uint32_t seq[2] = {};
    std::int32_t boards[2][stapix::ROWS][stapix::COLUMNS] = {};
};

TEST_F(MatchParity, ASeededGameGoesMoveByMoveAsInTheLocalVersusGame) {
    const std::vector<Step> steps = chooseGame();
    for (int seat = 0; seat < 2; ++seat)
        ASSERT_LE(std::count_if(steps.begin(), steps.end(), [&](const Step& step) { return step.seat == seat; }),
                  MAX_LINES_PER_SEAT);

    stapix::MatchSetup setup;
    setup.kind = stapix::MatchKind::Versus;
    setup.seed = SEED;
    stapix::startMatch(local, setup, events);  // the local game's countdown, as the play screen starts it

    LineClient first = guestClient(server.port, "Anna");
    LineClient second = guestClient(server.port, "Bert");
    first.line("QUICK");
    ASSERT_NE(first.waitFor("QUEUED"), "");
    second.line("QUICK");  // the one who waited gets seat 1
    ASSERT_EQ(first.waitFor("START "), "START 3000");
    ASSERT_NO_FATAL_FAILURE(expectSeats(first, {0, 1}, "the start"));
    ASSERT_EQ(first.waitFor("GO", 6000), "GO");
    stapix::advance(local, stapix::LOCAL_COUNTDOWN_MS, events);
    ASSERT_EQ(local.phase, stapix::MatchPhase::Running);

    LineClient* clients[2] = {&first, &second};
    int garbageRows[2] = {}, clearedLines = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ++seq[step.seat];
        clients[step.seat]->line("IN " + std::to_string(seq[step.seat]) + " " +
                                 std::to_string(static_cast<int>(step.action)));
        events.clear();
        stapix::act(local, step.seat, step.action, events);
        std::vector<int> changed = {step.seat};
        for (const stapix::Event& event : events) {
            if (event.kind == stapix::Event::GarbageReceived) {
                changed.push_back(event.seat);
                garbageRows[event.seat] += event.value;
            }
            if (event.kind == stapix::Event::LinesCleared) clearedLines += event.value;
        }
        ASSERT_NO_FATAL_FAILURE(expectSeats(first, changed, "step " + std::to_string(i)));
    }

    EXPECT_EQ(local.phase, stapix::MatchPhase::Over);
    EXPECT_EQ(local.loser, 0);
    EXPECT_EQ(first.waitFor("END "), "END 2 topout");
    EXPECT_EQ(second.waitFor("END "), "END 2 topout");
    // The game reached what it is meant to compare.
    EXPECT_GT(clearedLines, 4);
    EXPECT_GT(garbageRows[0], 0);
    EXPECT_GT(garbageRows[1], 0);
}

}  // namespace
}  // namespace servertest
