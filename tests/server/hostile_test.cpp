// Clients that attack the server, against the real binary: guesses of
// passwords, resume tokens and room codes sent in parallel and from many
// connections, an address that opens more connections or rooms than its
// share, connections that never sign in, a flood of sign-ins that would
// queue minutes of hashing, and a match ended before GO to farm wins.
// Several machines are played by connecting from different 127.x addresses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "server/storage.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

std::string machine(int n) { return "127.0.0." + std::to_string(n); }

class Hostile : public ::testing::Test {
protected:
    void start(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--db", db()});
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    std::string db() const { return folder.file("server.db"); }

    TempFolder folder;
    ServerProcess server;
};

//------------------------------------------------------------------------------
// Sign-in guesses
//------------------------------------------------------------------------------

// Eight wrong passwords for one account at the same moment, from eight
// machines, so that no limit per address stands in the way: the attempts are
// counted when they are queued, not when their hash is done.
TEST_F(Hostile, ParallelWrongPasswordsGetAtMostFiveChecks) {
    start();
    registeredClient(server.port, "anna");
    std::vector<LineClient> guessers;
    for (int i = 0; i < 8; ++i) guessers.push_back(greeted(server.port, machine(10 + i)));
    const std::vector<std::string> got = wrongPasswordsAtOnce(guessers, "anna");
    EXPECT_EQ(countOf(got, "ERROR badlogin"), 5);
    EXPECT_EQ(countOf(got, "ERROR loginrate"), 3);

    LineClient owner = greeted(server.port, machine(30));
    owner.line("LOGIN anna 12345678");  // locked for the window now, the right password too
    EXPECT_EQ(owner.waitFor("ERROR"), "ERROR loginrate");
}

// A sign-in that succeeds gives its reserved attempt back.
TEST_F(Hostile, ARightPasswordCostsNoAttempt) {
    start();
    registeredClient(server.port, "anna");
    auto login = [&](const std::string& password) {
        LineClient client = greeted(server.port, machine(1));
        client.line("LOGIN anna " + password);
        const std::string answer = client.waitFor("", 60000);
        return answer.rfind("ME a ", 0) == 0 ? std::string("ME") : answer;
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login("falsch" + std::to_string(i) + "xx"), "ERROR badlogin") << i;
    EXPECT_EQ(login("12345678"), "ME");
    EXPECT_EQ(login("falsch4xx"), "ERROR badlogin");  // the fifth failure
    EXPECT_EQ(login("12345678"), "ERROR loginrate");
}

// A wrong resume token is a failed sign-in like a wrong password: the same
// limits per account and per address, and past them no database read.
TEST_F(Hostile, WrongResumeTokensMeetTheSameLimits) {
    start();
    LineClient anna = registeredClient(server.port, "anna");
    const std::string me = anna.received.back();
    const std::string token = me.substr(5, me.rfind(' ') - 5);
    anna.close();

    LineClient guesser = greeted(server.port, machine(2));
    for (int i = 0; i < 3; ++i) {
        guesser.line("RESUME anna AAAAAAAAAAAAAAAAAAAAAAA" + std::to_string(i));
        EXPECT_EQ(guesser.waitFor("ERROR"), "ERROR badtoken") << i;
    }
    for (int i = 0; i < 2; ++i) {
        guesser.line("LOGIN anna falsch" + std::to_string(i) + "xx");
        EXPECT_EQ(guesser.waitFor("ERROR"), "ERROR badlogin") << i;
    }
    LineClient device = greeted(server.port, machine(3));
    device.line("RESUME anna " + token);  // the account waits for the window, its devices too
    EXPECT_EQ(device.waitFor("ERROR"), "ERROR loginrate");

    // Twenty wrong tokens for twenty names from one machine, then nothing more from there.
    LineClient many = greeted(server.port, machine(4));
    for (int i = 0; i < 20; ++i) {
        many.line("RESUME name" + std::to_string(i) + " AAAAAAAAAAAAAAAAAAAAAAAA");
        ASSERT_EQ(many.waitFor("ERROR"), "ERROR badtoken") << i;
    }
    many.line("RESUME bob AAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(many.waitFor("ERROR"), "ERROR loginrate");
    registeredClient(server.port, "bob");  // another machine is served
}

TEST_F(Hostile, NewAccountsPerAddressAreLimited) {
    start({"--accounts-per-address", "2"});
    for (const char* name : {"anna", "bob"}) {
        LineClient client = greeted(server.port, machine(5));
        client.line(std::string("REGISTER ") + name + " 12345678");
        EXPECT_NE(client.waitFor("ME a ", 30000), "") << name;
    }
    LineClient third = greeted(server.port, machine(5));
    third.line("REGISTER carl 12345678");
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR loginrate");
    LineClient elsewhere = greeted(server.port, machine(6));
    elsewhere.line("REGISTER carl 12345678");
    EXPECT_NE(elsewhere.waitFor("ME a ", 30000), "");
}

//------------------------------------------------------------------------------
// The hash queue
//------------------------------------------------------------------------------

// Sign-ins from six machines, five at once from each: one machine gets four
// hashes at most, and the sign-ins of machines with failures share half of the
// queue and one worker, so a real player from a clean machine still gets in
// and is served first.
TEST_F(Hostile, OneMachineGetsFourHashesAtOnce) {
    start();
    std::vector<LineClient> clients;
    for (int i = 0; i < 6; ++i) clients.push_back(greeted(server.port, machine(70)));
    for (std::size_t i = 0; i < clients.size(); ++i) clients[i].line("LOGIN name" + std::to_string(i) + " falsch123");
    const std::vector<std::string> got = answers(clients);
    EXPECT_EQ(countOf(got, "ERROR badlogin"), 4);
    EXPECT_EQ(countOf(got, "ERROR loginrate"), 2);
}

TEST_F(Hostile, AFloodOfSignInsCannotFillTheHashQueue) {
    start({"--identify-seconds", "120"});  // the queue's wait, not the deadline, is looked at here
    registeredClient(server.port, "anna");
    std::vector<LineClient> flood;
    for (int m = 0; m < 6; ++m)
        for (int i = 0; i < 5; ++i) flood.push_back(greeted(server.port, machine(40 + m)));
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i].line("LOGIN opfer" + std::to_string(i) + " falsch123");
    // Refused at once: 30 offered, 6 beyond four a machine; of the other 24, 6
    // are the first of their machine, and of the 18 suspect ones at most 1 runs
    // and 8 wait.
    int refused = 0;
    std::vector<bool> answered(flood.size());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (refused < 15 && Clock::now() < deadline) {
        for (std::size_t i = 0; i < flood.size(); ++i) {
            std::string line;
            if (answered[i] || !flood[i].readLine(line, 5)) continue;
            answered[i] = true;
            refused += line == "ERROR loginrate";
        }
    }
    EXPECT_GE(refused, 15);

    LineClient player = greeted(server.port, machine(60));
    player.line("LOGIN anna 12345678");
    EXPECT_NE(player.waitFor("ME a ", 60000), "") << server.log();
    flood.clear();  // the sign-ins still waiting end with their connections
    player.line("PING 1");
    EXPECT_EQ(player.waitFor("PONG"), "PONG 1");
}

//------------------------------------------------------------------------------
// Connections and rooms per address
//------------------------------------------------------------------------------

TEST_F(Hostile, OneAddressCannotTakeTheWholeServer) {
    start({"--max-per-address", "3"});
    std::vector<LineClient> own;
    for (int i = 0; i < 3; ++i) own.push_back(guestClient(server.port, "A" + std::to_string(i), "127.0.0.7"));
    LineClient fourth;
    ASSERT_TRUE(fourth.connect(server.port, 0, "127.0.0.7"));
    EXPECT_EQ(fourth.waitFor("ERROR"), "ERROR serverfull");
    EXPECT_TRUE(fourth.waitClosed());
    guestClient(server.port, "B", "127.0.0.8");  // another machine is served

    own.pop_back();  // a freed place is taken again once the server has seen the close
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (line != "WELCOME 1" && Clock::now() < deadline) {
        LineClient again;
        ASSERT_TRUE(again.connect(server.port, 0, "127.0.0.7"));
        again.line("HELLO 2");
        line = again.waitFor("", 2000);
    }
    EXPECT_EQ(line, "WELCOME 1") << server.log();
}

// Rooms count for the address that opened them: half its connections.
TEST_F(Hostile, OneAddressCannotFillTheRooms) {
    start({"--max-per-address", "4"});
    LineClient waiter = guestClient(server.port, "W", "127.0.0.9");
    waiter.line("QUICK");
    ASSERT_EQ(waiter.waitFor("QUEUED"), "QUEUED");
    std::vector<LineClient> openers;
    for (int i = 0; i < 2; ++i) {
        openers.push_back(guestClient(server.port, "R" + std::to_string(i), "127.0.0.9"));
        openers.back().line("CREATE");
        ASSERT_NE(openers.back().waitFor("ROOM "), "") << i;
    }
    LineClient third = guestClient(server.port, "R2", "127.0.0.9");
    third.line("CREATE");
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR roomsfull");
    third.line("QUICK");
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR roomsfull");

    // The one waiting from that address cannot open the pair's room: it leaves
    // the queue, and the next player waits in its place.
    LineClient other = guestClient(server.port, "X", "127.0.0.10");
    other.line("QUICK");
    EXPECT_EQ(other.waitFor("QUEUED"), "QUEUED");
    EXPECT_EQ(waiter.waitFor("ERROR"), "ERROR roomsfull");
    EXPECT_EQ(waiter.waitFor("LEFT"), "LEFT");
    LineClient partner = guestClient(server.port, "Y", "127.0.0.11");
    partner.line("QUICK");
    EXPECT_NE(partner.waitFor("START"), "");

    openers[0].line("LEAVE");  // a room closed is a room to open again
    ASSERT_EQ(openers[0].waitFor("LEFT"), "LEFT");
    third.line("CREATE");
    EXPECT_NE(third.waitFor("ROOM "), "");
}

// Pinging keeps a connection from the silence limit, never past the
// identification deadline.
TEST_F(Hostile, ConnectionsThatNeverSignInAreEnded) {
    start({"--identify-seconds", "2"});
    LineClient pinging = greeted(server.port, machine(1)), silent, guest = guestClient(server.port, "Gast");
    ASSERT_TRUE(silent.connect(server.port));
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    for (int i = 0; !ended && Clock::now() < deadline; ++i) {
        pinging.line("PING " + std::to_string(i));
        guest.line("PING " + std::to_string(i));
        ASSERT_EQ(guest.waitFor("PONG", 2000), "PONG " + std::to_string(i));
        std::string line;
        while (!ended && pinging.readLine(line, 200)) ended = line == "ERROR timeout";
    }
    EXPECT_TRUE(ended) << server.log();
    EXPECT_TRUE(pinging.waitClosed());
    EXPECT_EQ(silent.waitFor("ERROR"), "ERROR timeout");
    EXPECT_TRUE(silent.waitClosed());
    guest.line("PING 99");  // the one that signed in stays
    EXPECT_EQ(guest.waitFor("PONG"), "PONG 99");
}

//------------------------------------------------------------------------------
// Room codes
//------------------------------------------------------------------------------

TEST_F(Hostile, RoomCodesCannotBeGuessed) {
    start();
    LineClient host = guestClient(server.port, "Host", "127.0.0.2");
    host.line("CREATE");
    const std::string room = host.waitFor("ROOM ");
    ASSERT_NE(room, "");
    const std::string code = room.substr(5, 5);
    const std::string wrong = code == "ZZZZZ" ? "YYYYY" : "ZZZZZ";

    // One connection: four misses are told, the fifth ends it.
    LineClient single = guestClient(server.port, "G", "127.0.0.3");
    for (int i = 0; i < 4; ++i) {
        single.line("JOIN " + wrong);
        EXPECT_EQ(single.waitFor("ERROR"), "ERROR noroom") << i;
    }
    single.line("JOIN " + wrong);
    EXPECT_EQ(single.waitFor("ERROR"), "ERROR rate");
    EXPECT_TRUE(single.waitClosed());

    // Many connections of one address: twenty misses in all.
    int misses = 0;
    bool stopped = false;
    for (int c = 0; c < 6 && !stopped; ++c) {
        LineClient guesser = guestClient(server.port, "G" + std::to_string(c), "127.0.0.4");
        for (int i = 0; i < 4 && !stopped; ++i) {
            guesser.line("JOIN " + wrong);
            const std::string answer = guesser.waitFor("ERROR");
            stopped = answer == "ERROR rate";
            misses += answer == "ERROR noroom";
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(misses, 19);
    LineClient lucky = guestClient(server.port, "L", "127.0.0.4");
    lucky.line("JOIN " + code);  // the right code too, from there, for the window
    EXPECT_EQ(lucky.waitFor("ERROR"), "ERROR rate");
    LineClient friendly = guestClient(server.port, "F", "127.0.0.5");
    friendly.line("JOIN " + code);
    EXPECT_NE(friendly.waitFor("ROOM " + code + " 2"), "");
}

//------------------------------------------------------------------------------
// No result before GO
//------------------------------------------------------------------------------

struct EarlyEnd {
    const char* what;
    bool drop;  // the connection goes instead of a LEAVE
};

// A line client signed in to an existing account.
LineClient signedIn(int port, const std::string& name) {
    LineClient client;
    EXPECT_TRUE(client.connect(port));
    client.line("HELLO 2");
    client.line("LOGIN " + name + " 12345678");
    EXPECT_NE(client.waitFor("ME a ", 30000), "") << name;
    return client;
}

TEST_F(Hostile, AMatchEndedDuringTheCountdownChangesNoRecord) {
    start();
    registeredClient(server.port, "anna");
    registeredClient(server.port, "bob");
    const EarlyEnd cases[] = {{"leave", false}, {"drop", true}};
    for (const EarlyEnd& c : cases) {
        LineClient anna = signedIn(server.port, "anna"), bob = signedIn(server.port, "bob");
        anna.line("QUICK");
        ASSERT_EQ(anna.waitFor("QUEUED"), "QUEUED") << c.what;
        bob.line("QUICK");
        ASSERT_NE(bob.waitFor("START"), "") << c.what;  // anna waited: seat 1, bob seat 2
        ASSERT_NE(anna.waitFor("START"), "") << c.what;
        if (c.drop)
            anna.close();
        else
            anna.line("LEAVE");
        // bob sees the lines as after GO: the end, his unchanged record, the empty seat.
        EXPECT_EQ(bob.waitFor("END"), std::string("END 2 ") + (c.drop ? "gone" : "left")) << c.what;
        EXPECT_EQ(bob.waitFor("RECORD"), "RECORD 0 0") << c.what;
        EXPECT_EQ(bob.waitFor("GONE"), "GONE 1") << c.what;
        if (!c.drop) {
            EXPECT_EQ(anna.waitFor("RECORD"), "RECORD 0 0") << c.what;
        }
    }
    EXPECT_EQ(server.stop(), 0);
    std::string error;
    auto storage = server::openSqliteStorage(db(), error);
    ASSERT_TRUE(storage) << error;
    for (const char* name : {"anna", "bob"}) {
        server::Account account;
        ASSERT_EQ(storage->findAccount(name, account), server::Found::Yes);
        EXPECT_EQ(account.wins + account.losses, 0) << name;
    }
}

}  // namespace
}  // namespace servertest
