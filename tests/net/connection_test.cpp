// The line transport against real peers on 127.0.0.1: the test holds the
// server side of each connection and scripts what it sends and reads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/socket.h"
#include "tests/kit/files.h"
#include "tests/kit/loopback_server.h"
#include "tests/kit/certificates.h"

namespace {

using nettest::Listener;
using nettest::Peer;
using Clock = std::chrono::steady_clock;

// Connect and handshake of the transport under test, where they must succeed:
// under Wine on a busy machine a TLS handshake has taken more than a second.
// The cases that wait for this deadline to pass give a short one of their own.
const int TRANSPORT_TIMEOUT_MS = 3000;
const int WAIT_MS = 5000;  // the test's own waits, longer than the above; only a fault ever uses them up
const int QUIET_MS = 100;  // how long "nothing more arrives" is watched

const char* const PEER_CLOSED = "Der Server hat die Verbindung beendet.";
const char* const GARBLED = "Der Server schickt unverständliche Daten.";

net::TrustOptions testTrust() {
    net::TrustOptions trust;
    trust.systemRoots = false;
    trust.extraRoots = testcerts::certificates().caPem;
    return trust;
}

nettest::ServerIdentity localhostIdentity() {
    const testcerts::Certificates& certs = testcerts::certificates();
    EXPECT_TRUE(certs.ok) << certs.error;
    return {kit::readFile(certs.localhost.certFile), kit::readFile(certs.localhost.keyFile)};
}

// Pumps until the state is no longer `from` or the wait is over.
int pumpWhile(net::TcpConnection& connection, int from, int waitMs = WAIT_MS) {
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    int state = connection.state();
    while (state == from && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = connection.state();
    }
    return state;
}

bool receiveWithin(net::TcpConnection& connection, std::string& line, int waitMs = WAIT_MS) {
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!connection.receive(line)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The next `count` lines, or fewer if they do not come in time.
std::vector<std::string> nextLines(net::TcpConnection& connection, std::size_t count) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < count && receiveWithin(connection, line))
        lines.push_back(line);
    return lines;
}

