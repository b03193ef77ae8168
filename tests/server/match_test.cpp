// Whole matches between two real online::Sessions over real TCP and TLS
// connections against the real server binary: a room by code with a top-out,
// a rematch and a leave; a quick match; a disconnect in the middle.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/kit/certificates.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using State = online::Session::State;

// Plays whole matches from a single test thread: an action on a session is followed by pump, which
// updates the given sessions until the expected state shows on them. The parameter picks the
// connection, false for plain TCP and true for TLS, so each TEST_P here runs twice. SetUp starts a
// server of its own for every test, and meetInRoom and dropUntilTopOut carry both sessions to the
// countdown and to the end of a match. The last two tests build their own server because they need
// other options.
class Match : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::vector<std::string> args = {"--db", folder.file("server.db")};
        if (tls()) {
            const testcerts::Certificates& certificates = testcerts::certificates();
            ASSERT_TRUE(certificates.ok) << certificates.error;
            args.insert(args.end(), {"--tls-cert", certificates.localhost.certFile, "--tls-key",
                                     certificates.localhost.keyFile});
        }
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    bool tls() const { return GetParam(); }

    // The TLS run connects by the name localhost, to go with the localhost certificate the server
    // was given; the plain run uses the address itself.
    void connect(online::Session& session, const std::string& name, online::Session::Intent intent,
                 const std::string& code = "") {
        session.connect(tls() ? "localhost" : "127.0.0.1", server.port, name, intent, code, tls());
    }

    // A room opened by `a` and joined by `b`, both ready: the countdown runs.
    void meetInRoom() {
        connect(*a, "Anna", online::Session::Create);
        ASSERT_TRUE(pump({a.get()}, [&] { return a->state == State::Room; })) << a->error;
        // The spaces around the name must be gone by the time a sees it as "Bob" below.
        connect(*b, "  Bob ", online::Session::Join, a->roomCode);
        // Both sides are waited for, because each session learns of the join over its own
        // connection: b can be in the room before a has seen the second seat filled. Slots count
        // from 1 and seats from 0, so b's slot 2 is seats[1].
        ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->state == State::Room && a->seats[1].occupied; }))
            << b->error;
        EXPECT_EQ(b->slot, 2);
        EXPECT_EQ(a->seats[1].name, "Bob");
        EXPECT_EQ(b->seats[0].name, "Anna");
        a->setReady(true);
        b->setReady(true);
        ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Countdown && b->state == State::Countdown; }));
    }

    // Seat 1 drops every piece at once until the server ends the match.
    void dropUntilTopOut() {
        ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing && b->state == State::Playing; }));
        // The condition runs after every update round, so seat 1 sends one Drop per round until
        // its state leaves Playing. The last argument gives the whole game 20 seconds.
        ASSERT_TRUE(pump({a.get(), b.get()}, [&] {
            if (a->state == State::Playing) a->sendInput(stapix::Action::Drop);
            return a->state == State::Finished && b->state == State::Finished;
        }, 20000));
    }

    // Members are destroyed from the last to the first: the sessions go before the server they
    // talk to, and the folder goes after the server that keeps its database in it.
    TempFolder folder;
    ServerProcess server;
    std::unique_ptr<online::Session> a = newSession(), b = newSession();
};

TEST_P(Match, RoomByCodeTopOutRematchAndLeave) {
    meetInRoom();
    // Both mirrors hold the server's first pieces during the countdown.
    EXPECT_NE(a->players[0].piece, 0);
    EXPECT_NE(b->players[0].piece, 0);
    EXPECT_EQ(a->players[0].piece, b->players[0].piece);
    dropUntilTopOut();
    EXPECT_EQ(a->winner, 2);
    EXPECT_EQ(b->winner, 2);
    EXPECT_EQ(a->endReason, "topout");
    // Both boards agree: they come from the same lines.
    EXPECT_EQ(0, std::memcmp(a->players[0].board, b->players[0].board, sizeof a->players[0].board));

    a->setReady(true);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->seats[0].ready; }));
    b->setReady(true);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Countdown && b->state == State::Countdown; }));
    EXPECT_EQ(a->roomCode, b->roomCode);

    // Leaving during the countdown already ends the match: b wins with the reason "left", and the
    // notice still names Anna although her seat is empty by then.
    a->leave();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Lobby && b->state == State::Finished; }));
    EXPECT_EQ(b->winner, 2);
    EXPECT_EQ(b->endReason, "left");
    EXPECT_FALSE(b->seats[0].occupied);
    EXPECT_EQ(b->notice, (online::Report{online::Problem::PlayerLeft, "Anna"}));
}

