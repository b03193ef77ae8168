// The limits of a connection and the error codes of the lobby, produced
// through the server with raw lines: which code comes, and whether the server
// then closes the connection (it does after every fatal code).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

class Limits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start({"--db", folder.file("server.db"), "--max-rooms", "2"})); }
    TempFolder folder;
    ServerProcess server;
};

struct CodeCase {
    const char* what;
    std::vector<std::string> lines;  // sent after connecting, in one write
    const char* error;
    bool closes;
};

TEST_F(Limits, EachFaultGetsItsCode) {
    const std::string longLine(3000, 'x');
    const CodeCase cases[] = {
        {"other version", {"HELLO 1"}, "ERROR version", true},
        {"no greeting", {"GUEST Anna"}, "ERROR syntax", true},
        {"not a client line", {"HELLO 2", "GUEST Anna", "FLY"}, "ERROR syntax", true},
        {"line over 2048 bytes", {"HELLO 2", "GUEST " + longLine}, "ERROR syntax", true},
        {"empty guest name", {"HELLO 2", "GUEST   "}, "ERROR name", false},
        {"17 letters", {"HELLO 2", "GUEST abcdefghijklmnopq"}, "ERROR name", false},
        {"short account name", {"HELLO 2", "LOGIN ab 12345678"}, "ERROR badname", false},
        {"account name cut at a blank", {"HELLO 2", "REGISTER an na 12345678"}, "ERROR badname", false},
        {"short password", {"HELLO 2", "REGISTER anna kurz"}, "ERROR badpassword", false},
        {"unknown room", {"HELLO 2", "GUEST Anna", "JOIN ZZZZZ"}, "ERROR noroom", false},
        {"guest befriends", {"HELLO 2", "GUEST Anna", "ADDFRIEND bob"}, "ERROR guest", false},
        {"guest invites", {"HELLO 2", "GUEST Anna", "INVITE bob"}, "ERROR guest", false},
        {"room twice", {"HELLO 2", "GUEST Anna", "CREATE", "CREATE"}, "ERROR state", false},
        {"ready in the lobby", {"HELLO 2", "GUEST Anna", "READY 1"}, "ERROR state", false},
        {"hello twice", {"HELLO 2", "HELLO 2"}, "ERROR state", false},
    };
    for (const CodeCase& c : cases) {
        LineClient client;
        ASSERT_TRUE(client.connect(server.port));
        std::string text;
        for (const std::string& line : c.lines) text += line + "\n";
        client.send(text);
        EXPECT_EQ(client.waitFor("ERROR"), c.error) << c.what;
        if (c.closes) {
            EXPECT_TRUE(client.waitClosed()) << c.what;
        } else {
            client.line("PING 5");  // still served
            EXPECT_EQ(client.waitFor("PONG"), "PONG 5") << c.what;
        }
    }
}

TEST_F(Limits, TooManyLinesAtOnceAreRate) {
    LineClient client = guestClient(server.port, "Anna");
    std::string flood;
    for (int i = 0; i < 500; ++i) flood += "PING " + std::to_string(i) + "\n";
    client.send(flood);
    EXPECT_EQ(client.waitFor("ERROR"), "ERROR rate");
    EXPECT_TRUE(client.waitClosed());
}

TEST_F(Limits, RoomsFullAndRoomFull) {
    LineClient first = guestClient(server.port, "A"), second = guestClient(server.port, "B");
    LineClient third = guestClient(server.port, "C"), fourth = guestClient(server.port, "D");
    first.line("CREATE");
    const std::string room = first.waitFor("ROOM");
    second.line("CREATE");
    ASSERT_NE(second.waitFor("ROOM"), "");
    third.line("CREATE");
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR roomsfull");
    third.line("QUICK");
    fourth.line("QUICK");  // a pair would need a third room
    EXPECT_EQ(fourth.waitFor("ERROR"), "ERROR roomsfull");
    const std::string code = room.substr(5, 5);
    third.line("LEAVE");
    third.waitFor("LEFT");
    third.line("JOIN " + code);
    EXPECT_NE(third.waitFor("ROOM " + code + " 2"), "");
    fourth.line("JOIN " + code);
    EXPECT_EQ(fourth.waitFor("ERROR"), "ERROR roomfull");
}

TEST_F(Limits, InputOutsideAMatchIsIgnored) {
    LineClient client = guestClient(server.port, "Anna");
    client.send("IN 1 3\nIN 2 99\nCREATE\nIN 3 0\nPING 1\n");
    ASSERT_NE(client.waitFor("PONG"), "");
    for (const std::string& line : client.received) EXPECT_NE(line.rfind("S ", 0), 0u) << line;
}

TEST(ServerLimits, ConnectionsBeyondTheLimitAreToldServerfull) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.file("db"), "--max-connections", "2"}));
    LineClient first = guestClient(server.port, "A"), second = guestClient(server.port, "B");
    LineClient third;
    ASSERT_TRUE(third.connect(server.port));
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR serverfull");
    EXPECT_TRUE(third.waitClosed());
    first.close();
    // The freed place is taken again once the server has seen the close.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line != "WELCOME 1" && std::chrono::steady_clock::now() < deadline) {
        LineClient fourth;
        ASSERT_TRUE(fourth.connect(server.port));
        fourth.line("HELLO 2");
        line = fourth.waitFor("", 2000);
    }
    EXPECT_EQ(line, "WELCOME 1") << server.log();
}

