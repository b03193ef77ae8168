// Watching through the session against a scripted transport: only a server
// that announced it gets WATCH or WATCHFRIEND; an audience's room follows the
// room's lines without a seat and never sends READY or IN; refusals read as
// answers to watching.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "tests/online/report_print.h"
#include "tests/online/session_fixture.h"

namespace {

using online::Login;
using online::Problem;
using online::Report;
using online::Session;
using Lines = std::vector<std::string>;

const std::string EMPTY_BOARD = [] {
    std::string board;
    for (int i = 0; i < 200; ++i) board += "0A";
    return board;
}();

class WatchSession : public onlinetest::SessionFixture {
protected:
    // Signed in as an account; `greeting`: the server's lines up to ME.
    void reachLobby(const Lines& greeting) {
        session->connect("spiel.test", 7777, Login{Login::Kind::Login, "anna", "geheim123"}, Session::None, "", true);
        net->connectionState = net::Connected;
        session->update(16);
        receive(greeting);
        ASSERT_EQ(session->state, Session::Lobby);
        net->takeSent();
    }
};

const Lines TODAYS_SERVER = {"WELCOME 1", "ME a Tok3n-Tok3n_Tok3n anna"};
const Lines WATCHING_SERVER = {"WELCOME 1", "FEATURES watch", "ME a Tok3n-Tok3n_Tok3n anna"};

// A server without watching closes on a line it does not know: nothing goes out.
TEST_F(WatchSession, AServerThatDoesNotOfferWatchingIsNeverAsked) {
    reachLobby(TODAYS_SERVER);
    EXPECT_FALSE(session->watchOffered);
    session->watchRoom("ABCDE");
    session->watchFriend("bob");
    EXPECT_TRUE(net->takeSent().empty());
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_TRUE(session->notice.empty());
}

TEST_F(WatchSession, AWatchedMatchFromTheSnapshotToTheEnd) {
    reachLobby(WATCHING_SERVER);
    ASSERT_TRUE(session->watchOffered);
    session->watchRoom("ab cd");
    EXPECT_EQ(session->notice, (Report{Problem::RoomCodeRule, ""}));
    session->watchRoom("ab cde");
    EXPECT_EQ(net->takeSent(), Lines{"WATCH ABCDE"});

    std::string board = EMPTY_BOARD;
    board.replace(398, 2, "8A");
    receive({"WATCHING ABCDE", "PLAYER 1 0 g Anna", "PLAYER 2 0 a bob", "START 0", "GO",
             "S 1 4 3 0 3 0 5 0 1 " + board, "S 2 9 2 1 4 1 6 7 0 " + EMPTY_BOARD, "AUDIENCE 3"});
    EXPECT_TRUE(session->watching);
    EXPECT_EQ(session->state, Session::Playing);
    EXPECT_EQ(session->slot, 0);
    EXPECT_EQ(session->roomCode, "ABCDE");
    EXPECT_EQ(session->seats[0].name, "Anna");
    EXPECT_EQ(session->seats[1].name, "bob");
    EXPECT_EQ(session->players[0].board[19][9], 8);
    EXPECT_EQ(session->players[1].hold, 7);
    EXPECT_EQ(session->audience, 3);

    session->sendInput(stapix::Action::Drop);
    session->setReady(true);
    EXPECT_TRUE(net->takeSent().empty());  // a watcher has no seat to move

    receive({"END 2 topout"});
    EXPECT_EQ(session->state, Session::Finished);
    EXPECT_EQ(session->winner, 2);
    session->setReady(true);
    EXPECT_TRUE(net->takeSent().empty());
    receive({"START 3000"});  // the players' rematch
    EXPECT_EQ(session->state, Session::Countdown);

    receive({"GONE 2", "PLAYER 1 0 g Anna", "LEFT"});  // both players gone: the room closes
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_FALSE(session->watching);
    EXPECT_EQ(session->audience, 0);
    EXPECT_EQ(session->notice, (Report{Problem::PlayersLeft, ""}));
}

TEST_F(WatchSession, LeavingEndsTheWatchingQuietly) {
    reachLobby(WATCHING_SERVER);
    session->watchFriend("bob");
    EXPECT_EQ(net->takeSent(), Lines{"WATCHFRIEND bob"});
    receive({"WATCHING ABCDE", "PLAYER 1 0 a bob"});
    session->leave();
    EXPECT_EQ(net->takeSent(), Lines{"LEAVE"});
    receive({"LEFT"});
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_TRUE(session->notice.empty());
}

TEST_F(WatchSession, RefusalsOfWatchingReadAsSuch) {
    reachLobby(WATCHING_SERVER);
    const struct {
        const char* code;
        Problem notice;
    } cases[] = {
        {"noroom", Problem::NothingToWatch},
        {"roomfull", Problem::AudienceFull},
        {"notfriend", Problem::WatchFriendsOnly},
        {"offline", Problem::FriendOffline},
    };
    for (const auto& c : cases) {
        session->watchFriend("bob");
        receive({std::string("ERROR ") + c.code});
        EXPECT_EQ(session->notice, (Report{c.notice, ""})) << c.code;
        EXPECT_EQ(session->state, Session::Lobby);
    }
    // The same code answering an invitation keeps its own sentence.
    session->invite("bob");
    receive({"ERROR notfriend"});
    EXPECT_EQ(session->notice, (Report{Problem::NotAFriend, ""}));
}

}  // namespace