TEST_P(Match, QuickMatchStartsAtOnce) {
    connect(*a, "Anna", online::Session::Quick);
    // Waiting for Queued makes sure that a is in the queue before b asks, so b's request finds a
    // partner.
    ASSERT_TRUE(pump({a.get()}, [&] { return a->state == State::Queued; }));
    connect(*b, "Bob", online::Session::Quick);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Countdown && b->state == State::Countdown; }));
    EXPECT_EQ(a->roomCode, b->roomCode);
    // Which of the two gets which seat is left open: slots 1 and 2 add up to 3 in either order,
    // while two equal slots would give 2 or 4.
    EXPECT_EQ(a->slot + b->slot, 3);
    EXPECT_EQ(a->countdown > 0, true);
}

TEST_P(Match, InputMovesThePieceAndBothSeeIt) {
    meetInRoom();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing; }));
    const int x = a->players[0].x;
    a->sendInput(stapix::Action::Left);
    // Both mirrors must show the move: with x at 4, a and b each have to reach 3.
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->players[0].x == x - 1 && a->players[0].x == x - 1; }));
    a->sendInput(stapix::Action::Hold);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->players[0].hold != 0; }));
    EXPECT_FALSE(b->players[0].canHold);
}

TEST_P(Match, DisconnectMidMatchGivesTheMatchToTheOther) {
    meetInRoom();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing; }));
    a->disconnect();
    // Only b is updated from here on, since a has hung up. The end of the match and the empty seat
    // are both waited for, and the reason is "gone", not the "left" of a player who leaves.
    ASSERT_TRUE(pump({b.get()}, [&] { return b->state == State::Finished && !b->seats[0].occupied; }));
    EXPECT_EQ(b->winner, 2);
    EXPECT_EQ(b->endReason, "gone");
}

TEST(MatchOverIpv6, GuestsMeetOnTheIpv6Loopback) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--bind", "::1", "--db", folder.file("db")})) << server.log();
    EXPECT_EQ(server.listeningLine, "listening on [::1]:" + std::to_string(server.port));
    auto a = newSession(), b = newSession();
    a->connect("::1", server.port, "Anna", online::Session::Quick, "", false);
    b->connect("::1", server.port, "Bob", online::Session::Quick, "", false);
    EXPECT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Countdown && b->state == State::Countdown; }))
        << a->error;
}

TEST(ServerFullOverTls, TheRefusalComesAfterTheHandshake) {
    const testcerts::Certificates& certificates = testcerts::certificates();
    ASSERT_TRUE(certificates.ok) << certificates.error;
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.file("db"), "--max-connections", "1", "--tls-cert",
                              certificates.localhost.certFile, "--tls-key", certificates.localhost.keyFile}));
    auto a = newSession(), b = newSession();
    // With the intent None the session stops in the lobby, where it holds the one connection the
    // server allows.
    a->connect("localhost", server.port, "Anna", online::Session::None, "", true);
    ASSERT_TRUE(pump({a.get()}, [&] { return a->state == State::Lobby; })) << a->error;
    b->connect("localhost", server.port, "Bob", online::Session::None, "", true);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->state == State::Offline; }));
    EXPECT_EQ(b->error, (online::Report{online::Problem::ServerFull, ""}));
    EXPECT_EQ(a->state, State::Lobby);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Match, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace servertest
