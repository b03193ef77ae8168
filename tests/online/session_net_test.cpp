// The online session over the real line transport, plain and TLS, against a
// scripted game server on 127.0.0.1: greeting, identification, lobby, a room,
// a match whose state lines replace the mirrored boards, the end, leaving,
// and the server closing the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "online/online.h"
#include "tests/online/report_print.h"
#include "tests/kit/files.h"
#include "tests/kit/loopback_server.h"
#include "tests/kit/certificates.h"

namespace {

using online::Session;
using Clock = std::chrono::steady_clock;

const int WAIT_MS = 5000;  // only a fault ever uses it up

// The server side: reads the client's lines, answering every PING at once.
class ServerLines {
public:
    // Keeps a reference, so the peer must outlive this object; both uses create it on the stack of
    // the function that received the peer.
    explicit ServerLines(nettest::Peer& peer) : peer(peer) {}

    // The next line other than PING, without its line feed; empty on timeout.
    std::string next() {
        for (;;) {
            std::string line = peer.receiveUntil("\n", WAIT_MS);
            // Text without a line feed counts as no line. The empty result matches none of the
            // expected lines, so a script stops there instead of comparing half a line.
            if (line.empty() || line.back() != '\n') return std::string();
            line.pop_back();
            // The session sends PING on its own clock, so one can fall between two scripted lines.
            // It is answered with its own id ("PING 12" gives "PONG 12") and kept out of the log,
            // which stays the same from run to run.
            if (line.rfind("PING ", 0) == 0) {
                peer.sendAll("PONG " + line.substr(5) + "\n");
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(line);
            return line;
        }
    }
    bool send(const std::string& lines) { return peer.sendAll(lines); }

    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    nettest::Peer& peer;
    std::mutex mutex;
    std::vector<std::string> received;
};

std::string boardWithGarbageRow() {
    std::string board;
    // Two characters a cell, row by row with ten cells to a row: cells 190 to 199 are row 19, the
    // bottom one, and the result is 400 characters long.
    for (int cell = 0; cell < 200; ++cell) board += cell >= 190 ? "8A" : "0A";
    return board;
}

// One whole visit as the server plays it; each step waits for the client's line.
void playVisit(nettest::Peer& peer, std::vector<std::string>& log) {
    ServerLines lines(peer);
    auto expect = [&](const std::string& wanted) { return lines.next() == wanted; };
    // The && chain is the script: the first line that differs, or a send that fails, skips the
    // rest. READY, IN and LEAVE come from calls the test makes after seeing the previous answer,
    // so both sides move in step.
    const bool ok = expect("HELLO 2") && lines.send("WELCOME 1\n") && expect("GUEST Anna")
        && lines.send("ME g Anna\nRECORD 3 1\n") && expect("CREATE")
        && lines.send("ROOM ABCDE 1\nPLAYER 1 0 g Anna\nPLAYER 2 0 g Ben\n") && expect("READY 1")
        && lines.send("PLAYER 1 1 g Anna\nPLAYER 2 1 g Ben\nSTART 0\nGO\nS 1 1 3 0 3 0 5 0 1 -\nS 2 1 2 1 4 5 6 0 1 "
                      + boardWithGarbageRow() + "\n")
        && expect("IN 1 3") && lines.send("END 1 topout\n") && expect("LEAVE") && lines.send("LEFT\n");
    log = lines.all();
    // The marker makes the log differ from the expected lines even when a send failed after the
    // client's last line had arrived.
    if (!ok) log.push_back("(the script stopped here)");
    // The script ends: the server closes the connection.
}

class SessionOverTcp : public testing::TestWithParam<bool> {
protected:
    bool tls() const { return GetParam(); }

    std::unique_ptr<Session> makeSession() {
        // With the system's roots off, the test authority is the one root left to vouch for the
        // localhost certificate. The plain variant gets the same options.
        net::TrustOptions trust;
        trust.systemRoots = false;
        trust.extraRoots = testcerts::certificates().caPem;
        return std::make_unique<Session>(std::make_unique<net::TcpConnection>(WAIT_MS, trust));
    }

