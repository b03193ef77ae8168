// Three instances of the server on one PostgreSQL database, as one service:
// players on different instances (through HAProxy or straight to an
// instance) meet by room code and by QUICK, friends see each other's
// presence and records and invite each other across instances, a second
// sign-in elsewhere ends the first; an instance killed in the middle of a
// match, and the database stopped and started under running instances.
// Every line a player receives is checked by the game's own parser.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/server/board_mirror.h"
#include "tests/server/cluster_fixture.h"
#include "tests/server/postgres_fixture.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

class Cluster : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cluster.start(3)) << cluster.failure; }
    void TearDown() override {
        if (!pgtest::postgres().running()) pgtest::postgres().start();
        if (!HasFailure()) return;
        for (std::size_t i = 0; i < cluster.servers.size(); ++i)
            std::cout << "log of instance " << i << ":\n" << cluster.servers[i]->log() << "\n";
    }

    int port(int instance) const { return cluster.servers[static_cast<std::size_t>(instance)]->port; }

    // A line client of a new account (password 12345678) on that instance.
    LineClient account(int instance, const std::string& name) { return registeredClient(port(instance), name); }

    // The code of the room a client is seated in next.
    static std::string roomOf(LineClient& client) {
        const std::string line = client.waitFor("ROOM ");
        return line.size() >= 10 ? line.substr(5, 5) : "";
    }
    // The code of the last room among the lines a client read.
    static std::string lastRoomOf(const LineClient& client) {
        for (auto line = client.received.rbegin(); line != client.received.rend(); ++line)
            if (line->rfind("ROOM ", 0) == 0) return line->substr(5, 5);
        return "";
    }
    // The seat of the last room among the lines a client read (0: none).
    static int lastSeatOf(const LineClient& client) {
        for (auto line = client.received.rbegin(); line != client.received.rend(); ++line)
            if (line->rfind("ROOM ", 0) == 0 && line->size() == 12) return std::atoi(line->c_str() + 11);
        return 0;
    }
    // Keeps a match busy for `ms`: the guest moves, and each move comes back
    // to both, so the match plays on all the while.
    static void playOn(LineClient& mover, LineClient& other, int slot, std::uint32_t& seq, int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            ++seq;
            mover.line("IN " + std::to_string(seq) + " " + std::to_string(seq % 2));
            const std::string echo = "S " + std::to_string(slot) + " " + std::to_string(seq) + " ";
            ASSERT_NE(mover.waitFor(echo), "") << "the match stopped";
            ASSERT_NE(other.waitFor(echo), "") << "the match stopped";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a player's pace, within the line rate
        }
    }

    // Reads until a line that is exactly `line` (true) or the deadline.
    static bool waitForLine(LineClient& client, const std::string& line, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string got;
        while (Clock::now() < deadline)
            if (client.readLine(got, 50) && got == line) return true;
        return false;
    }

    // Seat 1 hard-drops until the match ends; both read everything meanwhile.
    // Returns the END line both got (empty when they differ or none came).
    // `stateLines`: the lines about seat 1 each of them got before the end.
    static std::string dropUntilTopOut(LineClient& dropper, LineClient& other, int stateLines[2]) {
        std::string endOfDropper, endOfOther, line;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (std::uint32_t seq = 1; (endOfDropper.empty() || endOfOther.empty()) && Clock::now() < deadline; ++seq) {
            if (endOfDropper.empty()) dropper.line("IN " + std::to_string(seq) + " 3");
            while (endOfDropper.empty() && dropper.readLine(line, 10)) {
                if (line.rfind("END ", 0) == 0) endOfDropper = line;
                if (line.rfind("S 1 ", 0) == 0) ++stateLines[0];
            }
            while (endOfOther.empty() && other.readLine(line, 10)) {
                if (line.rfind("END ", 0) == 0) endOfOther = line;
                if (line.rfind("S 1 ", 0) == 0) ++stateLines[1];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));  // within the line rate
        }
        return endOfDropper == endOfOther ? endOfDropper : "";
    }

    long long inDatabase(const std::string& query) { return pgtest::postgres().number(cluster.db, query); }

    // A player hears QUEUED before the other instances see it waiting: wait
    // until they do, so that the next one to ask pairs with it.
    void waitQueuedForOthers() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (inDatabase("SELECT COUNT(*) FROM quick_waiting") != 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(inDatabase("SELECT COUNT(*) FROM quick_waiting"), 1) << "the waiting player is not listed";
    }

    // A room's code reaches the other instances a moment after its player
    // (a person reading it out takes longer): wait until it is listed.
    void waitListed(const std::string& code) {
        const std::string query = "SELECT COUNT(*) FROM rooms WHERE code = '" + code + "'";
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (inDatabase(query) != 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(inDatabase(query), 1) << code << " is not listed";
    }

    ClusterFixture cluster;
};

