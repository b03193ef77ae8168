// Account flows with real sessions against the binary: register, sign in,
// resume, a used token, a second sign-in elsewhere, names taken in another
// letter case, records kept after matches, sign-out, the operator's password
// reset from the command line, and the limit on failed sign-ins.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using State = online::Session::State;
using Kind = online::Login::Kind;

class Accounts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start({"--db", db()})) << server.log(); }

    std::string db() const { return folder.file("server.db"); }

    // Connects and waits until the session is in the lobby or offline again;
    // a server that does not answer in time is a failure of the test.
    bool signIn(online::Session& session, Kind kind, const std::string& name, const std::string& secret,
                online::Session::Intent intent = online::Session::None) {
        session.connect("127.0.0.1", server.port, online::Login{kind, name, secret}, intent, "", false);
        EXPECT_TRUE(pump({&session}, [&] { return session.state != State::Connecting; }))
            << "no answer to the sign-in of " << name;
        return session.state >= State::Lobby;
    }

    TempFolder folder;
    ServerProcess server;
    std::unique_ptr<online::Session> a = newSession(), b = newSession();
};

TEST_F(Accounts, RegisterSignInResumeAndElsewhere) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "Jörg", "geheim 123")) << a->error;
    EXPECT_EQ(a->account, "Jörg");
    EXPECT_FALSE(a->guest);
    EXPECT_GE(a->token.size(), 22u);  // at least 128 random bits
    const std::string firstToken = a->token;

    // Any letter case signs in to the same account; the older connection ends.
    ASSERT_TRUE(signIn(*b, Kind::Login, "jÖRG", "geheim 123")) << b->error;
    EXPECT_EQ(b->account, "Jörg");
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Offline; }));
    EXPECT_EQ(a->error, (online::Report{online::Problem::SignedInElsewhere, ""}));

    // Each device keeps its own token: the first one still resumes, and is
    // replaced at that use, so the same token never works twice.
    const std::string secondToken = b->token;
    ASSERT_TRUE(signIn(*a, Kind::Resume, "Jörg", firstToken)) << a->error;
    EXPECT_NE(a->token, firstToken);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->state == State::Offline; }));
    EXPECT_EQ(b->error, (online::Report{online::Problem::SignedInElsewhere, ""}));
    EXPECT_FALSE(signIn(*b, Kind::Resume, "Jörg", firstToken));
    EXPECT_TRUE(b->tokenRejected);
    EXPECT_EQ(b->error, (online::Report{online::Problem::TokenExpired, ""}));

    const std::string token = secondToken;
    ASSERT_TRUE(signIn(*b, Kind::Resume, "Jörg", token)) << b->error;
    EXPECT_NE(b->token, token);

    // The log tells who signed in, never with what.
    const std::string log = server.log();
    EXPECT_NE(log.find("signed in as Jörg"), std::string::npos) << log;
    for (const std::string& secret : {std::string("geheim 123"), firstToken, token, a->token, b->token})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(Accounts, RefusalsWhileSigningIn) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "Ärger", "12345678"));
    struct Case {
        Kind kind;
        const char* name;
        const char* secret;
        online::Problem problem;
    };
    const Case cases[] = {
        {Kind::Register, "äRGER", "12345678", online::Problem::NameTaken},
        {Kind::Register, "ÄRGER", "12345678", online::Problem::NameTaken},
        {Kind::Login, "Ärger", "falsch123", online::Problem::WrongLogin},
        {Kind::Login, "niemand", "12345678", online::Problem::WrongLogin},
        {Kind::Resume, "Ärger", "AAAAAAAAAAAAAAAAAAAAAA", online::Problem::TokenExpired},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(signIn(*b, c.kind, c.name, c.secret)) << c.name;
        EXPECT_EQ(b->error, (online::Report{c.problem, ""})) << c.name;
    }
}

TEST_F(Accounts, RecordsCountAndSurviveTheSignOut) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678", online::Session::Quick));
    ASSERT_TRUE(signIn(*b, Kind::Register, "bob", "12345678", online::Session::Quick));
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing; }));
    a->leave();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->losses == 1 && b->wins == 1; }));

    b->logout();
    ASSERT_TRUE(pump({b.get()}, [&] { return b->state == State::Offline; }));
    EXPECT_TRUE(b->error.empty());
    ASSERT_TRUE(signIn(*b, Kind::Login, "BOB", "12345678"));
    EXPECT_EQ(b->wins, 1);
    EXPECT_EQ(b->losses, 0);
}

