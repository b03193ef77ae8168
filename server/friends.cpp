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
// Where several instances share the database, a friend may be signed in on
// another instance (the table online says which, and its presence): lines for
// it go there as events (node.h), and invitations and rejections are checked
// there.
//
// Index of this file
// - Helpers: presenceOf, onlineClient, databaseFailed, friendLineAbout,
//   Snapshot, toOnlineFriends, lineToRemoteFriends, LinkChange, otherInstance
// - welcomeFriends, pushPresence
// - addFriend, removeFriend, inviteFriend, watchFriend, rejectInvitation
// - friendEvent: invite, refused, reject, unfriend from other instances

#include <algorithm>
#include <map>

#include "proto/protocol.h"
#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

enum Presence { Off = 0, On = 1, Play = 2 };

Client* onlineClient(Server& server, AccountId id) {
    auto found = server.online.find(id);
    return found == server.online.end() ? nullptr : found->second;
}

void databaseFailed(Server& server, std::uint64_t clientId, const char* what, const std::string& error) {
    logEvent("database: %s: %s", what, error.c_str());
    if (Client* client = findClient(server, clientId)) sendLine(*client, wire::error("internal"));
}

// The FRIEND line `to` gets about `about`, for the relation seen from `to`;
// `elsewhere`: its presence on another instance.
std::string friendLineAbout(Server& server, int relation, AccountId about, const std::string& name, int wins,
                            int losses, int elsewhere) {
    const Client* here = onlineClient(server, about);
    const int presence = relation != Friends ? Off : here ? presenceOf(here) : elsewhere;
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

// Sends `line` to each friend in `list` signed in here.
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
    std::int64_t instance = 0;  // where the other one is signed in, when on another instance
    int presence = Off;         // ... and its presence there
    std::string error;
};

// On a worker: where the other account is signed in, with several instances.
bool locate(Storage& storage, std::int64_t self, LinkChange& change) {
    Cluster* cluster = self ? storage.cluster() : nullptr;
    return !cluster || change.found != Found::Yes || cluster->onlineAt(change.other.id, change.instance, change.presence);
}

// On a worker: the other account, its relation to `self` and where it is signed in.
LinkChange readLink(Storage& storage, AccountId self, std::int64_t instance, const std::string& name) {
    LinkChange change;
    change.found = storage.findAccount(name, change.other);
    if (change.found == Found::Yes) change.relation = storage.relation(self, change.other.id);
    change.done = change.found == Found::Yes && change.relation != -2 && locate(storage, instance, change);
    if (!change.done && change.found != Found::No) change.error = storage.error();
    return change;
}

// The other account's instance when it is not this one.
std::int64_t elsewhere(const Server& server, const LinkChange& change) {
    return change.instance && change.instance != ownInstanceId(server) ? change.instance : 0;
}

}  // namespace

int presenceOf(const Client* client) {
    if (!client || client->phase == Phase::Closing) return Off;
    return inMatch(*client) ? Play : On;
}

void lineToRemoteFriends(Storage& storage, std::int64_t self, const std::vector<FriendEntry>& list,
                         const std::string& line) {
    Cluster* cluster = storage.cluster();
    if (!cluster) return;
    std::map<std::int64_t, std::string> accounts;  // instance -> "id,id,..."
    for (const FriendEntry& entry : list) {
        if (entry.relation != Friends || !entry.instance || entry.instance == self) continue;
        std::string& ids = accounts[entry.instance];
        ids += (ids.empty() ? "" : ",") + std::to_string(entry.id);
    }
    for (const auto& [instance, ids] : accounts) cluster->notify(instance, "line " + ids + " " + line);
}

//------------------------------------------------------------------------------
// The list and presence
//------------------------------------------------------------------------------

void welcomeFriends(Client& client, const std::vector<FriendEntry>& list) {
    Server& server = *client.server;
    for (const FriendEntry& entry : list)
        sendLine(client, friendLineAbout(server, entry.relation, entry.id, entry.name, entry.wins, entry.losses,
                                         entry.presence));
    toOnlineFriends(server, list, Snapshot(client).lineAs(Friends));
}

void pushPresence(Client& client) {
    if (!client.account || client.link) return;  // a stand-in's own instance tells its friends
    Server& server = *client.server;
    struct Listed {
        std::vector<FriendEntry> list;
        std::string error;
    };
    const Snapshot self(client);
    const bool queued = ask<Listed>(
        server.database, client.lane,
        [account = client.account, instance = ownInstanceId(server), session = client.id, presence = self.presence,
         line = self.lineAs(Friends)](Storage& storage) {
            Listed listed;
            Cluster* cluster = instance ? storage.cluster() : nullptr;
            if (cluster && !(presence == Off ? cluster->dropOnline(account, instance, session)
                                             : cluster->setPresence(account, instance, session, presence)))
                listed.error = storage.error();  // the friends hear of it all the same
            if (!storage.friends(account, listed.list)) listed.error = storage.error();
            if (cluster) lineToRemoteFriends(storage, instance, listed.list, line);
            return listed;
        },
        [&server, line = self.lineAs(Friends)](Listed& listed) {
            if (!listed.error.empty()) logEvent("database: cannot push a presence: %s", listed.error.c_str());
            toOnlineFriends(server, listed.list, line);
        });
    if (!queued) logEvent("database: cannot push a presence: too many requests wait");
}

