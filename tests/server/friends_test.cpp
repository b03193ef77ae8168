// Friends against the binary: a request and its acceptance, presence and
// records pushed to friends, invitations accepted and rejected, removal, and
// each refusal as the player reads it.

#include <gtest/gtest.h>

#include "server/storage.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using State = online::Session::State;
using Kind = online::Login::Kind;

// GoogleTest builds this fixture anew for each test, so every test has its own server process and
// its own anna, bob and carl. Tests call a method on one session, then pump until the effect shows
// in the state of the sessions concerned; nothing is checked straight after a call that needs the
// server's answer.
class Friends : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start({"--db", folder.file("server.db")})) << server.log();
        // The first pair is spelled out so that the list's element type can be deduced; the other
        // two are converted to it.
        for (auto& [session, name] : {std::pair{a.get(), "anna"}, {b.get(), "bob"}, {c.get(), "carl"}})
            ASSERT_TRUE(signIn(*session, name));
    }

    // Registers rather than logs in, so the name must be new to the database. Only this session is
    // pumped until it reaches the lobby.
    bool signIn(online::Session& session, const char* name) {
        session.connect("127.0.0.1", server.port, online::Login{Kind::Register, name, "12345678"},
                        online::Session::None, "", false);
        return pump({&session}, [&] { return session.state == State::Lobby; });
    }

    // The pointer leads into session.friends, which pumping may change, so look the entry up again
    // after each pump instead of keeping it. A name not listed gives nullptr.
    const online::Friend* entry(const online::Session& session, const std::string& name) {
        for (const online::Friend& f : session.friends)
            if (f.name == name) return &f;
        return nullptr;
    }

    bool pumpAll(const std::function<bool()>& done) { return pump({a.get(), b.get(), c.get()}, done); }

    // One request shows on both lists, as sent on anna's and received on bob's. Bob adding anna in
    // return is what accepts it and turns both entries Mutual.
    void befriendAnnaAndBob() {
        a->addFriend("bob");
        ASSERT_TRUE(pumpAll([&] { return entry(*b, "anna") && entry(*a, "bob"); }));
        EXPECT_EQ(entry(*a, "bob")->relation, online::Friend::RequestSent);
        EXPECT_EQ(entry(*b, "anna")->relation, online::Friend::RequestReceived);
        b->addFriend("anna");
        // The entries are dereferenced unchecked because the wait above has already seen both, and
        // nothing removes them in between.
        ASSERT_TRUE(pumpAll([&] {
            return entry(*a, "bob")->relation == online::Friend::Mutual &&
                   entry(*b, "anna")->relation == online::Friend::Mutual;
        }));
        EXPECT_EQ(entry(*a, "bob")->presence, online::Friend::Online);
    }

    // Members are destroyed in reverse order, so the folder holding the database outlives the
    // server and the sessions.
    TempFolder folder;
    ServerProcess server;
    std::unique_ptr<online::Session> a = newSession(), b = newSession(), c = newSession();
};

TEST_F(Friends, RequestAcceptPresenceAndRecords) {
    befriendAnnaAndBob();
    b->disconnect();
    ASSERT_TRUE(pumpAll([&] { return entry(*a, "bob")->presence == online::Friend::Offline; }));
    // Bob's account exists by now, hence Login instead of Register. Quick sends him looking for an
    // opponent as part of signing in, and carl's quickMatch supplies one.
    b->connect("127.0.0.1", server.port, online::Login{Kind::Login, "bob", "12345678"}, online::Session::Quick, "",
               false);
    c->quickMatch();
    ASSERT_TRUE(pumpAll([&] { return entry(*a, "bob")->presence == online::Friend::Playing; }));
    ASSERT_TRUE(pumpAll([&] { return b->state == State::Countdown; }));
    ASSERT_EQ(entry(*b, "anna")->presence, online::Friend::Online);
    ASSERT_TRUE(pumpAll([&] { return c->state == State::Playing; }));  // a match left before GO counts for no one
    c->leave();
    // Carl leaves after GO, so bob wins. Anna took no part and learns both his new record and his
    // return to Online from what the server pushes.
    ASSERT_TRUE(pumpAll([&] { return entry(*a, "bob")->wins == 1 && entry(*a, "bob")->presence == online::Friend::Online; }));

    // Removal by one side clears the entry on both lists.
    a->removeFriend("bob");
    ASSERT_TRUE(pumpAll([&] { return a->friends.empty() && b->friends.empty(); }));
}

