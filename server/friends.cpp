// Friend links between accounts, presence pushed to online friends, and
// invitations into a room. A request becomes a friendship when the other
// side adds the requester too; removing works from either side and in every
// state of the link. Presence is shown to friends only.
//
// Every handler reads or writes the links on the database's workers and
// answers on the loop; what the answer says about the player who asked is
// taken when it asks, since that connection may be gone by the answer. A
// database that fails is answered with "internal"; the connection stays.
//
// Index of this file
// - Helpers: presenceOf, onlineClient, databaseFailed, friendLineAbout, Snapshot
// - welcomeFriends, pushPresence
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

void databaseFailed(Server& server, std::uint64_t clientId, const char* what, const std::string& error) {
    logEvent("database: %s: %s", what, error.c_str());
    if (Client* client = findClient(server, clientId)) sendLine(*client, wire::error("internal"));
}

// The FRIEND line `to` gets about `about`, for the relation seen from `to`.
std::string friendLineAbout(Server& server, int relation, AccountId about, const std::string& name, int wins,
                            int losses) {
    const int presence = relation == Friends ? presenceOf(onlineClient(server, about)) : Off;
    return wire::friendLine(relation, presence, wins, losses, name);
}

// The asking player as it was when it asked.
struct Snapshot {
    std::uint64_t clientId = 0;
    AccountId account = 0;
    std::string name;
    int wins = 0, losses = 0;
    int presence = Off;

    explicit Snapshot(const Client& client)
        : clientId(client.id), account(client.account), name(client.name), wins(client.wins),
          losses(client.losses), presence(presenceOf(&client)) {}

    std::string lineAs(int relation) const {
        return wire::friendLine(relation, relation == Friends ? presence : Off, wins, losses, name);
    }
};

// Sends `line` to each online friend in `list`.
void toOnlineFriends(Server& server, const std::vector<FriendEntry>& list, const std::string& line) {
    for (const FriendEntry& entry : list) {
        Client* other = entry.relation == Friends ? onlineClient(server, entry.id) : nullptr;
        if (other) sendLine(*other, line);
    }
}

// What a friend handler read or wrote off the loop.
struct LinkChange {
    Found found = Found::Failed;  // the other account
    Account other;
    int relation = NoRelation;  // as the asking player saw it before
    Befriended outcome = Befriended::Failed;
    bool done = false;
    std::string error;
};

}  // namespace

//------------------------------------------------------------------------------
// The list and presence
//------------------------------------------------------------------------------

void welcomeFriends(Client& client, const std::vector<FriendEntry>& list) {
    Server& server = *client.server;
    for (const FriendEntry& entry : list)
        sendLine(client, friendLineAbout(server, entry.relation, entry.id, entry.name, entry.wins, entry.losses));
    toOnlineFriends(server, list, Snapshot(client).lineAs(Friends));
}

void pushPresence(Client& client) {
    if (!client.account) return;
    Server& server = *client.server;
    struct Listed {
        std::vector<FriendEntry> list;
        std::string error;
    };
    const bool queued = ask<Listed>(
        server.database, client.lane,
        [account = client.account](Storage& storage) {
            Listed listed;
            if (!storage.friends(account, listed.list)) listed.error = storage.error();
            return listed;
        },
        [&server, line = Snapshot(client).lineAs(Friends)](Listed& listed) {
            if (!listed.error.empty()) return logEvent("database: cannot list friends: %s", listed.error.c_str());
            toOnlineFriends(server, listed.list, line);
        });
    if (!queued) logEvent("database: cannot list friends: too many requests wait");
}

//------------------------------------------------------------------------------
// Requests, removal, invitations
//------------------------------------------------------------------------------

