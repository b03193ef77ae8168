// The online session's state machine against a scripted in-memory transport:
// connecting and identification, the clocks, server errors, rooms and
// matches, leaving, and the server address setting.
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "tests/online/report_print.h"
#include "tests/online/scripted_transport.h"

namespace {

using online::Login;
using online::Problem;
using online::Report;
using online::Session;
using onlinetest::ScriptedTransport;
using Lines = std::vector<std::string>;

const std::string TOKEN = "Tok3n-Tok3n_Tok3n";

// The helpers build on one another: connectAs, then a lobby, then the room, then the match. Each
// checks the state it promises; a failed ASSERT inside one is recorded but does not stop the
// calling test.
class SessionTest : public testing::Test {
protected:
    // The raw pointer is taken before ownership moves into the session. It stays usable for as
    // long as the session exists.
    SessionTest() {
        auto owned = std::make_unique<ScriptedTransport>();
        net = owned.get();
        session = std::make_unique<Session>(std::move(owned));
    }

    // Server lines arrive, then one frame passes.
    void receive(const Lines& lines, double frameMs = 16) {
        for (const std::string& line : lines) net->incoming.push_back(line);
        session->update(frameMs);
    }

    // connect, the transport comes up, HELLO goes out.
    void connectAs(const Login& login, Session::Intent intent = Session::None, const std::string& code = "") {
        // The transport's close() empties the incoming lines but not the sent ones, so leftovers
        // of an earlier connection in the same test would otherwise spoil the HELLO check below.
        net->sent.clear();
        session->connect("spiel.test", 7777, login, intent, code, true);
        ASSERT_EQ(session->state, Session::Connecting) << session->error;
        // connect leaves the scripted transport at Connecting. The test plays the moment it comes
        // up, and the next frame sends HELLO.
        net->connectionState = net::Connected;
        session->update(16);
        ASSERT_EQ(net->takeSent(), Lines{"HELLO 2"});
    }

    void reachLobbyAsGuest(const std::string& name = "Anna") {
        connectAs({Login::Kind::Guest, name, ""});
        receive({"WELCOME 1", "ME g " + name});
        ASSERT_EQ(session->state, Session::Lobby);
        // Drops the identification line and the PING that goes out on reaching the lobby, so that
        // tests see just what they cause themselves.
        net->takeSent();
    }

    // An "a" in the ME line marks an account and puts the token before the name; the guest's "g"
    // line has no token.
    void reachLobbyWithAccount(const std::string& account = "anna") {
        connectAs({Login::Kind::Login, account, "geheim123"});
        receive({"WELCOME 1", "ME a " + TOKEN + " " + account});
        ASSERT_EQ(session->state, Session::Lobby);
        net->takeSent();
    }

    // The slot says which seat is the session's own. Both seats are filled either way, and seats[]
    // is indexed by slot minus one.
    void reachRoom(int slot = 1) {
        reachLobbyAsGuest();
        receive({"ROOM ABCDE " + std::to_string(slot), "PLAYER 1 0 g Anna", "PLAYER 2 0 g Ben"});
        ASSERT_EQ(session->state, Session::Room);
    }

    void reachPlaying() {
        reachRoom();
        // GO starts the match at once, in the same frame as START; the 3000 ms do not have to run
        // down first.
        receive({"START 3000", "GO"});
        ASSERT_EQ(session->state, Session::Playing);
        net->takeSent();
    }

