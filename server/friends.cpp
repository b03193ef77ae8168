// Friend links between accounts, presence pushed to online friends, and
// invitations into a room. A request becomes a friendship when the other
// side adds the requester too; removing works from either side and in every
// state of the link. Presence is shown to friends only.
//
// Index of this file
// - Helpers: presenceOf, onlineClient, lookUp, friendLineAbout
// - sendFriendList, pushPresence
// - addFriend, removeFriend, inviteFriend, rejectInvitation

#include <algorithm>

#include "online/protocol.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

enum Presence { Off = 0, On = 1, Play = 2 };

int presenceOf(const Client* client) {
    if (!client || client->phase == Phase::Closing) return Off;
    return inMatch(*client) ? Play : On;
}

Client* onlineClient(Server& server, AccountId id) {
    auto found = server.online.find(id);
    return found == server.online.end() ? nullptr : found->second;
}

// The account of that exact name (any letter case); answers "nouser" when there is none.
bool lookUp(Client& client, std::string_view name, Account& account) {
    if (!proto::validAccountName(name)) {
        sendLine(client, wire::error("nouser"));
        return false;
    }
    const Found found = client.server->storage->findAccount(name, account);
    if (found == Found::Failed) {
        logEvent("database: cannot read an account: %s", client.server->storage->error().c_str());
        closeClient(client, "internal");
        return false;
    }
    if (found == Found::No) sendLine(client, wire::error("nouser"));
    return found == Found::Yes;
}

void databaseFailed(Client& client, const char* what) {
    logEvent("database: %s: %s", what, client.server->storage->error().c_str());
    closeClient(client, "internal");
}

// The FRIEND line `to` gets about `about`, for the relation seen from `to`.
std::string friendLineAbout(Server& server, int relation, AccountId about, const std::string& name, int wins,
                            int losses) {
    const int presence = relation == Friends ? presenceOf(onlineClient(server, about)) : Off;
    return wire::friendLine(relation, presence, wins, losses, name);
}

std::string lineAboutClient(const Client& client, int relation) {
    return wire::friendLine(relation, relation == Friends ? presenceOf(&client) : Off, client.wins, client.losses,
                            client.name);
}

}  // namespace

//------------------------------------------------------------------------------
// The list and presence
//------------------------------------------------------------------------------

void sendFriendList(Client& client) {
    std::vector<FriendEntry> list;
    if (!client.server->storage->friends(client.account, list)) return databaseFailed(client, "cannot list friends");
    for (const FriendEntry& entry : list)
        sendLine(client, friendLineAbout(*client.server, entry.relation, entry.id, entry.name, entry.wins,
                                         entry.losses));
}

void pushPresence(Client& client) {
    if (!client.account) return;
    Server& server = *client.server;
    std::vector<FriendEntry> list;
    if (!server.storage->friends(client.account, list)) {
        logEvent("database: cannot list friends: %s", server.storage->error().c_str());
        return;
    }
    const std::string line = lineAboutClient(client, Friends);
    for (const FriendEntry& entry : list) {
        Client* other = entry.relation == Friends ? onlineClient(server, entry.id) : nullptr;
        if (other) sendLine(*other, line);
    }
}

//------------------------------------------------------------------------------
// Requests, removal, invitations
//------------------------------------------------------------------------------

void addFriend(Client& client, std::string_view name) {
    Server& server = *client.server;
    Account other;
    if (!lookUp(client, name, other)) return;
    if (other.id == client.account) return sendLine(client, wire::error("self"));
    Storage& storage = *server.storage;
    const int relation = storage.relation(client.account, other.id);
    Client* otherClient = onlineClient(server, other.id);
    switch (relation) {
        case Friends:
        case RequestSent:
            break;  // nothing new; the line below repeats the state
        case RequestReceived:
            if (!storage.acceptRequest(client.account, other.id)) return databaseFailed(client, "cannot accept");
            if (otherClient) sendLine(*otherClient, lineAboutClient(client, Friends));
            break;
        case NoRelation: {
            const int mine = storage.relationCount(client.account), theirs = storage.relationCount(other.id);
            if (mine < 0 || theirs < 0) return databaseFailed(client, "cannot count friends");
            if (mine >= MAX_FRIENDS || theirs >= MAX_FRIENDS) return sendLine(client, wire::error("friendlimit"));
            if (!storage.addRequest(client.account, other.id)) return databaseFailed(client, "cannot add a request");
            if (otherClient) sendLine(*otherClient, lineAboutClient(client, RequestReceived));
            break;
        }
        default:
            return databaseFailed(client, "cannot read a friend link");
    }
    const int now = relation == RequestReceived ? Friends : relation == NoRelation ? RequestSent : relation;
    sendLine(client, friendLineAbout(server, now, other.id, other.name, other.wins, other.losses));
}

void removeFriend(Client& client, std::string_view name) {
    Server& server = *client.server;
    Account other;
    if (!lookUp(client, name, other)) return;
    const int relation = server.storage->relation(client.account, other.id);
    if (relation == -2 || !server.storage->removeRelation(client.account, other.id))
        return databaseFailed(client, "cannot remove a friend link");
    sendLine(client, wire::unfriend(other.name));
    Client* otherClient = onlineClient(server, other.id);
    if (otherClient && relation != NoRelation) sendLine(*otherClient, wire::unfriend(client.name));
    if (otherClient) std::erase(otherClient->invited, client.account);
    std::erase(client.invited, other.id);
}

void inviteFriend(Client& client, std::string_view name) {
    Server& server = *client.server;
    Account other;
    if (!lookUp(client, name, other)) return;
    const int relation = server.storage->relation(client.account, other.id);
    if (relation == -2) return databaseFailed(client, "cannot read a friend link");
    if (relation != Friends) return sendLine(client, wire::error("notfriend"));
    Client* friendClient = onlineClient(server, other.id);
    if (!friendClient) return sendLine(client, wire::error("offline"));
    if (friendClient->phase != Phase::Lobby) return sendLine(client, wire::error("busy"));
    Room* room = client.room;
    if (client.phase == Phase::Lobby) {
        room = openRoom(client);  // the inviter's room opens first
        if (!room) return;
    } else if (client.phase != Phase::InRoom || room->phase != RoomPhase::Waiting ||
               room->seats[2 - client.seat]) {
        return sendLine(client, wire::error("state"));
    }
    if (std::find(client.invited.begin(), client.invited.end(), other.id) == client.invited.end())
        client.invited.push_back(other.id);
    sendLine(*friendClient, wire::invite(room->code, client.name));
}

void rejectInvitation(Client& client, std::string_view name) {
    Server& server = *client.server;
    Account other;
    if (!proto::validAccountName(name) || server.storage->findAccount(name, other) != Found::Yes) return;
    Client* inviter = onlineClient(server, other.id);
    if (!inviter) return;
    auto found = std::find(inviter->invited.begin(), inviter->invited.end(), client.account);
    if (found == inviter->invited.end()) return;  // only an invitation that stands can be rejected
    inviter->invited.erase(found);
    sendLine(*inviter, wire::rejected(client.name));
}

}  // namespace server