// Through HAProxy: two guests that land on different instances meet by code;
// the room's instance plays the match, the other carries its player's lines.
TEST_F(Cluster, PlayersOnDifferentInstancesJoinByCodeAndPlayToATopOut) {
    ASSERT_TRUE(cluster.startBalancer()) << cluster.failure;
    int annaOn = -1, bobOn = -1;
    LineClient anna = cluster.guestThroughBalancer("Anna", {}, annaOn);
    ASSERT_GE(annaOn, 0) << "no player got through HAProxy";
    LineClient bob = cluster.guestThroughBalancer("Bob", {annaOn}, bobOn);
    ASSERT_GE(bobOn, 0) << "HAProxy sent every address to one instance";

    anna.line("CREATE");
    const std::string code = roomOf(anna);
    ASSERT_EQ(code.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(waitListed(code));
    bob.line("JOIN " + code);
    EXPECT_TRUE(waitForLine(bob, "ROOM " + code + " 2"));
    EXPECT_TRUE(waitForLine(bob, "PLAYER 1 0 g Anna"));
    EXPECT_TRUE(waitForLine(anna, "PLAYER 2 0 g Bob"));
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("GO"), "");
    ASSERT_NE(bob.waitFor("GO"), "");
    int stateLines[2] = {0, 0};
    EXPECT_EQ(dropUntilTopOut(anna, bob, stateLines), "END 2 topout");
    EXPECT_GE(stateLines[0], 5);  // a stack of pieces, however they fell
    EXPECT_EQ(stateLines[1], stateLines[0]) << "Bob did not get every one of Anna's states";
    EXPECT_EQ(cluster.instanceLogging("opened room " + code, 0), annaOn);
}

TEST_F(Cluster, QuickPairsPlayersWaitingOnDifferentInstances) {
    LineClient anna = guestClient(port(0), "Anna");
    anna.line("QUICK");
    ASSERT_EQ(anna.waitFor("QUEUED"), "QUEUED");
    ASSERT_NO_FATAL_FAILURE(waitQueuedForOthers());
    LineClient bob = guestClient(port(1), "Bob");
    bob.line("QUICK");
    ASSERT_NE(bob.waitFor("START"), "") << "QUICK did not pair across instances";
    ASSERT_NE(anna.waitFor("START"), "");
    const std::string code = lastRoomOf(anna);  // the one who waited holds the room
    EXPECT_NE(std::find(bob.received.begin(), bob.received.end(), "ROOM " + code + " 2"), bob.received.end());
    ASSERT_NE(bob.waitFor("GO"), "");
    bob.line("IN 1 1");  // right: the server's answer carries the sequence number back
    EXPECT_NE(bob.waitFor("S 2 1 "), "");
    EXPECT_NE(anna.waitFor("S 2 1 "), "");

    // Two more on the third instance meet each other there, and nobody is left listed as waiting.
    LineClient carl = guestClient(port(2), "Carl"), dora = guestClient(port(2), "Dora");
    carl.line("QUICK");
    ASSERT_EQ(carl.waitFor("QUEUED"), "QUEUED");
    dora.line("QUICK");
    EXPECT_NE(dora.waitFor("START"), "");
    // Carl's listing and its removal are written in order after the players
    // heard of them, and a busy instance may not have written even the first
    // one yet. A room opened after them on the same instance is listed in the
    // same order, so once it is, both are written.
    LineClient eve = guestClient(port(2), "Eve");
    eve.line("CREATE");
    ASSERT_NO_FATAL_FAILURE(waitListed(roomOf(eve)));
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM quick_waiting"), 0);
}