void addFriend(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            if (change.found == Found::Yes && change.other.id != self)
                change.outcome = befriend(storage, self, change.other.id, MAX_FRIENDS, change.relation);
            change.done = change.found == Found::Yes && (change.other.id == self || change.outcome != Befriended::Failed);
            if (!change.done && change.found != Found::No) change.error = storage.error();
            return change;
        },
        [&server, self = Snapshot(client)](LinkChange& change) {
            if (change.found == Found::No) {
                if (Client* client = findClient(server, self.clientId)) sendLine(*client, wire::error("nouser"));
                return;
            }
            if (!change.done) return databaseFailed(server, self.clientId, "cannot add a friend", change.error);
            Client* client = findClient(server, self.clientId);
            const Account& other = change.other;
            if (other.id == self.account) {
                if (client) sendLine(*client, wire::error("self"));
                return;
            }
            if (change.outcome == Befriended::Limit) {
                if (client) sendLine(*client, wire::error("friendlimit"));
                return;
            }
            Client* otherClient = onlineClient(server, other.id);
            if (otherClient && change.outcome == Befriended::Accepted) sendLine(*otherClient, self.lineAs(Friends));
            if (otherClient && change.outcome == Befriended::Requested)
                sendLine(*otherClient, self.lineAs(RequestReceived));
            const int relation = change.relation;
            const int now = relation == RequestReceived ? Friends : relation == NoRelation ? RequestSent : relation;
            if (client) sendLine(*client, friendLineAbout(server, now, other.id, other.name, other.wins, other.losses));
        });
    if (!queued) databaseFailed(server, client.id, "cannot add a friend", "too many requests wait");
}

void removeFriend(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            if (change.found == Found::Yes) {
                change.relation = storage.relation(self, change.other.id);
                change.done = change.relation != -2 && storage.removeRelation(self, change.other.id);
            }
            if (!change.done && change.found != Found::No) change.error = storage.error();
            return change;
        },
        [&server, self = Snapshot(client)](LinkChange& change) {
            Client* client = findClient(server, self.clientId);
            if (change.found == Found::No) {
                if (client) sendLine(*client, wire::error("nouser"));
                return;
            }
            if (!change.done) return databaseFailed(server, self.clientId, "cannot remove a friend link", change.error);
            if (client) {
                sendLine(*client, wire::unfriend(change.other.name));
                std::erase(client->invited, change.other.id);
            }
            Client* otherClient = onlineClient(server, change.other.id);
            if (otherClient && change.relation != NoRelation) sendLine(*otherClient, wire::unfriend(self.name));
            if (otherClient) std::erase(otherClient->invited, self.account);
        });
    if (!queued) databaseFailed(server, client.id, "cannot remove a friend link", "too many requests wait");
}

void inviteFriend(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            if (change.found == Found::Yes) change.relation = storage.relation(self, change.other.id);
            change.done = change.found == Found::Yes && change.relation != -2;
            if (!change.done && change.found != Found::No) change.error = storage.error();
            return change;
        },
        [&server, id = client.id](LinkChange& change) {
            Client* client = findClient(server, id);
            if (!client) return;
            if (change.found == Found::No) return sendLine(*client, wire::error("nouser"));
            if (!change.done) return databaseFailed(server, id, "cannot read a friend link", change.error);
            if (change.relation != Friends) return sendLine(*client, wire::error("notfriend"));
            Client* friendClient = onlineClient(server, change.other.id);
            if (!friendClient) return sendLine(*client, wire::error("offline"));
            if (friendClient->phase != Phase::Lobby) return sendLine(*client, wire::error("busy"));
            Room* room = client->room;
            if (client->phase == Phase::Lobby) {
                room = openRoom(*client);  // the inviter's room opens first
                if (!room) return;
            } else if (client->phase != Phase::InRoom || room->phase != RoomPhase::Waiting ||
                       room->seats[2 - client->seat]) {
                return sendLine(*client, wire::error("state"));
            }
            if (std::find(client->invited.begin(), client->invited.end(), change.other.id) == client->invited.end())
                client->invited.push_back(change.other.id);
            sendLine(*friendClient, wire::invite(room->code, client->name));
        });
    if (!queued) databaseFailed(server, client.id, "cannot read a friend link", "too many requests wait");
}

void rejectInvitation(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return;
    Server& server = *client.server;
    ask<LinkChange>(
        server.database, client.lane,
        [name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            return change;
        },
        [&server, self = Snapshot(client)](LinkChange& change) {
            if (change.found != Found::Yes) return;
            Client* inviter = onlineClient(server, change.other.id);
            if (!inviter) return;
            auto found = std::find(inviter->invited.begin(), inviter->invited.end(), self.account);
            if (found == inviter->invited.end()) return;  // only an invitation that stands can be rejected
            inviter->invited.erase(found);
            sendLine(*inviter, wire::rejected(self.name));
        });
}

}  // namespace server