    ScriptedTransport* net = nullptr;
    std::unique_ptr<Session> session;
};

//------------------------------------------------------------------------------
// Server address setting
//------------------------------------------------------------------------------
TEST(ServerAddress, ReadsTheSetting) {
    // The rows fix the rules: blanks around the text are dropped, blanks inside refuse it, a
    // missing port means 7777, and "plain:" turns TLS off. Ports run from 1 to 65535, and one too
    // large for an int is refused instead of wrapping. An IPv6 address needs its brackets, which
    // do not become part of the host.
    const struct {
        const char* text;
        bool ok;
        std::string host;
        int port;
        bool tls;
    } cases[] = {
        {"", true, online::DEFAULT_SERVER_HOST, 7777, true},
        {" \t\r\n", true, online::DEFAULT_SERVER_HOST, 7777, true},
        {"plain:example", true, "example", 7777, false},
        {"  spielserver:8443 ", true, "spielserver", 8443, true},
        {"plain:127.0.0.1:65535", true, "127.0.0.1", 65535, false},
        {"host:1", true, "host", 1, true},
        {"host:0", false, "", 0, false},
        {"host:65536", false, "", 0, false},
        {"host:-1", false, "", 0, false},
        {"host:99999999999", false, "", 0, false},
        {"host:", false, "", 0, false},
        {"host:12a", false, "", 0, false},
        {"host:+80", false, "", 0, false},
        {":7777", false, "", 0, false},
        {"plain:", false, "", 0, false},
        {"my host", false, "", 0, false},
        {"my\thost:80", false, "", 0, false},
        {"::1", false, "", 0, false},
        {"[::1]:7777", true, "::1", 7777, true},
    };
    for (const auto& c : cases) {
        // Fresh values for each row, so a result left over from the row before cannot pass for a
        // new one.
        std::string host;
        int port = 0;
        bool tls = false;
        ASSERT_EQ(online::parseServerAddress(c.text, host, port, tls), c.ok) << c.text;
        // For refused text the test makes no demand on the three outputs; the empty values in
        // those rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(tls, c.tls) << c.text;
    }
}

//------------------------------------------------------------------------------
// connect and identification
//------------------------------------------------------------------------------
TEST_F(SessionTest, RefusedInputNeverTouchesTheNetwork) {
    // One row for each rule: a guest name that is blank, one of 17 characters, an account name
    // with a leading space, a password that is too short, and a room code of three characters. The
    // last shows that the code is checked before connecting, not on reaching the lobby.
    const struct {
        Login login;
        Session::Intent intent;
        const char* code;
        Problem error;
    } cases[] = {
        {{Login::Kind::Guest, "  ", ""}, Session::None, "", Problem::NameRule},
        {{Login::Kind::Guest, std::string(17, 'x'), ""}, Session::None, "", Problem::NameRule},
        {{Login::Kind::Login, " anna", "geheim123"}, Session::None, "", Problem::AccountRule},
        {{Login::Kind::Register, "anna", "kurz"}, Session::None, "", Problem::PasswordRule},
        {{Login::Kind::Guest, "Anna", ""}, Session::Join, "ABC", Problem::RoomCodeRule},
    };
    for (const auto& c : cases) {
        session->connect("spiel.test", 7777, c.login, c.intent, c.code, true);
        EXPECT_EQ(session->state, Session::Offline);
        EXPECT_EQ(session->error, (Report{c.error, ""}));
        EXPECT_TRUE(session->secret.empty());
        EXPECT_EQ(net->connects, 0);
        session->update(16);
        EXPECT_TRUE(net->sent.empty());
    }
}

TEST_F(SessionTest, IdentifiesOncePerConnection) {
    // The password is the rest of the line, so its space goes out as it is, without quoting.
    connectAs({Login::Kind::Login, "anna", "geheim 123"});
    EXPECT_EQ(net->host, "spiel.test");
    EXPECT_TRUE(net->tls);
    // Both greetings are read in the same frame, and the second must not send the password again.
    receive({"WELCOME 7", "WELCOME 7"});
    EXPECT_EQ(net->takeSent(), Lines{"LOGIN anna geheim 123"});
    EXPECT_TRUE(session->secret.empty());
    receive({"ME a " + TOKEN + " anna", "WELCOME 7", "ME g Mallory"});
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_EQ(session->account, "anna");
    EXPECT_EQ(session->token, TOKEN);
    EXPECT_FALSE(session->guest);
    // The PING from reaching the lobby may be among these lines; a second identification may not.
    for (const std::string& line : net->takeSent()) EXPECT_EQ(line.rfind("PING ", 0), 0u) << line;

    // A new connection identifies again, with its own kind of line.
    connectAs({Login::Kind::Resume, "anna", "short"});  // the token is not checked here
    receive({"WELCOME 7"});
    EXPECT_EQ(net->takeSent(), Lines{"RESUME anna short"});
}

TEST_F(SessionTest, GuestAndRegistrationLines) {
    // Guest names are trimmed before they are sent, unlike account names, where a leading space is
    // refused.
    connectAs({Login::Kind::Guest, "  Zoë  ", ""});
    receive({"WELCOME 1"});
    EXPECT_EQ(net->takeSent(), Lines{"GUEST Zoë"});
    connectAs({Login::Kind::Register, "neu_1", "langes Passwort"});
    receive({"WELCOME 1"});
    EXPECT_EQ(net->takeSent(), Lines{"REGISTER neu_1 langes Passwort"});
}

TEST_F(SessionTest, IntentRunsOnReachingTheLobby) {
    const struct {
        Session::Intent intent;
        const char* code;
        const char* line;
    } cases[] = {{Session::Create, "", "CREATE"}, {Session::Join, "ab cd e", "JOIN ABCDE"}, {Session::Quick, "", "QUICK"}};
    // The same session connects anew for each row without disconnecting first, so connect has to
    // start over from a lobby.
    for (const auto& c : cases) {
        connectAs({Login::Kind::Guest, "Anna", ""}, c.intent, c.code);
        receive({"WELCOME 1", "ME g Anna"});
        const Lines sent = net->takeSent();
        // Guards the index below: sent[0] is the GUEST line, and the intent's line follows
        // directly, ahead of the first PING.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[1], c.line);
        // The intent is used up, so a later return to the lobby does not create or join a room
        // again.
        EXPECT_EQ(session->intent, Session::None);
    }
}

TEST_F(SessionTest, ErrorsDuringIdentificationEndTheAttempt) {
    // The state decides what a code means. During identification "badlogin" is a wrong login and
    // "state" ends the attempt with a message; in the lobby the first is a plain refusal and the
    // second is passed over. Codes without an entry of their own travel in the detail.
    const struct {
        const char* code;
        Report error;
    } cases[] = {
        {"badlogin", {Problem::WrongLogin, ""}},
        {"nametaken", {Problem::NameTaken, ""}},
        {"name", {Problem::NameRule, ""}},
        {"badpassword", {Problem::PasswordRule, ""}},
        {"serverfull", {Problem::ServerFull, ""}},
        {"whatever", {Problem::SignInFailed, "whatever"}},
        {"state", {Problem::SignInFailed, "state"}},
    };
    for (const auto& c : cases) {
        connectAs({Login::Kind::Login, "anna", "geheim123"});
        // The ME line waits behind the error in the same frame and must not bring the ended
        // attempt into the lobby.
        receive({"WELCOME 1", std::string("ERROR ") + c.code, "ME a " + TOKEN + " anna"});
        EXPECT_EQ(session->state, Session::Offline) << c.code;
        EXPECT_EQ(session->error, c.error);
        EXPECT_FALSE(session->tokenRejected);
    }
}

TEST_F(SessionTest, RejectedTokenIsForgotten) {
    // Signs in with the password first, so that there is a stored token to forget.
    reachLobbyWithAccount();
    ASSERT_EQ(session->token, TOKEN);
    connectAs({Login::Kind::Resume, "anna", TOKEN});
    receive({"WELCOME 1", "ERROR badtoken"});
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_TRUE(session->tokenRejected);
    EXPECT_TRUE(session->token.empty());
    EXPECT_EQ(session->error, (Report{Problem::TokenExpired, ""}));
}

TEST_F(SessionTest, LinesForLaterStatesAreIgnoredWhileConnecting) {
    connectAs({Login::Kind::Guest, "Anna", ""});
    // RECORD and FRIEND are accepted before the lobby is reached, so these two lines leave their
    // mark while the four kinds before them do not.
    receive({"ROOM ABCDE 1", "START 3000", "QUEUED", "INVITE ABCDE bob", "RECORD 4 2", "FRIEND f on 1 2 bob"});
    EXPECT_EQ(session->state, Session::Connecting);
    EXPECT_TRUE(session->roomCode.empty());
    EXPECT_TRUE(session->invitations.empty());
    EXPECT_EQ(session->wins, 4);
    EXPECT_EQ(session->friends.size(), 1u);
}

//------------------------------------------------------------------------------
// Clocks
//------------------------------------------------------------------------------
TEST_F(SessionTest, ConnectLimitCountsRealFrameTime) {
    session->connect("spiel.test", 7777, Login{Login::Kind::Login, "anna", "geheim123"}, Session::None, "", true);
    session->update(2000);  // a stall counts in full here
    EXPECT_EQ(session->connectTime, 2000);
    EXPECT_EQ(session->clock, 250);
    // 2000 and five times 2000 make 12000, which is still allowed; the single millisecond
    // afterwards ends the attempt. With the 250 ms cap the time would stand at only 1500 here.
    for (int i = 0; i < 5; ++i) session->update(2000);
    EXPECT_EQ(session->state, Session::Connecting);  // 12000 exactly is not above
    session->update(1);
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_EQ(session->error, (Report{Problem::NoAnswer, ""}));
    EXPECT_TRUE(session->secret.empty());  // the password never went out and is not kept
    EXPECT_GE(net->closes, 1);
}

TEST_F(SessionTest, SilenceCountsCappedFrameTime) {
    reachLobbyAsGuest();
    // The line resets the silence, yet 250 remain: the capped time of this frame is added on top.
    // The clock shows 250 as well, without the two frames of the sign-in, so it restarted on the
    // way to the lobby.
    receive({"RECORD 0 0"}, 2000);
    EXPECT_EQ(session->idleTime, 250);
    EXPECT_EQ(session->clock, 250);
    // 59 frames of 250 make 14750, and with the 250 from before the silence stands at 15000.
    for (int i = 0; i < 59; ++i) session->update(250);
    EXPECT_EQ(session->state, Session::Lobby);  // 15000 exactly
    receive({"RECORD 0 0"}, 0);                 // any line resets the silence
    // A frame of 16000 ms counts as 250, so sixty of them make 15000 again. Uncapped, the first
    // one would already have ended the connection.
    for (int i = 0; i < 60; ++i) session->update(16.0 * 1000);
    EXPECT_EQ(session->state, Session::Lobby);
    session->update(250);
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_EQ(session->error, (Report{Problem::Silence, ""}));
}

TEST_F(SessionTest, PingEveryFiveSecondsAndLatencyFromItsPong) {
    connectAs({Login::Kind::Guest, "Anna", ""});
    // The test counts from the current id instead of assuming a first value.
    const std::uint32_t before = session->pingId;
    receive({"WELCOME 1", "ME g Anna"});
    const std::string first = "PING " + std::to_string(before + 1);
    EXPECT_EQ(net->takeSent(), (Lines{"GUEST Anna", first}));
    // The latency adds up from frames: 40 here, then 10 with the foreign PONG and 10 with the
    // right one make 60. A frame's time counts before its lines are read.
    session->update(40);
    receive({"PONG " + std::to_string(before + 7)}, 10);  // not ours: ignored
    EXPECT_EQ(session->latency, -1);
    receive({"PONG " + std::to_string(before + 1)}, 10);
    EXPECT_EQ(session->latency, 60);
    // Another 10 ms have passed, so accepting this repeat would raise the value to 70.
    receive({"PONG " + std::to_string(before + 1)}, 10);  // answered already
    EXPECT_EQ(session->latency, 60);
    // 40 and three times 10 make 70 since the PING, and 492 frames of 10 add 4920. The next frame
    // reaches 5000 and sends the second PING.
    for (int i = 0; i < 492; ++i) session->update(10);  // session clock 4990
    EXPECT_TRUE(net->takeSent().empty());
    session->update(10);
    EXPECT_EQ(net->takeSent(), Lines{"PING " + std::to_string(before + 2)});

    // The id runs on across connections.
    reachLobbyAsGuest();
    EXPECT_EQ(session->pingId, before + 3);
    EXPECT_EQ(session->latency, -1);
}

TEST_F(SessionTest, CountdownRunsOnFrameTime) {
    reachRoom();
    // A frame of 0 ms leaves the countdown at its full 3000 for the check below.
    receive({"START 3000"}, 0);
    EXPECT_EQ(session->state, Session::Countdown);
    EXPECT_EQ(session->countdown, 3000);
    session->update(1000);
    EXPECT_EQ(session->countdown, 2000);  // not capped like the session clock
    // More than the 2000 that are left: the countdown stops at zero instead of going negative.
    session->update(5000);
    EXPECT_EQ(session->countdown, 0);
}

TEST_F(SessionTest, EveryWaitingLineIsReadInOneFrame) {
    reachRoom();
    Lines lines{"START 0", "GO"};
    for (int seq = 1; seq <= 300; ++seq) lines.push_back("S 2 " + std::to_string(seq) + " 1 0 3 0 2 0 1 -");
    lines.push_back("END 1 topout");
    // All 303 lines are waiting before the single frame. END is the last of them, so Finished
    // shows that the frame read through to the end.
    receive(lines);
    EXPECT_EQ(session->state, Session::Finished);
    EXPECT_TRUE(net->incoming.empty());
    EXPECT_EQ(session->players[1].piece, 1);
}

//------------------------------------------------------------------------------
// Errors and the end of a connection
//------------------------------------------------------------------------------
TEST_F(SessionTest, FatalErrorWaitsForTheServersClose) {
    reachRoom();
    // The reason is held back while the connection is still open: neither notice nor error is set,
    // and the room stays. The close then reports it in place of the transport's own text.
    receive({"ERROR shutdown"});
    EXPECT_EQ(session->state, Session::Room);
    EXPECT_TRUE(session->notice.empty());
    EXPECT_TRUE(session->error.empty());
    net->serverCloses();
    session->update(16);
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_EQ(session->error, (Report{Problem::ServerRestarting, ""}));
    EXPECT_TRUE(session->roomCode.empty());
}

// The screens dismiss a message once the player has moved on; the session
// itself goes on as it was.
TEST_F(SessionTest, DismissedMessagesAreGoneAndTheSessionGoesOn) {
    session->connect("spiel.test", 7777, Login{Login::Kind::Guest, "", ""}, Session::None, "", true);
    ASSERT_EQ(session->error, (Report{Problem::NameRule, ""}));
    session->dismissMessages();
    EXPECT_TRUE(session->error.empty());
    EXPECT_EQ(session->state, Session::Offline);

    reachLobbyAsGuest();
    session->joinRoom("AB");
    ASSERT_EQ(session->notice, (Report{Problem::RoomCodeRule, ""}));
    session->dismissMessages();
    EXPECT_TRUE(session->notice.empty());
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_EQ(session->account, "Anna");
    EXPECT_TRUE(net->takeSent().empty());
}

TEST_F(SessionTest, RefusalsBecomeNotices) {
    reachLobbyAsGuest();
    const struct {
        const char* code;
        Report notice;
    } cases[] = {
        {"noroom", {Problem::NoSuchRoom, ""}},
        {"busy", {Problem::FriendBusy, ""}},
        {"badlogin", {Problem::ServerRefused, "badlogin"}},
    };
    // The notice is not cleared between rows, so each code has to replace the one before.
    for (const auto& c : cases) {
        receive({std::string("ERROR ") + c.code});
        EXPECT_EQ(session->notice, c.notice);
    }
    receive({"ERROR state"});  // a request that crossed a change: no word about it
    EXPECT_EQ(session->notice, (Report{Problem::ServerRefused, "badlogin"}));
    EXPECT_EQ(session->state, Session::Lobby);
}

TEST_F(SessionTest, TransportFailureGivesItsMessage) {
    reachLobbyAsGuest();
    net->serverCloses("Die Verbindung zum Server ist abgebrochen.");
    session->update(16);
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_EQ(session->error, (Report{Problem::ConnectionFailed, "Die Verbindung zum Server ist abgebrochen."}));

    reachLobbyAsGuest();
    // The transport has gone idle without a failure text, which gives the session nothing to pass
    // on; it reports Closed with an empty detail.
    net->connectionState = net::Idle;  // closed without a word
    session->update(16);
    EXPECT_EQ(session->error, (Report{Problem::Closed, ""}));
}

TEST_F(SessionTest, SignOutEndsWithoutMessage) {
    reachLobbyWithAccount();
    // The token is dropped at once, without waiting for the server's LOGGEDOUT.
    session->logout();
    EXPECT_EQ(net->takeSent(), Lines{"LOGOUT"});
    EXPECT_TRUE(session->token.empty());
    receive({"LOGGEDOUT"});
    // The transport does report a failure text here. After LOGGEDOUT the close is expected, so
    // that text must not reach the player.
    net->serverCloses();
    session->update(16);
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_TRUE(session->error.empty());
    EXPECT_TRUE(session->account.empty());
    EXPECT_FALSE(session->loggedOut);
}

TEST_F(SessionTest, GuestsCannotSignOut) {
    reachLobbyAsGuest();
    session->logout();
    EXPECT_TRUE(net->takeSent().empty());
}

TEST_F(SessionTest, DisconnectClearsEverything) {
    reachRoom();
    session->disconnect();
    EXPECT_EQ(session->state, Session::Offline);
    EXPECT_TRUE(session->error.empty());
    EXPECT_TRUE(session->account.empty());
    EXPECT_EQ(session->slot, 0);
    EXPECT_EQ(net->connectionState, net::Idle);
    session->update(16);
    EXPECT_TRUE(net->takeSent().empty());
}

//------------------------------------------------------------------------------
// Lobby, room and match
//------------------------------------------------------------------------------
TEST_F(SessionTest, LobbyOperations) {
    reachLobbyAsGuest();
    session->joinRoom("abc");
    EXPECT_EQ(session->notice, (Report{Problem::RoomCodeRule, ""}));
    // Spaces are removed and letters raised before the code is checked, so " ab cd e" becomes
    // ABCDE. These requests leave the state at Lobby until the server answers, which is why three
    // in a row can go out.
    session->joinRoom(" ab cd e");
    session->createRoom();
    session->quickMatch();
    EXPECT_EQ(net->takeSent(), (Lines{"JOIN ABCDE", "CREATE", "QUICK"}));
    EXPECT_TRUE(session->notice.empty());
    receive({"QUEUED"});
    EXPECT_EQ(session->state, Session::Queued);
    session->createRoom();  // lobby only
    EXPECT_TRUE(net->takeSent().empty());
    // leave also works from the queue; the state changes with the server's LEFT, not with the
    // call.
    session->leave();
    receive({"LEFT"});
    EXPECT_EQ(session->state, Session::Lobby);
}

TEST_F(SessionTest, SeatsFollowPlayerAndGoneLines) {
    reachRoom(2);
    EXPECT_EQ(session->slot, 2);
    EXPECT_EQ(session->roomCode, "ABCDE");
    EXPECT_TRUE(session->seats[1].occupied);
    EXPECT_EQ(session->seats[1].name, "Ben");
    // A second PLAYER line for a taken seat overwrites it: the 1 makes it ready, and the "a" turns
    // the guest into an account.
    receive({"PLAYER 2 1 a ben_1"});
    EXPECT_TRUE(session->seats[1].ready);
    EXPECT_FALSE(session->seats[1].guest);
    // The name is needed for the notice, so it has to be read before the seat is emptied.
    receive({"GONE 1"});
    EXPECT_EQ(session->notice, (Report{Problem::PlayerLeft, "Anna"}));
    EXPECT_FALSE(session->seats[0].occupied);
    session->notice.clear();
    receive({"GONE 1"});  // empty already
    EXPECT_TRUE(session->notice.empty());
}

TEST_F(SessionTest, LinesThatDoNotFitTheStateAreIgnored) {
    reachLobbyAsGuest();
    receive({"PLAYER 1 1 g Max", "START 3000", "S 1 1 1 0 3 0 2 0 1 -", "END 1 topout", "GO", "WELCOME 1", "ME g Eve"});
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_FALSE(session->seats[0].occupied);
    EXPECT_EQ(session->account, "Anna");

    // A room alone is not enough for match lines: without START, the state line, END and GO have
    // no effect.
    receive({"ROOM ABCDE 1", "S 1 1 1 0 3 0 2 0 1 -", "END 2 topout", "GO"});
    EXPECT_EQ(session->state, Session::Room);
    EXPECT_EQ(session->players[0].piece, 0);
    EXPECT_EQ(session->winner, 0);
    // The state line comes after END in the same frame. The match is over by then, so the board
    // must stay as it was.
    receive({"START 0", "GO", "END 2 topout", "S 1 1 1 0 3 0 2 0 1 -"});
    EXPECT_EQ(session->state, Session::Finished);
    EXPECT_EQ(session->players[0].piece, 0);
}

TEST_F(SessionTest, StateLinesReplaceTheMirroredPlayer) {
    reachPlaying();
    // 200 cells of two characters. The loop sets the second character of each to 'A', and the
    // first is the cell's value. Row 19, column 0 is cell 190, hence position 380 below.
    std::string board(400, '0');
    for (std::size_t i = 1; i < board.size(); i += 2) board[i] = 'A';
    board.replace(380, 2, "8A");  // row 19, column 0: garbage
    // After the slot and a running number come piece 6, rotation 1, x 4, y 7, next 3, hold 2, hold
    // not available, and the board.
    receive({"S 2 5 6 1 4 7 3 2 0 " + board});
    const stapix::Player& opponent = session->players[1];
    EXPECT_EQ(opponent.id, 2);
    EXPECT_EQ(opponent.piece, 6);
    EXPECT_EQ(opponent.rotation, 1);
    EXPECT_EQ(opponent.x, 4);
    EXPECT_EQ(opponent.y, 7);
    EXPECT_EQ(opponent.next, 3);
    EXPECT_EQ(opponent.hold, 2);
    EXPECT_FALSE(opponent.canHold);
    // The line carries no shape. The session works it out from piece and rotation, here one
    // clockwise turn of the base shape.
    EXPECT_EQ(opponent.shape, stapix::rotateClockwise(stapix::baseShape(6)));
    EXPECT_EQ(opponent.board[19][0], 8);
    receive({"S 2 6 6 2 4 8 3 2 1 -"});  // no board: the field stays
    EXPECT_EQ(opponent.board[19][0], 8);
    EXPECT_EQ(opponent.y, 8);
    EXPECT_EQ(session->players[0].piece, 0);
}

// The match's lines are kept with their arrival times for its replay, from
// START to END and nothing else; played back, they give the boards the
// session showed. A rematch starts a new tape.
TEST_F(SessionTest, TheTapeKeepsTheMatchLinesAndGivesTheSameBoards) {
    reachRoom(2);
    EXPECT_FALSE(session->tape.unsaved);
    std::string board(400, '0');
    for (std::size_t i = 1; i < board.size(); i += 2) board[i] = 'A';
    board.replace(380, 2, "8A");  // row 19, column 0: garbage
    receive({"START 3000"}, 16);
    // START counts as 0 on the tape, so GO gets 200. RECORD arrives in the same frame but does not
    // belong to the match and is left out.
    receive({"GO", "RECORD 4 2"}, 200);  // (the clock takes at most 250 ms a frame)
    receive({"S 1 5 6 1 4 7 3 2 0 " + board, "S 2 1 3 0 4 0 2 0 1 -"}, 16.5);
    // Copies, because the next frame overwrites the players that the replay is compared with at
    // 216.5.
    stapix::Player middle[2] = {session->players[0], session->players[1]};
    receive({"S 1 6 6 2 4 8 3 2 1 -", "END 1 topout"}, 16.5);
    // The match has ended, so neither line may reach the tape or change the boards.
    receive({"GONE 1", "S 2 2 3 0 5 0 2 0 1 -"}, 16);
    EXPECT_TRUE(session->tape.unsaved);
    EXPECT_FALSE(session->tape.recording);
    EXPECT_EQ(session->tape.lines, "0 START 3000\n200 GO\n216.5 S 1 5 6 1 4 7 3 2 0 " + board +
                                       "\n216.5 S 2 1 3 0 4 0 2 0 1 -\n233 S 1 6 6 2 4 8 3 2 1 -\n233 END 1 topout\n");

    auto same = [](const stapix::Player& a, const stapix::Player& b) {
        return a.piece == b.piece && a.rotation == b.rotation && a.x == b.x && a.y == b.y && a.next == b.next &&
               a.hold == b.hold && a.canHold == b.canHold && a.shape == b.shape &&
               std::equal(&a.board[0][0], &a.board[0][0] + stapix::ROWS * stapix::COLUMNS, &b.board[0][0]);
    };
    online::TapeView view;
    online::rewindTape(view);
    // GO stands at 200 and is not reached yet: 3000 less 150 leaves 2850 of the countdown.
    online::playTapeUntil(view, session->tape.lines, 150);
    EXPECT_FALSE(view.started);
    EXPECT_EQ(view.countdownLeft, 2850);
    // The time is inclusive: lines stamped exactly 216.5 are already applied.
    online::playTapeUntil(view, session->tape.lines, 216.5);
    EXPECT_TRUE(same(view.players[0], middle[0]));
    EXPECT_TRUE(same(view.players[1], middle[1]));
    online::playTapeUntil(view, session->tape.lines, online::tapeLength(session->tape.lines));
    EXPECT_TRUE(same(view.players[0], session->players[0]));
    EXPECT_TRUE(same(view.players[1], session->players[1]));
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.winner, 1);
    online::playTapeUntil(view, session->tape.lines, 10);  // backwards: from the start again
    EXPECT_EQ(view.players[0].board[19][0], 0);
    EXPECT_EQ(online::nextTapeLock(session->tape.lines, 0, true), 216.5) << "the line with a field";
    // Going back from 233 also gives 216.5, since the state line at 233 has "-" in place of a
    // field.
    EXPECT_EQ(online::nextTapeLock(session->tape.lines, 233, false), 216.5);