TEST_F(Cluster, FriendsSeePresenceRecordsAndInvitationsAcrossInstances) {
    LineClient anna = account(0, "anna"), bob = account(1, "bob"), carl = account(2, "carl");
    anna.line("ADDFRIEND bob");
    EXPECT_TRUE(waitForLine(bob, "FRIEND i off 0 0 anna"));
    bob.line("ADDFRIEND anna");
    EXPECT_TRUE(waitForLine(anna, "FRIEND f on 0 0 bob"));
    EXPECT_TRUE(waitForLine(bob, "FRIEND f on 0 0 anna"));

    // Bob plays Carl (QUICK across): Anna sees him playing, then his win.
    bob.line("QUICK");
    ASSERT_EQ(bob.waitFor("QUEUED"), "QUEUED");
    carl.line("QUICK");
    ASSERT_NE(carl.waitFor("GO"), "");
    EXPECT_TRUE(waitForLine(anna, "FRIEND f play 0 0 bob"));
    carl.line("LEAVE");
    EXPECT_TRUE(waitForLine(bob, "RECORD 1 0"));
    EXPECT_TRUE(waitForLine(anna, "FRIEND f on 1 0 bob"));
    bob.line("LEAVE");
    ASSERT_EQ(bob.waitFor("LEFT"), "LEFT");

    // An invitation rejected, then one accepted: Bob joins Anna's room on her instance.
    anna.line("INVITE bob");
    const std::string code = roomOf(anna);
    EXPECT_TRUE(waitForLine(bob, "INVITE " + code + " anna"));
    bob.line("REJECT anna");
    EXPECT_TRUE(waitForLine(anna, "REJECTED bob"));
    anna.line("INVITE bob");
    EXPECT_TRUE(waitForLine(bob, "INVITE " + code + " anna"));
    bob.line("JOIN " + code);
    EXPECT_TRUE(waitForLine(bob, "ROOM " + code + " 2"));
    EXPECT_TRUE(waitForLine(anna, "PLAYER 2 0 a bob"));

    // Bob sits in Anna's room: Carl's invitation is refused on Bob's instance as busy.
    carl.line("ADDFRIEND bob");
    bob.line("ADDFRIEND carl");
    EXPECT_TRUE(waitForLine(carl, "FRIEND f on 1 0 bob"));
    carl.line("INVITE bob");
    EXPECT_NE(carl.waitFor("ROOM "), "");  // Carl's room opens first
    EXPECT_EQ(carl.waitFor("ERROR"), "ERROR busy");
    // Offline friends: Bob goes, Anna sees it.
    bob.close();
    EXPECT_TRUE(waitForLine(anna, "FRIEND f off 1 0 bob"));
}

// Signing in on another instance ends the session on the first with
// "elsewhere", and friends see the player on, never off.
TEST_F(Cluster, ASecondSignInOnAnotherInstanceEndsTheFirst) {
    LineClient anna = account(0, "anna"), bob = account(2, "bob");
    anna.line("ADDFRIEND bob");
    bob.line("ADDFRIEND anna");
    ASSERT_TRUE(waitForLine(bob, "FRIEND f on 0 0 anna"));

    LineClient again;
    ASSERT_TRUE(again.connect(port(1)));
    again.line("HELLO 2");
    again.line("LOGIN anna 12345678");
    ASSERT_NE(again.waitFor("ME a ", 30000), "");
    EXPECT_EQ(anna.waitFor("ERROR"), "ERROR elsewhere");
    EXPECT_TRUE(anna.waitClosed());
    bob.line("PING 5");
    ASSERT_EQ(bob.waitFor("PONG"), "PONG 5");
    for (const std::string& line : bob.received) EXPECT_NE(line, "FRIEND f off 0 0 anna");
    EXPECT_EQ(inDatabase("SELECT instance FROM online o JOIN accounts a ON a.id = o.account WHERE a.name = 'anna'"),
              cluster.ids[1]);
}

