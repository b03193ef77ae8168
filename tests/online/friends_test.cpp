// Friends and invitations of the online session, against the scripted transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "tests/online/session_fixture.h"

namespace {

using online::Login;
using online::Session;
using Lines = std::vector<std::string>;

// Adds two helpers to the shared fixture: one brings the session to the lobby, the other reduces
// the friend list to its names, so a test can compare order and count in one check.
class FriendsTest : public onlinetest::SessionFixture {
protected:
    // connect leaves the scripted transport at Connecting, so Connected is set by hand before the
    // lines arrive. A failed ASSERT in here ends this helper, not the test that called it.
    void reachLobby(bool asGuest = false) {
        if (asGuest)
            session->connect("spiel.test", 7777, "Gast", Session::None, "", true);
        else
            session->connect("spiel.test", 7777, Login{Login::Kind::Login, "anna", "geheim123"}, Session::None, "", true);
        net->connectionState = net::Connected;
        receive({"WELCOME 1", asGuest ? "ME g Gast" : "ME a AAAAAAAAAAAAAAAA anna"});
        ASSERT_EQ(session->state, Session::Lobby);
        net->takeSent();
    }

    std::vector<std::string> friendNames() const {
        std::vector<std::string> names;
        for (const online::Friend& f : session->friends) names.push_back(f.name);
        return names;
    }
};

TEST_F(FriendsTest, ListOrder) {
    reachLobby();
    // Relation sorts before presence: the "i" line leads, the "o" line comes last, and between
    // them the "f" lines run play, on, off.
    receive({"FRIEND f off 1 1 bob", "FRIEND i off 0 0 anna", "FRIEND f play 2 0 carl", "FRIEND o off 0 0 dora",
             "FRIEND f on 0 0 ben"});
    EXPECT_EQ(friendNames(), (Lines{"anna", "carl", "ben", "bob", "dora"}));
    // anna changes from "i" to "f on", so she leaves the top for her place among the names online,
    // between ann and ben.
    receive({"FRIEND f on 0 0 anna", "FRIEND f on 0 0 Zoe", "FRIEND f on 0 0 ann", "FRIEND f on 0 0 Émile"});
    // Byte order: upper case before lower case, a prefix first, UTF-8 letters last.
    EXPECT_EQ(friendNames(), (Lines{"carl", "Zoe", "ann", "anna", "ben", "Émile", "bob", "dora"}));
}

TEST_F(FriendsTest, SecondLineUpdatesInPlace) {
    reachLobby();
    receive({"FRIEND o off 0 0 bob", "FRIEND f off 0 0 carl"});
    // bob's entry is rewritten, not doubled. It also moves: as "o" he stood behind carl, as "f
    // play" he comes before carl, who is off.
    receive({"FRIEND f play 5 3 bob"});
    ASSERT_EQ(friendNames(), (Lines{"bob", "carl"}));
    const online::Friend& bob = session->friends[0];
    EXPECT_EQ(bob.relation, online::Friend::Mutual);
    EXPECT_EQ(bob.presence, online::Friend::Playing);
    EXPECT_EQ(bob.wins, 5);
    EXPECT_EQ(bob.losses, 3);
}

TEST_F(FriendsTest, Invitations) {
    reachLobby();
    // bob's second invitation replaces the code in his entry, so three lines leave two entries.
    // carl is no friend here, yet his invitation is kept.
    receive({"FRIEND f on 0 0 bob", "INVITE ABCDE bob", "INVITE FGHJK carl", "INVITE ZZZZZ bob"});
    ASSERT_EQ(session->invitations.size(), 2u);
    EXPECT_EQ(session->invitations[0].from, "bob");
    EXPECT_EQ(session->invitations[0].code, "ZZZZZ");
    receive({"UNFRIEND bob"});
    EXPECT_TRUE(session->friends.empty());
    ASSERT_EQ(session->invitations.size(), 1u);
    EXPECT_EQ(session->invitations[0].from, "carl");

    receive({"ROOM QQQQQ 1", "INVITE ABCDE dora"});
    EXPECT_TRUE(session->invitations.size() == 1 && session->invitations[0].from == "dora");  // ROOM emptied the list
    session->acceptInvitation("dora");  // not in the lobby
    EXPECT_EQ(session->invitations.size(), 1u);
    EXPECT_TRUE(net->takeSent().empty());
    session->rejectInvitation("dora");  // any state
    session->rejectInvitation("dora");  // gone already
    EXPECT_EQ(net->takeSent(), Lines{"REJECT dora"});
    receive({"REJECTED dora"});
    EXPECT_EQ(session->notice, (online::Report{online::Problem::InvitationRejected, "dora"}));

    receive({"LEFT", "INVITE ABCDE erik"});
    session->acceptInvitation("erik");
    EXPECT_TRUE(session->invitations.empty());
    EXPECT_EQ(net->takeSent(), Lines{"JOIN ABCDE"});
}

TEST_F(FriendsTest, InviteNeedsAFreeSeat) {
    reachLobby();
    session->invite("bob");
    EXPECT_EQ(net->takeSent(), Lines{"INVITE bob"});
    receive({"ROOM ABCDE 2", "PLAYER 2 0 a anna"});
    session->invite("bob");  // seat 1 is free
    EXPECT_EQ(net->takeSent(), Lines{"INVITE bob"});
    receive({"PLAYER 1 0 a carl"});
    session->invite("bob");
    EXPECT_TRUE(net->takeSent().empty());
    // Frees seat 1 again, so that the refusal below can come from leaving alone.
    receive({"GONE 1"});
    session->leave();
    net->takeSent();
    session->invite("bob");  // leaving
    EXPECT_TRUE(net->takeSent().empty());
}

TEST_F(FriendsTest, RequestsAndNameRule) {
    reachLobby();
    // Account names are taken as typed: the spaces are not trimmed but break the rule, and no
    // request goes out.
    session->addFriend(" anna ");
    EXPECT_EQ(session->notice, (online::Report{online::Problem::AccountRule, ""}));
    EXPECT_TRUE(net->takeSent().empty());
    session->addFriend("Jörg_99");
    session->removeFriend("bob");
    EXPECT_TRUE(session->notice.empty());
    EXPECT_EQ(net->takeSent(), (Lines{"ADDFRIEND Jörg_99", "REMOVEFRIEND bob"}));
}

TEST_F(FriendsTest, GuestsHaveNoFriends) {
    reachLobby(true);
    session->addFriend("bob");
    session->removeFriend("bob");
    session->invite("bob");
    EXPECT_TRUE(net->takeSent().empty());
    receive({"ERROR guest"});
    EXPECT_EQ(session->notice, (online::Report{online::Problem::AccountOnly, ""}));
}

TEST_F(FriendsTest, ListsGoWithTheAccount) {
    reachLobby();
    // Both lists are filled first, so that finding them empty after disconnect shows they were
    // cleared.
    receive({"FRIEND f on 0 0 bob", "INVITE ABCDE bob"});
    session->disconnect();
    EXPECT_TRUE(session->friends.empty());
    EXPECT_TRUE(session->invitations.empty());
    session->addFriend("bob");  // offline
    EXPECT_TRUE(net->sent.empty());
}

}  // namespace