//------------------------------------------------------------------------------
// Requests, removal, invitations
//------------------------------------------------------------------------------

void addFriend(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, instance = ownInstanceId(server), name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            if (change.found == Found::Yes && change.other.id != self)
                change.outcome = befriend(storage, self, change.other.id, MAX_FRIENDS, change.relation);
            change.done = change.found == Found::Yes && (change.other.id == self || change.outcome != Befriended::Failed) &&
                          locate(storage, instance, change);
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
            std::string news;  // for the other account
            if (change.outcome == Befriended::Accepted) news = self.lineAs(Friends);
            if (change.outcome == Befriended::Requested) news = self.lineAs(RequestReceived);
            if (Client* otherClient = onlineClient(server, other.id); otherClient && !news.empty())
                sendLine(*otherClient, news);
            else if (elsewhere(server, change) && !news.empty())
                lineToInstance(server, change.instance, other.id, news);
            const int relation = change.relation;
            const int now = relation == RequestReceived ? Friends : relation == NoRelation ? RequestSent : relation;
            if (client)
                sendLine(*client, friendLineAbout(server, now, other.id, other.name, other.wins, other.losses,
                                                  change.presence));
        });
    if (!queued) databaseFailed(server, client.id, "cannot add a friend", "too many requests wait");
}

void removeFriend(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, instance = ownInstanceId(server), name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            if (change.found == Found::Yes) {
                change.relation = storage.relation(self, change.other.id);
                change.done = change.relation != -2 && storage.removeRelation(self, change.other.id) &&
                              locate(storage, instance, change);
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
            const bool linked = change.relation != NoRelation;
            if (Client* otherClient = onlineClient(server, change.other.id)) {
                if (linked) sendLine(*otherClient, wire::unfriend(self.name));
                std::erase(otherClient->invited, self.account);
            } else if (std::int64_t instance = elsewhere(server, change)) {
                notifyInstance(server, instance,
                               "unfriend " + std::to_string(change.other.id) + " " + std::to_string(self.account) +
                                   (linked ? " 1 " : " 0 ") + self.name);
            }
        });
    if (!queued) databaseFailed(server, client.id, "cannot remove a friend link", "too many requests wait");
}

// Reads the link to `name` and calls `then(client, change)` when the two are
// mutual friends; answers "nouser", "notfriend" or a database failure itself.
template <class Then>
void withFriend(Client& client, std::string_view name, Then then) {
    if (!proto::validAccountName(name)) return sendLine(client, wire::error("nouser"));
    Server& server = *client.server;
    const bool queued = ask<LinkChange>(
        server.database, client.lane,
        [self = client.account, instance = ownInstanceId(server), name = std::string(name)](Storage& storage) {
            return readLink(storage, self, instance, name);
        },
        [&server, id = client.id, then](LinkChange& change) {
            Client* client = findClient(server, id);
            if (!client) return;
            if (change.found == Found::No) return sendLine(*client, wire::error("nouser"));
            if (!change.done) return databaseFailed(server, id, "cannot read a friend link", change.error);
            if (change.relation != Friends) return sendLine(*client, wire::error("notfriend"));
            then(*client, change);
        });
    if (!queued) databaseFailed(server, client.id, "cannot read a friend link", "too many requests wait");
}

void inviteFriend(Client& client, std::string_view name) {
    withFriend(client, name, [](Client& inviter, LinkChange& change) {
        Server& server = *inviter.server;
        Client* friendClient = onlineClient(server, change.other.id);
        const std::int64_t instance = elsewhere(server, change);
        if (!friendClient && !instance) return sendLine(inviter, wire::error("offline"));
        if (friendClient && friendClient->phase != Phase::Lobby) return sendLine(inviter, wire::error("busy"));
        if (!friendClient && change.presence == Play) return sendLine(inviter, wire::error("busy"));
        std::string code;
        if (inviter.phase == Phase::Lobby) {
            Room* room = openRoom(inviter);  // the inviter's room opens first
            if (!room) return;
            code = room->code;
        } else if (inviter.phase == Phase::InRoom && inviter.remote.link) {
            if (inviter.remote.phase != RoomPhase::Waiting || inviter.remote.otherSeated)
                return sendLine(inviter, wire::error("state"));
            code = inviter.remote.code;
        } else if (inviter.phase != Phase::InRoom || inviter.room->phase != RoomPhase::Waiting ||
                   inviter.room->seats[2 - inviter.seat]) {
            return sendLine(inviter, wire::error("state"));
        } else {
            code = inviter.room->code;
        }
        if (std::find(inviter.invited.begin(), inviter.invited.end(), change.other.id) == inviter.invited.end())
            inviter.invited.push_back(change.other.id);
        if (friendClient) return sendLine(*friendClient, wire::invite(code, inviter.name));
        // The friend's instance checks that it is in the lobby, and answers only a refusal.
        notifyInstance(server, instance,
                       "invite " + std::to_string(change.other.id) + " " + std::to_string(inviter.account) + " " +
                           std::to_string(ownInstanceId(server)) + " " + code + " " + inviter.name);
    });
}

