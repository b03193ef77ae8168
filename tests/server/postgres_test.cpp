// The server binary on PostgreSQL: accounts, devices, friends and records
// kept across a restart; parallel wrong passwords meet the same limit as on
// SQLite; and a database that stops and starts under a running server, which
// keeps its players connected, refuses sign-ins and writes with "internal"
// meanwhile, and loses nothing it confirmed.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/server/cluster_fixture.h"
#include "tests/server/postgres_fixture.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

const auto* const postgresEnvironment = ::testing::AddGlobalTestEnvironment(new pgtest::Postgres);

using Clock = std::chrono::steady_clock;
using State = online::Session::State;
using Kind = online::Login::Kind;

// One instance on PostgreSQL (with the options PostgreSQL requires).
class PostgresServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cluster.start(1)) << cluster.failure;
        db = cluster.db;
    }
    void TearDown() override {
        if (!pgtest::postgres().running()) pgtest::postgres().start();
        if (HasFailure() && !cluster.servers.empty()) std::cout << "server log:\n" << server().log() << "\n";
    }

    bool signIn(online::Session& session, Kind kind, const std::string& name, const std::string& secret,
                online::Session::Intent intent = online::Session::None) {
        session.connect("127.0.0.1", server().port, online::Login{kind, name, secret}, intent, "", false);
        pump({&session}, [&] { return session.state != State::Connecting; }, 30000);
        return session.state >= State::Lobby;
    }
    static const online::Friend* entry(const online::Session& session, const std::string& name) {
        for (const online::Friend& f : session.friends)
            if (f.name == name) return &f;
        return nullptr;
    }

    ServerProcess& server() { return *cluster.servers.at(0); }

    ClusterFixture cluster;
    std::string db;
    std::unique_ptr<online::Session> a = newSession(), b = newSession();
};

TEST_F(PostgresServer, AccountsFriendsAndRecordsAreKeptAcrossARestart) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "Jörg", "12345678")) << a->error;
    ASSERT_TRUE(signIn(*b, Kind::Register, "bob", "12345678")) << b->error;
    a->addFriend("BOB");
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return entry(*b, "Jörg"); }));
    b->addFriend("jÖRG");
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] {
        return entry(*a, "bob") && entry(*a, "bob")->relation == online::Friend::Mutual;
    }));
    a->quickMatch();
    b->quickMatch();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing && b->state == State::Playing; }));
    a->leave();
    // The record reaches the player and, with the presence, the friend.
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] {
        return b->wins == 1 && entry(*a, "bob")->wins == 1 && entry(*a, "bob")->presence == online::Friend::Online;
    }));
    const std::string token = a->token;
    a->disconnect();
    b->disconnect();

    ASSERT_EQ(server().stop(), 0);
    ASSERT_TRUE(cluster.startInstance(0)) << cluster.failure;
    ASSERT_TRUE(signIn(*a, Kind::Resume, "JÖRG", token)) << a->error;
    ASSERT_TRUE(signIn(*b, Kind::Login, "Bob", "12345678")) << b->error;
    EXPECT_EQ(a->losses, 1);
    EXPECT_EQ(b->wins, 1);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return entry(*a, "bob") && entry(*b, "Jörg"); }));
    EXPECT_EQ(entry(*a, "bob")->relation, online::Friend::Mutual);
    EXPECT_FALSE(signIn(*b, Kind::Register, "JÖRG", "12345678"));
    EXPECT_EQ(b->error, (online::Report{online::Problem::NameTaken, ""}));
}

// Eight wrong passwords at the same moment from eight machines: five are
// checked, three refused, as on SQLite.
TEST_F(PostgresServer, ParallelWrongPasswordsGetAtMostFiveChecks) {
    registeredClient(server().port, "anna");
    std::vector<LineClient> guessers;
    for (int i = 0; i < 8; ++i) guessers.push_back(greeted(server().port, "127.0.0." + std::to_string(10 + i)));
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> got = wrongPasswordsAtOnce(guessers, "anna");
    EXPECT_EQ(countOf(got, "ERROR badlogin"), 5);
    EXPECT_EQ(countOf(got, "ERROR loginrate"), 3);
}

// The database goes away under a running server and comes back.
TEST_F(PostgresServer, ADatabaseOutageKeepsPlayersConnectedAndLosesNothing) {
    ASSERT_TRUE(signIn(*a, Kind::Register, "anna", "12345678")) << a->error;
    ASSERT_TRUE(signIn(*b, Kind::Register, "bob", "12345678")) << b->error;
    a->quickMatch();
    b->quickMatch();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing; }));
    a->leave();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->wins == 1; }));  // confirmed before the outage
    b->leave();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Lobby && b->state == State::Lobby; }));

    ASSERT_TRUE(pgtest::postgres().stop());
    // Signed-in players stay, and a match between them plays on.
    a->quickMatch();
    b->quickMatch();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing && b->state == State::Playing; }));
    LineClient line = guestClient(server().port, "Gast");
    line.line("PING 7");
    EXPECT_EQ(line.waitFor("PONG"), "PONG 7");
    // Sign-ins and writes are refused with "internal", and the connection stays.
    LineClient newcomer;
    ASSERT_TRUE(newcomer.connect(server().port));
    newcomer.line("HELLO 2");
    newcomer.line("REGISTER carl 12345678");
    EXPECT_EQ(newcomer.waitFor("ERROR", 20000), "ERROR internal");
    newcomer.line("PING 8");
    EXPECT_EQ(newcomer.waitFor("PONG"), "PONG 8");
    LineClient resuming;
    ASSERT_TRUE(resuming.connect(server().port));
    resuming.line("HELLO 2");
    resuming.line("RESUME anna " + a->token);
    EXPECT_EQ(resuming.waitFor("ERROR", 20000), "ERROR internal");
    EXPECT_EQ(a->state, State::Playing);
    EXPECT_EQ(b->state, State::Playing);

    ASSERT_TRUE(pgtest::postgres().start()) << pgtest::postgres().failure;
    // Once it is back, sign-ins work again (the first tries may still meet a
    // connection that has not been made anew).
    std::string answer;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int i = 0; answer.rfind("ME a ", 0) != 0 && Clock::now() < deadline; ++i) {
        newcomer.line("REGISTER carl 12345678");
        answer = newcomer.waitFor("", 10000);
        if (answer == "ERROR internal") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(answer.rfind("ME a ", 0), 0u) << answer;
    a->leave();
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return b->wins == 2; }, 20000));
    EXPECT_EQ(pgtest::postgres().number(db, "SELECT wins FROM accounts WHERE name = 'bob'"), 2);
    EXPECT_EQ(pgtest::postgres().number(db, "SELECT losses FROM accounts WHERE name = 'anna'"), 2);
}

}  // namespace
}  // namespace servertest