// Wrong passwords for one account from eight machines at the same moment,
// spread over the three instances: the account's failures are counted for
// all of them together, so five are checked and three refused, as on one.
TEST_F(Cluster, FailedSignInsOfAnAccountCountOnEveryInstance) {
    account(0, "anna");
    std::vector<LineClient> guessers;
    for (int i = 0; i < 8; ++i) guessers.push_back(greeted(port(i % 3), "127.0.3." + std::to_string(i + 1)));
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> got = wrongPasswordsAtOnce(guessers, "anna");
    EXPECT_EQ(countOf(got, "ERROR badlogin"), 5);
    EXPECT_EQ(countOf(got, "ERROR loginrate"), 3);
    LineClient owner;
    ASSERT_TRUE(owner.connect(port(2), 0, "127.0.3.20"));
    owner.line("HELLO 2");
    owner.line("LOGIN anna 12345678");  // locked for the window on every instance, the right password too
    EXPECT_EQ(owner.waitFor("ERROR", 20000), "ERROR loginrate");
    owner.line("RESUME anna AAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(owner.waitFor("ERROR", 20000), "ERROR loginrate");
}

// An instance killed in the middle of a match: the opponent on another
// instance is told as on a dropped connection and keeps a room of that code;
// matches between other instances play on; the dead one's rooms and
// sign-ins are gone, and its players' friends see them off.
TEST_F(Cluster, AnInstanceKilledMidMatch) {
    // Anna (on instance 0, the room's) plays Bob (on 1); Carl (on 1) plays Dora (on 2).
    LineClient anna = account(0, "anna"), bob = guestClient(port(1), "Bob");
    LineClient carl = guestClient(port(1), "Carl"), dora = guestClient(port(2), "Dora");
    LineClient fritz = account(2, "fritz");
    anna.line("ADDFRIEND fritz");
    fritz.line("ADDFRIEND anna");
    ASSERT_TRUE(waitForLine(fritz, "FRIEND f on 0 0 anna"));
    LineClient lonely = guestClient(port(0), "Lonely");
    lonely.line("CREATE");
    const std::string lonelyRoom = roomOf(lonely);
    for (auto [host, guest] : {std::pair{&anna, &bob}, std::pair{&carl, &dora}}) {
        host->line("CREATE");
        const std::string code = roomOf(*host);
        ASSERT_NO_FATAL_FAILURE(waitListed(code));
        guest->line("JOIN " + code);
        ASSERT_NE(guest->waitFor("ROOM "), "");
        host->line("READY 1");
        guest->line("READY 1");
        ASSERT_NE(guest->waitFor("GO"), "");
        ASSERT_NE(host->waitFor("GO"), "");
    }
    const std::string annasRoom = lastRoomOf(anna);

    cluster.servers[0]->kill();
    // Bob hears it as a dropped opponent: the win, the empty seat, his own seat.
    EXPECT_EQ(bob.waitFor("END"), "END 2 gone");
    EXPECT_EQ(bob.waitFor("GONE"), "GONE 1");
    EXPECT_TRUE(waitForLine(bob, "PLAYER 2 0 g Bob"));
    // Carl and Dora play on across instances 1 and 2.
    dora.line("IN 1 0");
    EXPECT_NE(dora.waitFor("S 2 1 "), "");
    EXPECT_NE(carl.waitFor("S 2 1 "), "");
    carl.line("IN 1 1");
    EXPECT_NE(dora.waitFor("S 1 1 "), "");

    // Within the heartbeat timeout the dead instance is gone with its rooms
    // and sign-ins; Bob's room is kept by his instance under the same code.
    const std::string dead = std::to_string(cluster.ids[0]);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (inDatabase("SELECT COUNT(*) FROM instances WHERE id = " + dead) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM instances WHERE id = " + dead), 0);
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM rooms WHERE instance = " + dead), 0);
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM online WHERE instance = " + dead), 0);
    EXPECT_TRUE(waitForLine(fritz, "FRIEND f off 0 0 anna"));
    LineClient late = guestClient(port(2), "Late");
    late.line("JOIN " + lonelyRoom);
    EXPECT_EQ(late.waitFor("ERROR"), "ERROR noroom");
    late.line("JOIN " + annasRoom);
    EXPECT_TRUE(waitForLine(late, "ROOM " + annasRoom + " 1"));  // Bob's room, on his instance now
    EXPECT_TRUE(waitForLine(bob, "PLAYER 1 0 g Late"));
}

// An instance stopped as in draining (SIGTERM): its players hear "shutdown",
// an opponent on another instance hears it as a dropped connection, and the
// instance has left the database with its rooms and sign-ins by the time it
// has ended, without the others' heartbeat timeout.
TEST_F(Cluster, AStoppedInstanceLeavesAtOnce) {
    LineClient anna = account(0, "anna"), bob = guestClient(port(1), "Bob");
    LineClient fritz = account(2, "fritz");
    anna.line("ADDFRIEND fritz");
    fritz.line("ADDFRIEND anna");
    ASSERT_TRUE(waitForLine(fritz, "FRIEND f on 0 0 anna"));
    anna.line("CREATE");
    const std::string code = roomOf(anna);
    ASSERT_NO_FATAL_FAILURE(waitListed(code));
    bob.line("JOIN " + code);
    ASSERT_NE(bob.waitFor("ROOM "), "");
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(bob.waitFor("GO"), "");
    ASSERT_NE(anna.waitFor("GO"), "");

    EXPECT_EQ(cluster.servers[0]->stop(), 0);
    EXPECT_EQ(anna.waitFor("ERROR"), "ERROR shutdown");
    const std::string gone = std::to_string(cluster.ids[0]);
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM instances WHERE id = " + gone), 0);
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM rooms WHERE instance = " + gone), 0);
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM online WHERE instance = " + gone), 0);
    EXPECT_EQ(bob.waitFor("END"), "END 2 gone");
    EXPECT_EQ(bob.waitFor("GONE"), "GONE 1");
    EXPECT_TRUE(waitForLine(bob, "PLAYER 2 0 g Bob"));
    EXPECT_TRUE(waitForLine(fritz, "FRIEND f off 0 0 anna"));
    LineClient late = guestClient(port(2), "Late");
    late.line("JOIN " + code);
    EXPECT_TRUE(waitForLine(late, "ROOM " + code + " 1"));  // Bob's room, on his instance now
}

// The database stops and starts under running instances: a match across
// instances plays on, sign-ins are refused meanwhile and work again after,
// no instance is taken for dead, and results confirmed are kept.
TEST_F(Cluster, TheDatabaseStopsAndStartsUnderRunningInstances) {
    // Anna waits first, so her instance holds the room and Bob's moves go
    // over the link all through the outage.
    LineClient anna = account(0, "anna"), bob = account(1, "bob");
    anna.line("QUICK");
    ASSERT_EQ(anna.waitFor("QUEUED"), "QUEUED");
    ASSERT_NO_FATAL_FAILURE(waitQueuedForOthers());
    bob.line("QUICK");
    ASSERT_NE(bob.waitFor("GO", 10000), "");
    ASSERT_NE(anna.waitFor("GO", 10000), "");
    const int bobsSeat = lastSeatOf(bob);
    ASSERT_NE(bobsSeat, 0);

    ASSERT_TRUE(pgtest::postgres().stop());
    LineClient newcomer;
    ASSERT_TRUE(newcomer.connect(port(2)));
    newcomer.line("HELLO 2");
    newcomer.line("REGISTER carl 12345678");
    EXPECT_EQ(newcomer.waitFor("ERROR", 20000), "ERROR internal");
    // The match across instances plays on, longer than the heartbeat timeout without the database.
    std::uint32_t seq = 0;
    ASSERT_NO_FATAL_FAILURE(playOn(bob, anna, bobsSeat, seq, 2 * TEST_NODE_TIMEOUT_MS));
    ASSERT_TRUE(pgtest::postgres().start()) << pgtest::postgres().failure;

    anna.line("LEAVE");  // Bob wins, written once the database is back
    EXPECT_TRUE(waitForLine(bob, "RECORD 1 0", 20000));
    ASSERT_EQ(anna.waitFor("LEFT"), "LEFT");
    anna.line("JOIN " + lastRoomOf(bob));  // back into Bob's room, on his instance
    ASSERT_NE(anna.waitFor("ROOM "), "");
    std::string answer;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (answer.rfind("ME a ", 0) != 0 && Clock::now() < deadline) {
        newcomer.line("REGISTER carl 12345678");
        answer = newcomer.waitFor("", 10000);
        if (answer == "ERROR internal") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(answer.rfind("ME a ", 0), 0u) << answer;
    // Twice the timeout later every instance is alive and listed: Bob and
    // Anna play a new match across instances meanwhile.
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(bob.waitFor("GO", 10000), "");
    ASSERT_NE(anna.waitFor("GO", 10000), "");
    seq = 0;
    ASSERT_NO_FATAL_FAILURE(playOn(bob, anna, bobsSeat, seq, 2 * TEST_NODE_TIMEOUT_MS));
    for (auto& server : cluster.servers) EXPECT_TRUE(server->running());
    EXPECT_EQ(inDatabase("SELECT COUNT(*) FROM instances"), 3);
    EXPECT_EQ(inDatabase("SELECT wins FROM accounts WHERE name = 'bob'"), 1);
    LineClient dora = guestClient(port(2), "Dora");
    dora.line("QUICK");
    ASSERT_EQ(dora.waitFor("QUEUED"), "QUEUED");
    LineClient emil = guestClient(port(0), "Emil");
    emil.line("QUICK");
    EXPECT_NE(emil.waitFor("START"), "") << "QUICK across instances after the outage";
}

// The links only take instances that know the secret.
TEST_F(Cluster, TheNodePortRefusesAnInstanceWithoutTheSecret) {
    // A fourth instance with another secret: its players cannot reach the others' rooms.
    ClusterFixture stranger;
    stranger.db = cluster.db;
    stranger.secretFile = stranger.folder.file("secret");
    std::ofstream(stranger.secretFile) << "ein-anderes-geheimnis-das-keiner-kennt-0123456789\n";
    ::chmod(stranger.secretFile.c_str(), 0600);
    stranger.servers.push_back(std::make_unique<ServerProcess>());
    stranger.ids.push_back(0);
    ASSERT_TRUE(stranger.startInstance(0)) << stranger.failure;
    LineClient anna = guestClient(port(0), "Anna");
    anna.line("CREATE");
    const std::string code = roomOf(anna);
    ASSERT_NO_FATAL_FAILURE(waitListed(code));
    LineClient eve = guestClient(stranger.servers[0]->port, "Eve");
    eve.line("JOIN " + code);
    EXPECT_EQ(eve.waitFor("ERROR"), "ERROR noroom");
    for (const std::string& line : anna.received) EXPECT_EQ(line.find("Eve"), std::string::npos);
    EXPECT_NE(cluster.servers[0]->log().find("does not know the shared secret"), std::string::npos);

    // And the secret file must be the owner's alone.
    ::chmod(stranger.secretFile.c_str(), 0640);
    std::vector<std::string> args = stranger.argsOf();
    args.insert(args.begin(), {"--port", "0"});
    EXPECT_EQ(runServerCommand(args, ""), 2);
    EXPECT_EQ(runServerCommand({"--db", cluster.db, "--port", "0"}, ""), 2);  // PostgreSQL needs the node options
}

// Behind HAProxy the limits per address count the players' own addresses,
// which its PROXY headers name, not HAProxy's; from anyone else a PROXY line
// is no header but a fault.
TEST(ClusterLimits, LimitsPerAddressCountThePlayersBehindHaproxy) {
    ClusterFixture cluster;
    ASSERT_TRUE(cluster.start(1, {"--max-per-address", "2"})) << cluster.failure;
    ASSERT_TRUE(cluster.startBalancer()) << cluster.failure;
    auto through = [&](const char* from) {
        LineClient client;
        EXPECT_TRUE(client.connect(cluster.balancerPort, 0, from));
        client.line("HELLO 2");
        return client;
    };
    LineClient first = through("127.0.2.1"), second = through("127.0.2.1");
    EXPECT_EQ(first.waitFor("WELCOME"), "WELCOME 1");
    EXPECT_EQ(second.waitFor("WELCOME"), "WELCOME 1");
    LineClient third = through("127.0.2.1");
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR serverfull");
    LineClient elsewhere = through("127.0.2.2");
    EXPECT_EQ(elsewhere.waitFor("WELCOME"), "WELCOME 1");

    LineClient forged;
    ASSERT_TRUE(forged.connect(cluster.servers[0]->port, 0, "127.0.2.3"));
    forged.send("PROXY TCP4 10.9.9.9 127.0.0.1 1 2\r\n");
    EXPECT_EQ(forged.waitFor("ERROR"), "ERROR syntax");
}

// Two instances, --max-watchers 3 on both.
class ClusterWatching : public Cluster {
protected:
    void SetUp() override { ASSERT_TRUE(cluster.start(2, {"--max-watchers", "3"})) << cluster.failure; }

    // The room's lines a client read from the first that is `first` on, up to
    // the first that is `last` (empty: all); FRIEND lines left out.
    static std::vector<std::string> linesFrom(const LineClient& client, const std::string& first,
                                              const std::string& last = "") {
        std::vector<std::string> lines;
        auto line = std::find(client.received.begin(), client.received.end(), first);
        for (; line != client.received.end() && (lines.empty() || lines.back() != last); ++line)
            if (line->rfind("FRIEND ", 0) != 0) lines.push_back(*line);
        return lines;
    }
};

// Both players on instance 0. Carl watches from instance 1 by code before the
// match, Gus on instance 0 as well, Dora from instance 1 by WATCHFRIEND while
// it runs: the watchers of instance 1 get the lines Gus gets, in his order,
// and the players' boards after every line; the audience and --max-watchers
// count the watchers of both instances; LEAVE, and LEFT when the room goes.
TEST_F(ClusterWatching, WatchersOnAnotherInstanceSeeWhatLocalOnesSee) {
    LineClient anna = account(0, "anna"), dora = account(1, "dora");
    anna.line("ADDFRIEND dora");
    dora.line("ADDFRIEND anna");
    ASSERT_TRUE(waitForLine(dora, "FRIEND f on 0 0 anna"));
    LineClient bob = guestClient(port(0), "Bob");
    anna.line("CREATE");
    const std::string code = roomOf(anna);
    ASSERT_EQ(code.size(), 5u);
    bob.line("JOIN " + code);
    const std::string annaSeated = bob.waitFor("PLAYER 1"), bobSeated = anna.waitFor("PLAYER 2");
    ASSERT_NO_FATAL_FAILURE(waitListed(code));

    LineClient carl = guestClient(port(1), "Carl");
    carl.line("WATCH " + code);
    ASSERT_TRUE(waitForLine(carl, "AUDIENCE 1"));
    EXPECT_EQ(linesFrom(carl, "WATCHING " + code),
              (std::vector<std::string>{"WATCHING " + code, annaSeated, bobSeated, "AUDIENCE 1"}));
    LineClient gus = guestClient(port(0), "Gus");
    gus.line("WATCH " + code);
    for (LineClient* seen : {&gus, &carl, &anna}) EXPECT_TRUE(waitForLine(*seen, "AUDIENCE 2"));

    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("GO"), "");
    ASSERT_TRUE(waitForLine(dora, "FRIEND f play 0 0 anna"));
    dora.line("WATCHFRIEND anna");
    EXPECT_EQ(dora.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(dora.waitFor("START"), "START 0");
    for (LineClient* seen : {&dora, &gus, &carl}) EXPECT_TRUE(waitForLine(*seen, "AUDIENCE 3"));
    struct Refusal {
        int instance;
        const char* name;
    };
    for (const Refusal& refused : {Refusal{0, "Eve"}, Refusal{1, "Frank"}}) {
        LineClient late = guestClient(port(refused.instance), refused.name);
        late.line("WATCH " + code);
        EXPECT_EQ(late.waitFor("ERROR"), "ERROR roomfull") << "on instance " << refused.instance;
    }

    int stateLinesSeen[2] = {0, 0};
    ASSERT_EQ(dropUntilTopOut(anna, bob, stateLinesSeen), "END 2 topout");
    for (LineClient* w : {&carl, &gus, &dora}) ASSERT_EQ(w->waitFor("END "), "END 2 topout");
    const std::vector<std::string> played = stateLines(anna.received);
    ASSERT_NO_FATAL_FAILURE(expectBoardsFollow(played, carl.received, "WATCHING " + code, 0)) << "Carl";
    ASSERT_NO_FATAL_FAILURE(expectBoardsFollow(played, dora.received, "WATCHING " + code, 2)) << "Dora";

    carl.line("LEAVE");
    EXPECT_EQ(carl.waitFor("LEFT"), "LEFT");
    for (LineClient* seen : {&anna, &gus, &dora}) EXPECT_TRUE(waitForLine(*seen, "AUDIENCE 2"));
    bob.line("LEAVE");
    anna.line("LEAVE");
    for (LineClient* w : {&gus, &dora}) EXPECT_EQ(w->waitFor("LEFT"), "LEFT");
    EXPECT_EQ(linesFrom(carl, "AUDIENCE 2", "END 2 topout"), linesFrom(gus, "AUDIENCE 2", "END 2 topout"));
    EXPECT_EQ(linesFrom(dora, "AUDIENCE 3"), linesFrom(gus, "AUDIENCE 3"));
    dora.line("WATCH " + code);
    EXPECT_EQ(dora.waitFor("ERROR"), "ERROR noroom");
    // Carl and Dora watched over one stream: the room's instance sent each line once for both.
    const std::string log = cluster.servers[0]->log(), stream = "room " + code + ": watchers of instance";
    const std::size_t first = log.find(stream);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(stream, first + 1), std::string::npos) << log;

    // Instance 1 dies: Gus hears LEFT for the room it held, and Anna's room
    // loses Carl from its audience.
    anna.line("CREATE");
    const std::string annasRoom = roomOf(anna);
    dora.line("CREATE");
    const std::string dorasRoom = roomOf(dora);
    ASSERT_NO_FATAL_FAILURE(waitListed(annasRoom));
    ASSERT_NO_FATAL_FAILURE(waitListed(dorasRoom));
    carl.line("WATCH " + annasRoom);
    gus.line("WATCH " + dorasRoom);
    EXPECT_TRUE(waitForLine(anna, "AUDIENCE 1"));
    EXPECT_TRUE(waitForLine(dora, "AUDIENCE 1"));
    EXPECT_TRUE(waitForLine(gus, "AUDIENCE 1"));
    cluster.servers[1]->kill();
    EXPECT_TRUE(waitForLine(gus, "LEFT"));
    EXPECT_TRUE(waitForLine(anna, "AUDIENCE 0"));
}

}  // namespace
}  // namespace servertest
