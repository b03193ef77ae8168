// Friends and invitations of the online session. The server owns the list;
// the session mirrors its FRIEND, UNFRIEND, INVITE and REJECTED lines (handled
// in online.cpp) and offers the operations of the friends panel. Guests have
// no friend list, so their requests are refused here already.

#include <algorithm>

#include "online/online.h"

namespace online {

namespace {

// Requests to the player first, then friends playing, online, offline, and
// the player's own unanswered requests last.
int rank(const Friend& f) {
    if (f.relation == Friend::RequestReceived) return 0;
    if (f.relation == Friend::RequestSent) return 4;
    switch (f.presence) {
        case Friend::Playing: return 1;
        case Friend::Online: return 2;
        default: return 3;
    }
}

}  // namespace

void Session::addFriend(const std::string& name) {
    if (state < Lobby || guest) return;
    const std::string cleaned = proto::cleanAccountName(name);
    if (cleaned.empty()) {
        notice = Report{Problem::AccountRule, {}};
        return;
    }
    notice.clear();
    send(proto::addFriend(cleaned));
}

void Session::removeFriend(const std::string& name) {
    if (state < Lobby || guest) return;
    send(proto::removeFriend(name));
}

void Session::invite(const std::string& name) {
    if (guest || leaving) return;
    const bool otherSeatFree = state == Room && !seatOf(3 - slot).occupied;  // slot 0 asks for seat 1
    if (state != Lobby && !otherSeatFree) return;
    notice.clear();
    send(proto::invite(name));
}

void Session::acceptInvitation(const std::string& from) {
    if (state != Lobby) return;
    auto found = std::find_if(invitations.begin(), invitations.end(),
                              [&](const Invitation& i) { return i.from == from; });
    if (found == invitations.end()) return;
    const std::string code = found->code;
    invitations.erase(found);
    joinRoom(code);
}

void Session::rejectInvitation(const std::string& from) {
    auto found = std::find_if(invitations.begin(), invitations.end(),
                              [&](const Invitation& i) { return i.from == from; });
    if (found == invitations.end()) return;
    invitations.erase(found);
    send(proto::reject(from));
}

void Session::sortFriends() {
    std::stable_sort(friends.begin(), friends.end(), [](const Friend& a, const Friend& b) {
        const int ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a.name < b.name;  // std::string compares bytes unsigned
    });
}

void Session::updateFriend(const proto::Message& message) {
    auto found = std::find_if(friends.begin(), friends.end(),
                              [&](const Friend& f) { return f.name == message.text; });
    if (found == friends.end()) {
        friends.push_back(Friend{message.text});
        found = friends.end() - 1;
    }
    found->relation = message.relation;
    found->presence = message.presence;
    found->wins = message.wins;
    found->losses = message.losses;
    sortFriends();
}

}  // namespace online
