// The limits of a connection and the error codes of the lobby, produced
// through the server with raw lines: which code comes, and whether the server
// then closes the connection (it does after every fatal code).

#include <gtest/gtest.h>

#include <chrono>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

class Limits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start({"--db", folder.path + "/server.db", "--max-rooms", "2"})); }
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
    ASSERT_TRUE(server.start({"--db", folder.path + "/db", "--max-connections", "2"}));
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
    ASSERT_TRUE(server.start({"--db", folder.path + "/db"}));
    LineClient guest = guestClient(server.port, "A"), greeting;
    ASSERT_TRUE(greeting.connect(server.port));
    guest.line("CREATE");
    ASSERT_NE(guest.waitFor("ROOM"), "");
    EXPECT_EQ(server.stop(), 0) << server.log();
    EXPECT_EQ(guest.waitFor("ERROR"), "ERROR shutdown");
    EXPECT_TRUE(guest.waitClosed());
    EXPECT_TRUE(greeting.waitClosed());
}

TEST(ServerLimits, ThirtySecondsOfSilenceIsTimeout) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.path + "/db"}));
    LineClient quiet = guestClient(server.port, "A");
    EXPECT_EQ(quiet.waitFor("ERROR", 35000), "ERROR timeout");
    EXPECT_TRUE(quiet.waitClosed());
}

TEST(ServerCommandLine, HelpAndRefusedOptions) {
    EXPECT_EQ(runServerCommand({"--help"}, ""), 0);
    EXPECT_EQ(runServerCommand({"--port", "70000"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--tls-cert", "x.pem"}, ""), 2);
    EXPECT_EQ(runServerCommand({"--frobnicate", "1"}, ""), 2);
}

}  // namespace
}  // namespace servertest