TEST(ServerLimits, SigtermTellsEveryoneAndEndsCleanly) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.file("db")}));
    LineClient guest = guestClient(server.port, "A"), greeting;
    ASSERT_TRUE(greeting.connect(server.port));
    guest.line("CREATE");
    ASSERT_NE(guest.waitFor("ROOM"), "");
    EXPECT_EQ(server.stop(), 0) << server.log();
    EXPECT_EQ(guest.waitFor("ERROR"), "ERROR shutdown");
    EXPECT_TRUE(guest.waitClosed());
    EXPECT_TRUE(greeting.waitClosed());
}

// Silence counts from a connection's last line: a player who pings stays, a
// quiet one is ended. The bound is shortened from its 30 s default.
TEST(ServerLimits, SilenceLongerThanTheBoundIsTimeout) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.file("db"), "--silence", "2"}));
    LineClient quiet = guestClient(server.port, "A"), pinging = guestClient(server.port, "B");
    // 3 s of a ping every quarter second: eight pings to the bound, so a slow
    // round trip under the sanitizers never comes near it.
    for (int i = 0; i < 12; ++i) {
        pinging.line("PING " + std::to_string(i));
        ASSERT_EQ(pinging.waitFor("PONG", 2000), "PONG " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(quiet.waitFor("ERROR", 5000), "ERROR timeout");
    EXPECT_TRUE(quiet.waitClosed());
    pinging.line("PING 99");
    EXPECT_EQ(pinging.waitFor("PONG", 2000), "PONG 99");
}

// A player whose game stops reading while its match goes on: the lines for it
// pile up until the bound, then the server drops it as it drops a lost
// connection, and the other matches never notice. Small buffers on both ends
// make the pile-up take seconds instead of minutes.
TEST(ServerLimits, AReaderThatStopsReadingIsDroppedAlone) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.file("db"), "--max-outbox", "4096", "--send-buffer", "4096"}));
    LineClient third = guestClient(server.port, "C"), fourth = guestClient(server.port, "D");
    third.line("QUICK");
    ASSERT_NE(third.waitFor("QUEUED"), "");  // the one who waits gets seat 1
    fourth.line("QUICK");

    LineClient slow;
    ASSERT_TRUE(slow.connect(server.port, 1024));
    slow.send("HELLO 2\nGUEST Langsam\nQUICK\n");
    ASSERT_NE(slow.waitFor("QUEUED"), "");  // the last lines it reads
    LineClient opponent = guestClient(server.port, "B");
    opponent.line("QUICK");
    ASSERT_NE(fourth.waitFor("GO"), "");
    ASSERT_NE(opponent.waitFor("GO"), "");

    // Both seats move and drop (each drop sends a whole board), under the line rate.
    const int pattern[] = {0, 0, 0, 0, 3, 1, 1, 1, 1, 3, 0, 0, 3, 1, 1, 3, 3, 5, 0, 0, 0, 3, 4, 1, 1, 1, 3};
    std::uint32_t seq = 0;
    auto nextInput = std::chrono::steady_clock::now();
    const auto deadline = nextInput + std::chrono::seconds(25);
    bool gone = false;
    std::string line;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextInput) {
            ++seq;
            const std::string in =
                "IN " + std::to_string(seq) + " " + std::to_string(pattern[seq % std::size(pattern)]) + "\n";
            opponent.send(in);
            slow.send(in);  // fails once the server has dropped it
            nextInput += std::chrono::milliseconds(30);
        }
        if (!opponent.readLine(line, 5)) continue;
        if (line.rfind("END", 0) == 0 && line != "END 2 gone") {
            opponent.line("READY 1");  // a top-out: play on in a rematch
            slow.send("READY 1\n");
        }
        gone = line == "GONE 1";
    }
    ASSERT_TRUE(gone) << server.log();
    EXPECT_NE(std::find(opponent.received.begin(), opponent.received.end(), "END 2 gone"), opponent.received.end());
    EXPECT_NE(server.log().find("dropped: too slow to read"), std::string::npos) << server.log();
    EXPECT_TRUE(slow.waitClosed(10000));

    fourth.line("IN 1 0");  // the other match plays on
    EXPECT_NE(fourth.waitFor("S 2 1 "), "");
    opponent.line("PING 9");  // and the opponent is back in its room, served
    EXPECT_EQ(opponent.waitFor("PONG"), "PONG 9");
}

TEST(ServerCommandLine, HelpAndRefusedOptions) {
    EXPECT_EQ(runServerCommand({"--help"}, ""), 0);
    EXPECT_EQ(runServerCommand({"--port", "70000"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--tls-cert", "x.pem"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--frobnicate", "1"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--max-outbox", "10"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--max-per-address", "0"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--identify-seconds", "0"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--accounts-per-address", "-1"}, ""), 2);
}

}  // namespace
}  // namespace servertest
