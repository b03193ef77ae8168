// This instance among several: its row in the table instances (address,
// start, heartbeat), the heartbeats, the removal of dead instances, and the
// events of the others.
//
// A dead instance is one whose heartbeat is older than --node-timeout-ms by
// the database's clock. Any living instance removes it, with its rooms,
// sign-ins and waiting players, tells all ("dead ID"), and tells the friends
// of its players that they are off. An instance reaps only after its own
// heartbeats went through for a whole timeout: after the database was away,
// every instance gets that time to write its heartbeat again before any is
// taken for dead. An instance that finds its own row gone was taken for dead
// and shuts down, as its rooms are gone for the others.
//
// Index of this file
// - Events: onEvent
// - Heartbeats and the reaper: announceOff, reap, resync, onHeartbeat
// - The interface: startNode, stopNode, finishNode, notifyInstance, lineToInstance

#include "server/node.h"

#include <cstdio>

#include "proto/protocol.h"
#include "server/server.h"

namespace server {

namespace {

// A line for an account signed in here. A RECORD line (of a match it left
// on another instance) updates what this instance tells its friends.
void deliverLine(Server& server, AccountId account, std::string_view line) {
    auto found = server.online.find(account);
    if (found == server.online.end()) return;
    Client& client = *found->second;
    sendLine(client, line);
    int wins = 0, losses = 0;
    if (line.rfind("RECORD ", 0) == 0 && std::sscanf(std::string(line).c_str(), "RECORD %d %d", &wins, &losses) == 2) {
        client.wins = wins;
        client.losses = losses;
        pushPresence(client);
    }
}

//------------------------------------------------------------------------------
// Events
//------------------------------------------------------------------------------

void onEvent(Server& server, const std::string& payload) {
    std::string_view rest = payload;
    const std::string_view kind = takeWord(rest);
    if (kind == "line") {  // ACCOUNT,ACCOUNT,... SERVER-LINE
        std::string_view accounts = takeWord(rest);
        while (!accounts.empty()) {
            const std::size_t comma = accounts.find(',');
            deliverLine(server, signedIn(accounts.substr(0, comma)), rest);
            accounts = comma == std::string_view::npos ? std::string_view() : accounts.substr(comma + 1);
        }
    } else if (kind == "elsewhere") {  // ACCOUNT SESSION: signed in again on another instance
        const AccountId account = signedIn(takeWord(rest));
        Client* client = findClient(server, static_cast<std::uint64_t>(signedIn(rest)));
        if (!client || client->link || (client->account != account && client->phase != Phase::Authenticating)) return;
        client->replaced = true;
        closeClient(*client, "elsewhere");
    } else if (kind == "dead") {
        const std::int64_t instance = signedIn(rest);
        if (instance == server.node->id) return;  // the heartbeat finds out
        closeLinksOf(server, instance);
    } else {
        friendEvent(server, kind, rest);
    }
}

//------------------------------------------------------------------------------
// Heartbeats and the reaper
//------------------------------------------------------------------------------

// Tells the friends of accounts that are no longer signed in anywhere, here
// and on the other instances, that they are off.
void announceOff(Server& server, std::vector<Stranded> accounts) {
    if (accounts.empty()) return;
    using Lists = std::vector<std::pair<std::vector<FriendEntry>, std::string>>;
    ask<Lists>(
        server.database, 0,
        [self = server.node->id, accounts = std::move(accounts)](Storage& storage) {
            Lists lists;
            for (const Stranded& account : accounts) {
                std::vector<FriendEntry> list;
                if (!storage.friends(account.account, list)) continue;
                const std::string off = wire::friendLine(Friends, 0, account.wins, account.losses, account.name);
                lineToRemoteFriends(storage, self, list, off);
                lists.emplace_back(std::move(list), off);
            }
            return lists;
        },
        [&server](Lists& lists) {
            for (const auto& [list, line] : lists)
                for (const FriendEntry& entry : list)
                    if (entry.relation == Friends) deliverLine(server, entry.id, line);
        });
}

// Removes the dead instances; their players' friends hear they are off.
void reap(Server& server) {
    Node& node = *server.node;
    node.reaping = true;
    struct Reaped {
        bool ok = false;
        std::vector<std::int64_t> dead;
        std::vector<Stranded> stranded;
        std::string error;
    };
    const bool queued = ask<Reaped>(
        node.housekeeping, 0,
        [self = node.id, timeout = static_cast<int>(server.config.nodeTimeoutMs)](Storage& storage) {
            Reaped reaped;
            reaped.ok = storage.cluster()->reapDead(self, timeout, reaped.dead, reaped.stranded) &&
                        storage.cluster()->forgetOldFailures(LOGIN_WINDOW_MS);
            if (!reaped.ok) reaped.error = storage.error();
            return reaped;
        },
        [&server](Reaped& reaped) {
            server.node->reaping = false;
            if (!reaped.ok) return logEvent("database: cannot look for dead instances: %s", reaped.error.c_str());
            for (std::int64_t instance : reaped.dead) {
                logEvent("instance %lld is dead (no heartbeat for %llu ms); its rooms and players are gone",
                         static_cast<long long>(instance), static_cast<unsigned long long>(server.config.nodeTimeoutMs));
                closeLinksOf(server, instance);
            }
            announceOff(server, std::move(reaped.stranded));
        });
    if (!queued) node.reaping = false;
}

// After the database was away: what could not be written meanwhile is put
// right. Sign-ins that ended are removed (their friends hear they are off),
// rooms opened are listed, a waiting player is listed.
void resync(Server& server) {
    std::vector<std::uint64_t> sessions;
    for (const auto& [account, client] : server.online) sessions.push_back(client->id);
    struct Kept {
        bool ok = false;
        std::vector<Stranded> gone;
    };
    ask<Kept>(
        server.database, 0,
        [self = server.node->id, sessions](Storage& storage) {
            Kept kept;
            kept.ok = storage.cluster()->keepOnline(self, sessions, kept.gone);
            return kept;
        },
        [&server](Kept& kept) {
            if (kept.ok) announceOff(server, std::move(kept.gone));
        });
    for (auto& entry : server.rooms) listRoom(*entry.second, 0);  // few: rooms opened during the outage are new
    if (server.waiting) seekRemoteWaiter(*server.waiting);
}

void onHeartbeat(uv_timer_t* timer) {
    Server& server = *static_cast<Server*>(timer->data);
    Node& node = *server.node;
    if (node.heartbeatWaiting || node.stopping) return;  // one at a time, also when the database is slow
    node.heartbeatWaiting = true;
    const bool queued = ask<int>(
        node.housekeeping, 0, [self = node.id](Storage& storage) { return storage.cluster()->heartbeat(self); },
        [&server](int& noted) {
            Node& node = *server.node;
            node.heartbeatWaiting = false;
            const std::uint64_t now = uv_now(server.loop);
            if (noted < 0) {
                if (node.healthySince) logEvent("database: no heartbeat; rooms and players stay, no instance is reaped");
                node.healthySince = 0;
                return;
            }
            if (noted == 0) return shutDown(server, "the other instances took this one for dead");
            if (!node.healthySince) {
                logEvent("database: heartbeats go through again");
                node.healthySince = now;
                resync(server);
            }
            if (now - node.healthySince >= server.config.nodeTimeoutMs && !node.reaping) reap(server);
        });
    if (!queued) node.heartbeatWaiting = false;
}

}  // namespace

//------------------------------------------------------------------------------
// The interface
//------------------------------------------------------------------------------

bool startNode(Server& server, std::string& error) {
    const Config& config = server.config;
    server.node = std::make_unique<Node>();
    Node& node = *server.node;
    crypto_generichash(node.key.data(), node.key.size(), reinterpret_cast<const unsigned char*>(config.nodeSecret.data()),
                       config.nodeSecret.size(), nullptr, 0);
    std::string bound;
    if (!listenForLinks(server, bound)) {
        error = bound;
        return false;
    }
    node.address = config.nodeAddress.empty() ? bound : config.nodeAddress;
    if (node.address.rfind("0.0.0.0:", 0) == 0 || node.address.rfind("[::]:", 0) == 0) {
        error = "--node-bind listens on every address: give --node-address HOST:PORT for the others";
        return false;
    }
    auto storage = openPostgresStorage(config.db, error);
    if (!storage) return false;
    node.id = storage->cluster()->registerInstance(node.address);
    if (!node.id) {
        error = "cannot register this instance: " + storage->error();
        return false;
    }
    std::vector<std::unique_ptr<Storage>> storages;
    storages.push_back(std::move(storage));
    node.housekeeping.start(server.loop, std::move(storages), 16);
    node.events.start(server.loop, config.db, {channelOf(node.id), channelOf(0)},
                      [&server](const std::string& payload) { onEvent(server, payload); });
    node.healthySince = uv_now(server.loop);
    uv_timer_init(server.loop, &node.heartbeatTimer);
    node.heartbeatTimer.data = &server;
    const std::uint64_t period = std::max<std::uint64_t>(1, config.nodeTimeoutMs / HEARTBEATS_PER_TIMEOUT);
    uv_timer_start(&node.heartbeatTimer, onHeartbeat, period, period);
    logEvent("instance %lld, reached by the others at %s (links on %s)", static_cast<long long>(node.id),
             node.address.c_str(), bound.c_str());
    return true;
}

void stopNode(Server& server) {
    if (!server.node || server.node->stopping) return;
    Node& node = *server.node;
    node.stopping = true;
    for (uv_handle_t* handle : {reinterpret_cast<uv_handle_t*>(&node.listener), reinterpret_cast<uv_handle_t*>(&node.heartbeatTimer),
                                reinterpret_cast<uv_handle_t*>(&node.flushTimer)})
        if (handle->loop && !uv_is_closing(handle)) uv_close(handle, nullptr);
    flushLinks(server);  // the players' last words ("left") go out with the links
    std::vector<Link*> links = node.links;
    for (Link* link : links) closeLink(*link, "this instance stops");
}

void finishNode(Server& server) {
    if (!server.node) return;
    Node& node = *server.node;
    if (node.id && node.housekeeping.running()) {
        // Gone from the table with its rooms and sign-ins; the others hear "dead".
        ask<std::string>(
            node.housekeeping, 0,
            [self = node.id](Storage& storage) { return storage.cluster()->leave(self) ? std::string() : storage.error(); },
            [](std::string& error) {
                if (!error.empty()) logEvent("database: cannot leave the table of instances: %s", error.c_str());
            });
    }
    node.housekeeping.stop();
    node.events.stop();
}

void notifyInstance(Server& server, std::int64_t instance, const std::string& payload) {
    ask<std::string>(
        server.database, 0,
        [instance, payload](Storage& storage) {
            return storage.cluster()->notify(instance, payload) ? std::string() : storage.error();
        },
        [](std::string& error) {
            if (!error.empty()) logEvent("database: cannot tell another instance: %s", error.c_str());
        });
}

std::int64_t ownInstanceId(const Server& server) { return server.node ? server.node->id : 0; }

void lineToInstance(Server& server, std::int64_t instance, std::int64_t account, const std::string& line) {
    notifyInstance(server, instance, "line " + std::to_string(account) + " " + line);
}

}  // namespace server