// Every line that arrives while the connection is watched for `waitMs`.
std::vector<std::string> linesWithin(net::TcpConnection& connection, int waitMs) {
    std::vector<std::string> lines;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    while (Clock::now() < deadline) {
        while (connection.receive(line))
            lines.push_back(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lines;
}

// Waits until this process has no more descriptors open than `count`: a
// worker that outlived its connection has cleaned up after itself.
bool descriptorsBackTo(int count) {
    auto deadline = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (nettest::openDescriptorCount() > count) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A plain connection with the test holding the server side.
struct PlainLink {
    Listener listener;
    net::TcpConnection connection{TRANSPORT_TIMEOUT_MS, testTrust()};
    Peer peer;

    void open() {
        connection.connect("127.0.0.1", listener.port(), false);
        peer = listener.accept(WAIT_MS);
        ASSERT_TRUE(peer.valid());
        ASSERT_EQ(pumpWhile(connection, net::Connecting), net::Connected) << connection.error();
    }
};

class LineTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(link.open()); }
    PlainLink link;
    net::TcpConnection& connection = link.connection;
    Peer& peer = link.peer;
};

//------------------------------------------------------------------------------
// Lines in
//------------------------------------------------------------------------------

TEST_F(LineTransport, SplitsAtLineFeedsDropsOneCarriageReturnAndKeepsTheRest) {
    ASSERT_TRUE(peer.sendAll("A\r\nB\n\nC"));
    EXPECT_EQ(nextLines(connection, 3), (std::vector<std::string>{"A", "B", ""}));
    EXPECT_TRUE(linesWithin(connection, QUIET_MS).empty());

    ASSERT_TRUE(peer.sendAll("D\r\r\n"));
    std::string line;
    ASSERT_TRUE(receiveWithin(connection, line));
    EXPECT_EQ(line, "CD\r");
    EXPECT_EQ(connection.state(), net::Connected);
}

TEST_F(LineTransport, LineSplitOverSeveralReadsArrivesOnceWhole) {
    for (const char* piece : {"Hal", "lo We", "lt"}) {
        ASSERT_TRUE(peer.sendAll(piece));
        EXPECT_TRUE(linesWithin(connection, 20).empty());
    }
    ASSERT_TRUE(peer.sendAll("\n"));
    EXPECT_EQ(nextLines(connection, 1), (std::vector<std::string>{"Hallo Welt"}));
    EXPECT_TRUE(linesWithin(connection, QUIET_MS).empty());
}

TEST_F(LineTransport, UnfinishedLineOfTheLimitIsKept) {
    std::string longest(2048, 'x');
    ASSERT_TRUE(peer.sendAll(longest));
    EXPECT_TRUE(linesWithin(connection, QUIET_MS).empty());
    EXPECT_EQ(connection.state(), net::Connected);
    ASSERT_TRUE(peer.sendAll("\n"));
    std::string line;
    ASSERT_TRUE(receiveWithin(connection, line));
    EXPECT_EQ(line, longest);
}

TEST_F(LineTransport, UnfinishedLineOverTheLimitFails) {
    std::string complete = "fertig\n";
    ASSERT_TRUE(peer.sendAll(complete + std::string(2049, 'x')));
    EXPECT_EQ(pumpWhile(connection, net::Connected), net::Failed);
    EXPECT_EQ(connection.error(), GARBLED);
    std::string line;
    EXPECT_TRUE(connection.receive(line));  // what arrived before the failure stays
    EXPECT_EQ(line, "fertig");
    EXPECT_TRUE(peer.waitClosed(WAIT_MS));
}

TEST_F(LineTransport, LastLineBeforeThePeerClosesIsStillDelivered) {
    ASSERT_TRUE(peer.sendAll("TSCHUESS\n"));
    peer.close();
    std::string line;
    ASSERT_TRUE(receiveWithin(connection, line));
    EXPECT_EQ(line, "TSCHUESS");
    EXPECT_FALSE(connection.receive(line));
    EXPECT_EQ(connection.state(), net::Failed);
    EXPECT_EQ(connection.error(), PEER_CLOSED);
    EXPECT_FALSE(connection.secure());
}

//------------------------------------------------------------------------------
// Lines out
//------------------------------------------------------------------------------

TEST_F(LineTransport, SendPutsTheLineAndOneLineFeedOnTheWire) {
    connection.send("abc");
    EXPECT_EQ(peer.receive(4, WAIT_MS), "abc\n");
    EXPECT_EQ(peer.receive(1, QUIET_MS), "");
    EXPECT_EQ(connection.pending(), 0u);
}

TEST_F(LineTransport, PeerThatNeverReadsFailsOnceOverOneMebibyteWaits) {
    const std::string block(64 * 1024, 'x');
    std::size_t offered = 0;
    while (connection.state() == net::Connected && offered < 256u * 1024 * 1024) {
        connection.send(block);
        offered += block.size() + 1;
    }
    EXPECT_EQ(connection.state(), net::Failed);
    EXPECT_EQ(connection.error(), "Der Server nimmt keine Daten mehr an.");
    EXPECT_EQ(connection.pending(), 0u);
}

TEST(LineTransportStates, SendQueuesNothingUnlessConnected) {
    net::TcpConnection connection(TRANSPORT_TIMEOUT_MS, net::TrustOptions{});
    connection.send("idle");
    EXPECT_EQ(connection.pending(), 0u);

    Listener listener;
    connection.connect("127.0.0.1", listener.port(), false);
    connection.send("connecting");  // no pump yet: certainly still Connecting
    EXPECT_EQ(connection.pending(), 0u);
    Peer peer = listener.accept(WAIT_MS);
    ASSERT_EQ(pumpWhile(connection, net::Connecting), net::Connected);
    EXPECT_EQ(peer.receive(1, QUIET_MS), "");

    peer.close();
    ASSERT_EQ(pumpWhile(connection, net::Connected), net::Failed);
    connection.send("failed");
    EXPECT_EQ(connection.pending(), 0u);
}

//------------------------------------------------------------------------------
// Connecting
//------------------------------------------------------------------------------

struct ConnectFailure {
    const char* what;
    std::string host;
    int port;
    std::string message;
};

TEST(LineTransportConnect, FailuresTellWhatWentWrong) {
    const nettest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    const std::vector<ConnectFailure> cases = {
        {"unknown name", "nosuchhost.invalid", 7777, "Der Server \"nosuchhost.invalid\" wurde nicht gefunden."},
        {"refused port", "127.0.0.1", closed.port(), "Der Server ist nicht erreichbar."},
    };
    for (const ConnectFailure& c : cases) {
        SCOPED_TRACE(c.what);
        net::TcpConnection connection(TRANSPORT_TIMEOUT_MS, net::TrustOptions{});
        connection.connect(c.host, c.port, false);
        EXPECT_EQ(pumpWhile(connection, net::Connecting), net::Failed);
        EXPECT_EQ(connection.error(), c.message);
    }
}

// A listener whose one-place queue is taken drops further connection
// requests, so that a connect there runs into its timeout.
TEST(LineTransportConnect, ServerThatTakesNoConnectionsDoesNotAnswer) {
    Listener full(0);
    std::string error;
    long long first = net::sys::openSocket("127.0.0.1", full.port(), TRANSPORT_TIMEOUT_MS, error);
    ASSERT_GE(first, 0) << error;

    net::TcpConnection connection(300, net::TrustOptions{});
    connection.connect("127.0.0.1", full.port(), false);
    EXPECT_EQ(pumpWhile(connection, net::Connecting), net::Failed);
    EXPECT_EQ(connection.error(), "Der Server antwortet nicht.");
    net::sys::closeSocket(first);
}

// The worker of a given-up attempt finishes on its own, whether its handshake
// succeeds late or runs into the deadline, and closes its socket.
TEST(LineTransportConnect, CloseWhileConnectingDiscardsTheLateConnection) {
    // Made before the count: making them starts programs, which under Wine
    // leaves a descriptor of the program file open in this process.
    const nettest::ServerIdentity identity = localhostIdentity();
    for (bool serverAnswers : {true, false}) {
        SCOPED_TRACE(serverAnswers ? "handshake completes after close" : "server never answers the hello");
        Listener listener;
        int descriptorsBefore = nettest::openDescriptorCount();
        net::TcpConnection connection(serverAnswers ? TRANSPORT_TIMEOUT_MS : 300, testTrust());
        connection.connect("localhost", listener.port(), true);
        connection.close();
        EXPECT_EQ(connection.state(), net::Idle);

        Peer peer = listener.accept(WAIT_MS);
        ASSERT_TRUE(peer.valid());
        if (serverAnswers) {
            ASSERT_TRUE(peer.startTls(identity, WAIT_MS));
        }
        EXPECT_TRUE(peer.waitClosed(WAIT_MS));  // the worker closed its socket
        peer.close();
        EXPECT_TRUE(descriptorsBackTo(descriptorsBefore));
        EXPECT_EQ(connection.state(), net::Idle);
        EXPECT_EQ(connection.error(), "");
        EXPECT_FALSE(connection.secure());
    }
}

TEST(LineTransportConnect, ConnectWhileConnectedClosesTheOldConnectionFirst) {
    PlainLink old;
    ASSERT_NO_FATAL_FAILURE(old.open());
    ASSERT_TRUE(old.peer.sendAll("alt\n"));

    // The new server holds back its half of the handshake, so Connecting lasts.
    Listener next;
    old.connection.connect("localhost", next.port(), true);
    EXPECT_EQ(old.connection.state(), net::Connecting);
    EXPECT_TRUE(old.peer.waitClosed(WAIT_MS));
    std::string line;
    EXPECT_FALSE(old.connection.receive(line));

    Peer peer = next.accept(WAIT_MS);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(peer.startTls(localhostIdentity(), WAIT_MS));
    ASSERT_EQ(pumpWhile(old.connection, net::Connecting), net::Connected) << old.connection.error();
    EXPECT_TRUE(old.connection.secure());
    ASSERT_TRUE(peer.sendAll("neu\n"));
    ASSERT_TRUE(receiveWithin(old.connection, line));
    EXPECT_EQ(line, "neu");
}

//------------------------------------------------------------------------------
// TLS
//------------------------------------------------------------------------------

// A TLS line connection to a scripted peer that has completed its handshake.
class LineTransportTls : public ::testing::Test {
protected:
    void SetUp() override {
        connection.connect("localhost", listener.port(), true);
        peer = listener.accept(WAIT_MS);
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(peer.startTls(localhostIdentity(), WAIT_MS));
        ASSERT_EQ(pumpWhile(connection, net::Connecting), net::Connected) << connection.error();
    }

    Listener listener;
    net::TcpConnection connection{TRANSPORT_TIMEOUT_MS, testTrust()};
    Peer peer;
};

TEST_F(LineTransportTls, ExchangesLinesAndSeesTheCloseNotification) {
    EXPECT_TRUE(connection.secure());
    EXPECT_EQ(connection.error(), "");

    connection.send("HALLO 2");
    EXPECT_EQ(peer.receiveUntil("\n", WAIT_MS), "HALLO 2\n");
    ASSERT_TRUE(peer.sendAll("WILLKOMMEN\r\n\nZEILE"));
    EXPECT_EQ(nextLines(connection, 2), (std::vector<std::string>{"WILLKOMMEN", ""}));
    EXPECT_TRUE(linesWithin(connection, QUIET_MS).empty());

    ASSERT_TRUE(peer.sendAll(" ENDE\n"));
    peer.close();  // with a close notification
    EXPECT_EQ(nextLines(connection, 1), (std::vector<std::string>{"ZEILE ENDE"}));
    EXPECT_EQ(pumpWhile(connection, net::Connected), net::Failed);
    EXPECT_EQ(connection.error(), PEER_CLOSED);
    EXPECT_FALSE(connection.secure());
}

// A TLS write that would block has taken its record already and must be
// repeated with the same bytes; lines sent meanwhile must not be counted as
// written with it.
TEST_F(LineTransportTls, LinesSentWhileTheSocketIsFullArriveIntact) {

    auto numbered = [](int n) { return std::to_string(n) + ":" + std::string(1000, 'a' + n % 26); };
    int sent = 0;
    while (connection.pending() == 0 && sent < 100000)  // until the peer's side is full
        connection.send(numbered(sent++));
    ASSERT_GT(connection.pending(), 0u);
    for (int more = 0; more < 50; ++more)
        connection.send(numbered(sent++));
    ASSERT_EQ(connection.state(), net::Connected) << connection.error();

    std::string expected;
    for (int n = 0; n < sent; ++n)
        expected += numbered(n) + "\n";

    // The peer reads on a thread of its own while the transport is pumped.
    // Megabytes over TLS take a while on a busy machine (and under Wine):
    // both sides give up only when nothing has moved for WAIT_MS.
    std::string received;
    std::thread reader([this, &received, size = expected.size()] {
        while (received.size() < size) {
            std::string more = peer.receive(size - received.size(), WAIT_MS);
            if (more.empty()) break;
            received += more;
        }
    });
    std::size_t left = connection.pending();
    auto deadline = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (connection.state() == net::Connected && connection.pending() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (connection.pending() < left) {
            left = connection.pending();
            deadline = Clock::now() + std::chrono::milliseconds(WAIT_MS);
        }
    }
    EXPECT_EQ(connection.pending(), 0u);
    reader.join();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "lines were lost or garbled";
}

}  // namespace