    // Frames of 16 ms until `done` holds or the deadline passes.
    static bool runUntil(Session& session, const std::function<bool()>& done) {
        // The deadline is real time, but a pass of about 1 ms gives the session 16 ms. Its own
        // limits therefore run out sooner: the 12000 ms for connecting are used up after 750
        // passes, well before WAIT_MS.
        const auto deadline = Clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (Clock::now() < deadline) {
            session.update(16);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_P(SessionOverTcp, WholeVisitFromGreetingToTheServersClose) {
    const testcerts::Certificates& certs = testcerts::certificates();
    ASSERT_TRUE(certs.ok) << certs.error;
    const nettest::ServerIdentity identity{kit::readFile(certs.localhost.certFile),
                                           kit::readFile(certs.localhost.keyFile)};
    std::vector<std::string> serverLog;
    std::unique_ptr<Session> session = makeSession();
    {
        // The log and the session are declared outside this block: the script writes to the log by
        // reference, and the test reads it after the server object is gone.
        nettest::ScriptedServer server([&](nettest::Peer& peer) { playVisit(peer, serverLog); },
                                       tls() ? &identity : nullptr);
        ASSERT_TRUE(server.listening());
        Session& s = *session;
        s.connect("localhost", server.port(), "Anna", Session::Create, "", tls());

        // ROOM and the PLAYER lines may arrive in different frames, so waiting for the state alone
        // could check the seats too early. Seat 2 comes last and stands for the lines before it.
        ASSERT_TRUE(runUntil(s, [&] { return s.state == Session::Room && s.seats[1].occupied; })) << s.error;
        EXPECT_EQ(s.account, "Anna");
        EXPECT_TRUE(s.guest);
        EXPECT_EQ(s.wins, 3);
        EXPECT_EQ(s.roomCode, "ABCDE");
        EXPECT_EQ(s.slot, 1);
        EXPECT_EQ(s.seats[1].name, "Ben");
        s.setReady(true);

        ASSERT_TRUE(runUntil(s, [&] { return s.state == Session::Playing && s.players[1].piece == 2; })) << s.error;
        EXPECT_EQ(s.players[0].piece, 3);
        EXPECT_EQ(s.players[1].rotation, 1);
        EXPECT_EQ(s.players[1].board[19][0], stapix::GARBAGE);
        EXPECT_EQ(s.players[1].board[18][0], 0);
        s.sendInput(stapix::Action::Drop);

        ASSERT_TRUE(runUntil(s, [&] { return s.state == Session::Finished; })) << s.error;
        EXPECT_EQ(s.winner, 1);
        s.leave();
        ASSERT_TRUE(runUntil(s, [&] { return s.state == Session::Offline; }));
    }
    // LEFT alone would lead back to the lobby. It is the server's close that takes the session
    // offline, and the transport's text is reported although the player had asked to leave.
    EXPECT_EQ(session->error, (online::Report{online::Problem::ConnectionFailed, "Der Server hat die Verbindung beendet."}));
    EXPECT_TRUE(session->roomCode.empty());
    const std::vector<std::string> expected = {"HELLO 2", "GUEST Anna", "CREATE", "READY 1", "IN 1 3", "LEAVE"};
    EXPECT_EQ(serverLog, expected);
}

// A fatal error, then the close: the player reads the server's reason, not the transport's.
TEST_P(SessionOverTcp, FatalErrorThenCloseShowsTheServersReason) {
    const testcerts::Certificates& certs = testcerts::certificates();
    ASSERT_TRUE(certs.ok) << certs.error;
    const nettest::ServerIdentity identity{kit::readFile(certs.localhost.certFile),
                                           kit::readFile(certs.localhost.keyFile)};
    std::unique_ptr<Session> session = makeSession();
    nettest::ScriptedServer server(
        [](nettest::Peer& peer) {
            ServerLines lines(peer);
            // ME and ERROR go out in one write and the script then returns, so the error and the
            // close can reach the session almost together.
            if (lines.next() == "HELLO 2" && lines.send("WELCOME 1\n") && lines.next() == "GUEST Anna")
                lines.send("ME g Anna\nERROR elsewhere\n");
        },
        tls() ? &identity : nullptr);
    session->connect("localhost", server.port(), "Anna", Session::None, "", tls());
    ASSERT_TRUE(runUntil(*session, [&] { return session->state == Session::Offline; }));
    EXPECT_EQ(session->error, (online::Report{online::Problem::SignedInElsewhere, ""}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SessionOverTcp, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