    // Cleared by hand, so that the next START has to set it again. The new tape drops the old
    // lines and counts from 0.
    session->tape.unsaved = false;  // kept by the game
    receive({"PLAYER 1 0 g Anna", "START 3000"});
    EXPECT_TRUE(session->tape.unsaved);
    EXPECT_EQ(session->tape.lines, "0 START 3000\n");
}

// Every piece, rotation and corner position the grammar allows: the mirrored
// player stays inside its board and shape wherever the engine reads it.
TEST_F(SessionTest, ExtremeStatesStayInsideTheBoard) {
    reachPlaying();
    stapix::Engine engine(1);
    // Eight pieces, four rotations and the four corners make 128 states. Piece 0 is the empty one,
    // with a shape of size 0.
    for (int piece = 0; piece <= 7; ++piece)
        for (int rotation = 0; rotation < 4; ++rotation)
            for (int x : {-4, 14})
                for (int y : {-4, 24}) {
                    receive({"S 1 1 " + std::to_string(piece) + " " + std::to_string(rotation) + " " + std::to_string(x)
                             + " " + std::to_string(y) + " 7 7 1 -"},
                            0);
                    const stapix::Player& p = session->players[0];
                    ASSERT_EQ(p.piece, piece);
                    ASSERT_LE(p.shape.size, stapix::MAX_SHAPE);
                    // The results are not compared. These calls make the engine read the board and
                    // the shape at positions well outside the field.
                    engine.ghostY(p);
                    engine.collide(p, p.shape, p.x, p.y);
                    for (int r = 0; r < p.shape.size; ++r)
                        for (int c = 0; c < p.shape.size; ++c) engine.pieceCell(p, r, c);
                }

    // Values no line can carry, handed in directly, are cut to the grammar.
    proto::Message m;
    // Built by hand, the message skips the parser, so applyState must do the limiting itself. The
    // loop left piece, next and hold at 7, so the zeros below come from this call.
    m.type = proto::Message::State;
    m.slot = INT_MIN;
    m.piece = 99;
    m.rotation = INT_MIN + 3;
    m.x = INT_MAX;
    m.y = INT_MIN;
    m.next = -1;
    m.hold = 8;
    session->applyState(m);
    const stapix::Player& p = session->players[0];
    EXPECT_EQ(p.piece, 0);
    // INT_MIN is a multiple of four, so INT_MIN + 3 wraps round to 3. Rotation wraps, x and y stop
    // at their limits, and a piece, next or hold out of range becomes 0, not the nearest valid
    // number.
    EXPECT_EQ(p.rotation, 3);
    EXPECT_EQ(p.x, proto::MAX_PIECE_X);
    EXPECT_EQ(p.y, proto::MIN_PIECE_Y);
    EXPECT_EQ(p.next, 0);
    EXPECT_EQ(p.hold, 0);
    EXPECT_EQ(p.shape.size, 0);
}