TEST_F(Accounts, SignOutEndsTheToken) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678"));
    const std::string token = a->token;
    a->logout();
    ASSERT_TRUE(pump({a.get()}, [&] { return a->state == State::Offline; }));
    EXPECT_FALSE(signIn(*a, Kind::Resume, "anna", token));
    EXPECT_TRUE(a->tokenRejected);
}

// Two computers of one player: signing out on one leaves the other's stored
// sign-in; the operator's reset ends both.
TEST_F(Accounts, EachDeviceSignsOutAlone) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678"));
    const std::string first = a->token;
    a->disconnect();
    ASSERT_TRUE(signIn(*b, Kind::Login, "anna", "12345678"));
    const std::string second = b->token;
    b->logout();
    ASSERT_TRUE(pump({b.get()}, [&] { return b->state == State::Offline; }));
    EXPECT_FALSE(signIn(*b, Kind::Resume, "anna", second));
    EXPECT_TRUE(b->tokenRejected);

    ASSERT_TRUE(signIn(*a, Kind::Resume, "anna", first)) << a->error;
    const std::string renewed = a->token;
    a->disconnect();
    ASSERT_TRUE(signIn(*b, Kind::Login, "anna", "12345678"));
    const std::string third = b->token;
    b->disconnect();
    EXPECT_EQ(runServerCommand({"--db", db(), "--reset-password", "anna"}, "ganz neu 42\n"), 0);
    for (const std::string& token : {renewed, third}) {
        EXPECT_FALSE(signIn(*a, Kind::Resume, "anna", token));
        EXPECT_TRUE(a->tokenRejected);
    }
}

TEST_F(Accounts, OperatorResetsAForgottenPassword) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "vergessen1"));
    const std::string token = a->token;
    a->disconnect();
    EXPECT_EQ(runServerCommand({"--db", db(), "--reset-password", "ANNA"}, "ganz neu 42\n"), 0);
    EXPECT_FALSE(signIn(*a, Kind::Login, "anna", "vergessen1"));
    EXPECT_EQ(a->error, (online::Report{online::Problem::WrongLogin, ""}));
    EXPECT_FALSE(signIn(*a, Kind::Resume, "anna", token));
    EXPECT_TRUE(a->tokenRejected);
    EXPECT_EQ(a->error, (online::Report{online::Problem::TokenExpired, ""}));
    EXPECT_TRUE(signIn(*a, Kind::Login, "anna", "ganz neu 42")) << a->error;
    // Refused: an unknown account, a password outside the rules.
    EXPECT_NE(runServerCommand({"--db", db(), "--reset-password", "niemand"}, "12345678\n"), 0);
    EXPECT_NE(runServerCommand({"--db", db(), "--reset-password", "anna"}, "kurz\n"), 0);
}

TEST_F(Accounts, TooManyFailedSignInsAreRefusedForAWhile) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678"));
    // A connection each, as a guesser would: five hashes on one connection
    // can outlast its deadline for signing in on a busy machine.
    const auto attempt = [this](const std::string& password) {
        LineClient client;
        EXPECT_TRUE(client.connect(server.port));
        client.line("HELLO 2");
        client.line("LOGIN anna " + password);
        return client.waitFor("ERROR");
    };
    for (int i = 0; i < 5; ++i) ASSERT_EQ(attempt("falsch" + std::to_string(i) + "xx"), "ERROR badlogin");
    EXPECT_EQ(attempt("12345678"), "ERROR loginrate");  // even the right password waits now
}

TEST_F(Accounts, ALockedDatabaseIsAnInternalFault) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678"));
    // Another process holds the write lock longer than the server waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(signIn(*b, Kind::Register, "bob", "12345678"));
    EXPECT_EQ(b->error, (online::Report{online::Problem::ServerFault, ""}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The server goes on: the others keep playing, and bob can try again.
    EXPECT_EQ(a->state, State::Lobby);
    EXPECT_TRUE(signIn(*b, Kind::Register, "bob", "12345678")) << b->error;
}

}  // namespace
}  // namespace servertest