// The room of a mutual friend in a match: here, or held by another instance
// (remote_watch.cpp), which the friend's own instance names when the friend
// is signed in there. A friend not in a match: "noroom".
void watchFriend(Client& client, std::string_view name) {
    withFriend(client, name, [](Client& watcher, LinkChange& change) {
        Server& server = *watcher.server;
        Client* friendClient = onlineClient(server, change.other.id);
        if (!friendClient && !elsewhere(server, change)) return sendLine(watcher, wire::error("offline"));
        if (watcher.phase != Phase::Lobby) return sendLine(watcher, wire::error("state"));
        if (!friendClient) {
            if (change.presence != Play) return sendLine(watcher, wire::error("noroom"));
            return watchFriendElsewhere(watcher, change.instance, change.other.id);
        }
        if (presenceOf(friendClient) != Play) return sendLine(watcher, wire::error("noroom"));
        if (friendClient->room) return watchRoom(watcher, *friendClient->room);
        watchElsewhere(watcher, friendClient->remote.code);  // seated over a link
    });
}

void rejectInvitation(Client& client, std::string_view name) {
    if (!proto::validAccountName(name)) return;
    Server& server = *client.server;
    ask<LinkChange>(
        server.database, client.lane,
        [instance = ownInstanceId(server), name = std::string(name)](Storage& storage) {
            LinkChange change;
            change.found = storage.findAccount(name, change.other);
            locate(storage, instance, change);
            return change;
        },
        [&server, self = Snapshot(client)](LinkChange& change) {
            if (change.found != Found::Yes) return;
            Client* inviter = onlineClient(server, change.other.id);
            if (!inviter) {
                if (std::int64_t instance = elsewhere(server, change))
                    notifyInstance(server, instance,
                                   "reject " + std::to_string(change.other.id) + " " + std::to_string(self.account) +
                                       " " + self.name);
                return;
            }
            auto found = std::find(inviter->invited.begin(), inviter->invited.end(), self.account);
            if (found == inviter->invited.end()) return;  // only an invitation that stands can be rejected
            inviter->invited.erase(found);
            sendLine(*inviter, wire::rejected(self.name));
        });
}

//------------------------------------------------------------------------------
// friendEvent
//------------------------------------------------------------------------------

void friendEvent(Server& server, std::string_view kind, std::string_view rest) {
    if (kind == "invite") {  // TO FROM FROM-INSTANCE CODE FROM-NAME
        const std::string to(takeWord(rest)), from(takeWord(rest));
        Client* invited = onlineClient(server, signedIn(to));
        const std::int64_t instance = signedIn(takeWord(rest));
        const std::string_view code = takeWord(rest);
        const char* refusal = !invited ? "offline" : invited->phase != Phase::Lobby ? "busy" : nullptr;
        if (!refusal) return sendLine(*invited, wire::invite(code, rest));
        return notifyInstance(server, instance, "refused " + from + " " + to + " " + refusal);
    }
    if (kind == "refused") {  // INVITER INVITED CODE: the invitation did not reach the friend
        Client* inviter = onlineClient(server, signedIn(takeWord(rest)));
        const AccountId invited = signedIn(takeWord(rest));
        if (!inviter) return;
        std::erase(inviter->invited, invited);
        return sendLine(*inviter, wire::error(rest));
    }
    if (kind == "reject") {  // INVITER REJECTER REJECTER-NAME
        Client* inviter = onlineClient(server, signedIn(takeWord(rest)));
        const AccountId rejecter = signedIn(takeWord(rest));
        if (!inviter) return;
        auto found = std::find(inviter->invited.begin(), inviter->invited.end(), rejecter);
        if (found == inviter->invited.end()) return;
        inviter->invited.erase(found);
        return sendLine(*inviter, wire::rejected(rest));
    }
    if (kind == "unfriend") {  // TO FROM LINKED FROM-NAME
        Client* client = onlineClient(server, signedIn(takeWord(rest)));
        const AccountId from = signedIn(takeWord(rest));
        const bool linked = takeWord(rest) == "1";
        if (!client) return;
        if (linked) sendLine(*client, wire::unfriend(rest));
        std::erase(client->invited, from);
    }
}

}  // namespace server