TEST_F(SessionTest, InputOnlyWhilePlaying) {
    reachRoom();
    session->sendInput(stapix::Action::Left);
    receive({"START 3000"});
    session->sendInput(stapix::Action::Left);
    EXPECT_TRUE(net->takeSent().empty());
    receive({"GO"});
    session->sendInput(stapix::Action::RotRight);
    session->sendInput(stapix::Action::Hold);
    // The two inputs refused before GO used up no number, so the first one sent is 1. The second
    // figure is the action.
    EXPECT_EQ(net->takeSent(), (Lines{"IN 1 5", "IN 2 6"}));
}

TEST_F(SessionTest, RematchInTheSameRoom) {
    reachPlaying();
    session->sendInput(stapix::Action::Drop);
    receive({"S 1 1 3 0 3 0 5 0 1 -", "END 2 topout"});
    EXPECT_EQ(session->state, Session::Finished);
    EXPECT_EQ(session->winner, 2);
    EXPECT_EQ(session->endReason, "topout");
    session->sendInput(stapix::Action::Drop);  // over: nothing goes out
    session->setReady(true);
    EXPECT_EQ(net->takeSent(), (Lines{"IN 1 3", "READY 1"}));
    // START resets the ready marks that the PLAYER lines set just before it, along with the winner
    // and the boards' pieces.
    receive({"PLAYER 1 1 g Anna", "PLAYER 2 1 g Ben", "START 3000"});
    EXPECT_EQ(session->state, Session::Countdown);
    EXPECT_EQ(session->winner, 0);
    EXPECT_EQ(session->players[0].piece, 0);
    EXPECT_FALSE(session->seats[0].ready);
    EXPECT_FALSE(session->seats[1].ready);
    receive({"GO"});
    session->sendInput(stapix::Action::Left);
    EXPECT_EQ(net->takeSent(), Lines{"IN 1 0"});  // numbered from 1 again
}