TEST_F(Friends, InvitationsRejectedAndAccepted) {
    befriendAnnaAndBob();
    b->invite("anna");  // from the lobby: bob's room opens first
    ASSERT_TRUE(pumpAll([&] { return b->state == State::Room && a->invitations.size() == 1; }));
    EXPECT_EQ(a->invitations[0].from, "bob");
    EXPECT_EQ(a->invitations[0].code, b->roomCode);
    a->rejectInvitation("bob");
    ASSERT_TRUE(pumpAll([&] { return b->notice == online::Report{online::Problem::InvitationRejected, "anna"}; }));

    // A rejection does not bar a second invitation, this time from the room bob already has.
    b->invite("anna");
    ASSERT_TRUE(pumpAll([&] { return a->invitations.size() == 1; }));
    a->acceptInvitation("bob");
    ASSERT_TRUE(pumpAll([&] { return a->state == State::Room && b->seats[1].occupied; }));
    EXPECT_EQ(a->roomCode, b->roomCode);
    EXPECT_EQ(b->seats[1].name, "anna");
}

TEST_F(Friends, RefusalsReachThePlayer) {
    befriendAnnaAndBob();
    c->quickMatch();
    ASSERT_TRUE(pumpAll([&] { return c->state == State::Queued; }));
    struct Case {
        std::function<void()> act;
        online::Problem notice;
    };
    // Each case expects a different problem, so a notice left from the case before cannot satisfy
    // the next wait. "ANNA" counts as anna's own name, whatever the case of its letters.
    const Case cases[] = {
        {[&] { a->addFriend("niemand"); }, online::Problem::NoSuchAccount},
        {[&] { a->addFriend("ANNA"); }, online::Problem::OwnName},
        {[&] { a->invite("carl"); }, online::Problem::NotAFriend},
    };
    // Inside this loop c is the table entry and hides carl's session.
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(pumpAll([&] { return a->notice.problem == c.notice; })) << c.notice << " / " << a->notice;
    }
    // bob searches an opponent: busy; then signs out: offline.
    c->leave();
    // Carl gives up his place first, since bob would otherwise be paired with him instead of
    // staying Queued.
    b->quickMatch();
    ASSERT_TRUE(pumpAll([&] { return b->state == State::Queued; }));
    a->invite("bob");
    EXPECT_TRUE(pumpAll([&] { return a->notice.problem == online::Problem::FriendBusy; }));
    b->disconnect();
    // Once anna sees bob Offline, the server has handled his disconnect; inviting him sooner could
    // still meet the busy answer.
    ASSERT_TRUE(pumpAll([&] { return entry(*a, "bob")->presence == online::Friend::Offline; }));
    a->invite("bob");
    EXPECT_TRUE(pumpAll([&] { return a->notice.problem == online::Problem::FriendOffline; }));
}

// removeFriend serves both sides of an open request: the receiver declines with it, the sender
// withdraws.
TEST_F(Friends, RequestsAreDeclinedAndWithdrawn) {
    a->addFriend("bob");
    ASSERT_TRUE(pumpAll([&] { return entry(*b, "anna"); }));
    b->removeFriend("anna");  // declined
    ASSERT_TRUE(pumpAll([&] { return a->friends.empty() && b->friends.empty(); }));
    a->addFriend("carl");
    ASSERT_TRUE(pumpAll([&] { return entry(*c, "anna"); }));
    a->removeFriend("carl");  // withdrawn
    ASSERT_TRUE(pumpAll([&] { return a->friends.empty() && c->friends.empty(); }));
}

TEST(FriendLimit, MoreThanAHundredIsRefused) {
    TempFolder folder;
    const std::string db = folder.file("server.db");
    {
        // A hundred requests made straight in the database.
        std::string error;
        // The storage lives only in this block, so it is destroyed before the server opens the
        // same file.
        auto storage = server::openSqliteStorage(db, error);
        ASSERT_TRUE(storage) << error;
        server::AccountId full = 0, other = 0;
        ASSERT_EQ(storage->createAccount("voll", "x", full), server::Found::Yes);
        // fan0 to fan99 each send voll one request, none of them accepted.
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(storage->createAccount("fan" + std::to_string(i), "x", other), server::Found::Yes);
            ASSERT_TRUE(storage->addRequest(other, full));
        }
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", db}));
    auto session = newSession();
    session->connect("127.0.0.1", server.port, online::Login{Kind::Register, "neu", "12345678"},
                     online::Session::None, "", false);
    ASSERT_TRUE(pump({session.get()}, [&] { return session->state == State::Lobby; }));
    // The new account has no friends itself; the full list is voll's, where this would be entry
    // 101. Open requests therefore count towards the limit.
    session->addFriend("voll");
    EXPECT_TRUE(pump({session.get()}, [&] { return session->notice.problem == online::Problem::TooManyFriends; }));
}

}  // namespace
}  // namespace servertest