TEST_F(SessionTest, LeaveTwiceSendsOnce) {
    reachPlaying();
    session->leave();
    session->leave();
    EXPECT_EQ(net->takeSent(), Lines{"LEAVE"});
    EXPECT_TRUE(session->leaving);
    // While leaving, the room's lines no longer count and nothing else goes out.
    receive({"S 1 9 4 0 3 0 5 0 1 -", "END 1 left", "ROOM ZZZZZ 1", "START 100"});
    // The END line was passed over, so the match still counts as running. Of these lines, LEFT is
    // the one the session waits for.
    EXPECT_EQ(session->state, Session::Playing);
    EXPECT_EQ(session->players[0].piece, 0);
    session->sendInput(stapix::Action::Left);
    session->setReady(true);
    EXPECT_TRUE(net->takeSent().empty());
    receive({"LEFT"});
    EXPECT_EQ(session->state, Session::Lobby);
    EXPECT_FALSE(session->leaving);
    EXPECT_TRUE(session->roomCode.empty());
    // Entering a new room shows that LEFT cleared the flag: a leave goes out again.
    receive({"ROOM ABCDE 1"});
    session->leave();
    EXPECT_EQ(net->takeSent(), Lines{"LEAVE"});
}

TEST_F(SessionTest, StartNeedsASeat) {
    // START counts in a room; in the lobby, with no seat taken, it changes nothing.
    reachLobbyAsGuest();
    receive({"START 3000"});
    EXPECT_EQ(session->state, Session::Lobby);
}

}  // namespace
