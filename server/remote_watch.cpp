// Watching a room another instance holds. The watching instance keeps one
// stream per room and link, whatever the number of its watchers: the room's
// instance seats one audience stand-in among the room's watchers for the
// stream, whose lines go back over the link once, and the watching instance
// hands each of them to its watchers of that room with the fan-out of
// watch.cpp (the stream's mirror room holds them as a room holds its
// watchers). A watcher sees the same lines in the same order as one on the
// room's instance: its first lines (WATCHING, the seats, the countdown left,
// GO, both whole boards) come on their own for it, then the room's lines
// with everyone else. AUDIENCE and --max-watchers count the watchers of all
// instances: the stand-in counts for each watcher it stands for.
//
// Messages on a link (see remote.cpp for the seats' messages):
//   watching instance -> room's instance
//     watch STREAM WATCHER CODE        a watcher wants room CODE, on the stream STREAM
//     unwatch STREAM WATCHER           that watcher stopped (LEAVE, its connection ended);
//                                      WATCHER 0: the stream ended after LEFT
//     findfriend WATCHER ACCOUNT       WATCHFRIEND: the room of an account signed in there
//   room's instance -> watching instance
//     view WATCHER SERVER-LINE         one of the new watcher's first lines
//     unviewed WATCHER CODE            refused: noroom, roomfull
//     show STREAM SERVER-LINE          a line of the room for every watcher of the stream
//     friendat WATCHER [CODE]          the friend's room (none: not in a match)
// Each build says "speaks watch" first on a ready link (remote.cpp); a link
// whose other side said something else first is of an earlier build that
// watches only its own rooms: its code is "noroom" here at once. A question
// not answered in WATCH_ANSWER_MS is "noroom" as well.
//
// A link that breaks ends every stream over it: its watchers hear LEFT, and
// the room's instance takes the stand-in out of the room's audience.
//
// Index of this file
// - Helpers: streamOf, stopAsking, dropStreamIfEmpty,
//   refuseWatcher, askingWatcher
// - The watching side: refusesWatching, askToWatch, onView, onUnviewed, onShow, onFriendAt
// - The room's side: audienceStandIn, refuseViewer, onWatch, onUnwatch, onFindFriend
// - The watching side's interface: watchElsewhere, watchFriendElsewhere,
//   stopWatchingElsewhere, forgetWatchAsk
// - The interface for links: announceFeatures, handleWatchMessage,
//   watchLinkLost, expireWatchAsks

#include <algorithm>
#include <cstdlib>

#include "proto/protocol.h"
#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

// The stream a watcher here follows (also while its WATCH is asked), or null.
WatchStream* streamOf(const Client& client) {
    if (!client.watched || !client.watched->stream || !client.server->node) return nullptr;
    auto& streams = client.server->node->watchStreams;
    auto found = streams.find(client.watched->stream);
    return found == streams.end() ? nullptr : found->second;
}

void stopAsking(Client& client) { client.server->node->watchAsks.erase(client.id); }

// A stream without watchers or questions goes.
void dropStreamIfEmpty(WatchStream& stream) {
    if (!stream.mirror->watchers.empty() || stream.asked > 0) return;
    stream.link->server->node->watchStreams.erase(stream.id);
    delete stream.mirror;
    delete &stream;
}

// A watcher whose WATCH is refused or unanswered: back in the lobby with `code`.
void refuseWatcher(Client& client, WatchStream& stream, std::string_view code) {
    stopAsking(client);
    --stream.asked;
    client.watched = nullptr;
    client.phase = Phase::Lobby;
    sendLine(client, wire::error(code));
    dropStreamIfEmpty(stream);
}

// The local watcher named in a message over `link` whose question waits there.
Client* askingWatcher(Link& link, std::uint64_t id) {
    Server& server = *link.server;
    auto found = server.node->watchAsks.find(id);
    if (found == server.node->watchAsks.end() || found->second.link != &link) return nullptr;
    Client* client = findClient(server, id);
    if (!client || client->phase != Phase::Joining) return nullptr;
    return client;
}

//------------------------------------------------------------------------------
// The watching side
//------------------------------------------------------------------------------

// The link cannot carry watchers: an earlier build's instance on the other side.
bool refusesWatching(const Link& link) { return link.heard && !link.peerWatches; }

void askToWatch(Client& client, Link& link, const std::string& code) {
    Server& server = *client.server;
    Node& node = *server.node;
    if (refusesWatching(link)) {
        client.phase = Phase::Lobby;
        return sendLine(client, wire::error("noroom"));
    }
    WatchStream* stream = nullptr;
    for (auto& [id, candidate] : node.watchStreams)
        if (candidate->link == &link && candidate->code == code && !candidate->ended) stream = candidate;
    if (!stream) {
        stream = new WatchStream;
        stream->link = &link;
        stream->id = server.nextClientId++;
        stream->code = code;
        stream->mirror = new Room;
        stream->mirror->server = &server;
        stream->mirror->code = code;
        stream->mirror->stream = stream->id;
        node.watchStreams[stream->id] = stream;
    }
    ++stream->asked;
    client.watched = stream->mirror;
    node.watchAsks[client.id] = WatchAsk{&link, uv_now(server.loop)};
    sendOnLink(link, "watch " + std::to_string(stream->id) + " " + std::to_string(client.id) + " " + code);
}

// view WATCHER LINE: WATCHING makes it one of the stream's watchers.
void onView(Link& link, std::uint64_t id, std::string_view line) {
    Client* client = findClient(*link.server, id);
    WatchStream* stream = client ? streamOf(*client) : nullptr;
    if (!stream || stream->link != &link) return;  // it stopped meanwhile
    if (client->phase == Phase::Joining && line.rfind("WATCHING ", 0) == 0) {
        stopAsking(*client);
        --stream->asked;
        stream->mirror->watchers.push_back(client);
        client->phase = Phase::Watching;
    }
    if (client->phase == Phase::Watching) sendLine(*client, line);
}

void onUnviewed(Link& link, std::uint64_t id, std::string_view code) {
    Client* client = askingWatcher(link, id);
    WatchStream* stream = client ? streamOf(*client) : nullptr;
    if (stream) refuseWatcher(*client, *stream, code);
}

// show STREAM LINE: to every watcher of the stream; LEFT ends it.
void onShow(Link& link, std::uint64_t id, std::string_view line) {
    Node& node = *link.server->node;
    auto found = node.watchStreams.find(id);
    if (found == node.watchStreams.end() || found->second->link != &link || found->second->ended) return;
    WatchStream& stream = *found->second;
    if (line != wire::left()) return toWatchers(*stream.mirror, line);
    closeAudience(*stream.mirror);
    stream.ended = true;
    sendOnLink(link, "unwatch " + std::to_string(stream.id) + " 0");
    dropStreamIfEmpty(stream);
}

// friendat WATCHER [CODE]
void onFriendAt(Link& link, std::uint64_t id, std::string_view code) {
    Client* client = askingWatcher(link, id);
    if (!client || client->watched) return;
    stopAsking(*client);
    if (code.empty()) {
        client->phase = Phase::Lobby;
        return sendLine(*client, wire::error("noroom"));
    }
    Server& server = *client->server;
    auto here = server.rooms.find(std::string(code));
    if (here == server.rooms.end()) return watchElsewhere(*client, std::string(code));
    client->phase = Phase::Lobby;
    watchRoom(*client, *here->second);
}

//------------------------------------------------------------------------------
// The room's side
//------------------------------------------------------------------------------

// The audience stand-in of the stream `id` of `link` in `room`: the one
// there, or a new one among the room's watchers; null when the stream's
// stand-in watches another room (or none: the room went).
Client* audienceStandIn(Link& link, std::uint64_t id, Room& room) {
    auto found = link.standIns.find(id);
    if (found != link.standIns.end()) return found->second->watched == &room ? found->second : nullptr;
    Server& server = *link.server;
    auto* standIn = new Client;
    standIn->server = &server;
    standIn->id = server.nextClientId++;
    standIn->link = &link;
    standIn->ticket = id;
    standIn->relayKind = "show";
    standIn->name = standIn->address = standIn->addressKey = "instance " + std::to_string(link.peer);
    standIn->phase = Phase::Watching;
    standIn->watched = &room;
    room.watchers.push_back(standIn);
    link.standIns[id] = standIn;
    logEvent("room %s: watchers of instance %lld follow it over the link", room.code.c_str(),
             static_cast<long long>(link.peer));
    server.standIns[standIn->id] = standIn;
    return standIn;
}

void refuseViewer(Link& link, std::uint64_t viewer, const char* code) {
    sendOnLink(link, "unviewed " + std::to_string(viewer) + " " + code);
}

// watch STREAM WATCHER CODE: as watchRoom for a watcher here.
void onWatch(Link& link, std::uint64_t id, std::string_view rest) {
    Server& server = *link.server;
    const std::uint64_t viewer = unsignedIn(takeWord(rest));
    auto found = server.rooms.find(std::string(rest));
    if (found == server.rooms.end()) return refuseViewer(link, viewer, "noroom");
    Room& room = *found->second;
    if (audienceSize(room) >= server.config.maxWatchers) return refuseViewer(link, viewer, "roomfull");
    Client* standIn = audienceStandIn(link, id, room);
    if (!standIn) return refuseViewer(link, viewer, "noroom");
    standIn->viewers.push_back(viewer);
    Client first;  // the new watcher's own lines
    first.server = &server;
    first.link = &link;
    first.ticket = viewer;
    first.relayKind = "view";
    startWatcher(first, room);
    announceAudience(room);
}

// unwatch STREAM WATCHER
void onUnwatch(Link& link, std::uint64_t id, std::uint64_t viewer) {
    auto found = link.standIns.find(id);
    if (found == link.standIns.end() || found->second->relayKind != std::string_view("show")) return;
    Client& standIn = *found->second;
    if (viewer) {
        auto position = std::find(standIn.viewers.begin(), standIn.viewers.end(), viewer);
        if (position == standIn.viewers.end()) return;  // refused before it was counted
        standIn.viewers.erase(position);
    }
    if (!viewer || standIn.viewers.empty()) return dropAudienceStandIn(standIn);
    if (standIn.watched) announceAudience(*standIn.watched);
}

// findfriend WATCHER ACCOUNT: the room of a player signed in here, while it plays.
void onFindFriend(Link& link, std::uint64_t viewer, std::string_view account) {
    Server& server = *link.server;
    std::string answer = "friendat " + std::to_string(viewer);
    auto found = server.online.find(static_cast<AccountId>(unsignedIn(account)));
    if (found != server.online.end() && inMatch(*found->second)) {
        const Client& player = *found->second;
        answer += " " + (player.room ? player.room->code : player.remote.code);
    }
    sendOnLink(link, answer);
}

}  // namespace

//------------------------------------------------------------------------------
// The watching side's interface
//------------------------------------------------------------------------------

void watchElsewhere(Client& client, const std::string& code) {
    Server& server = *client.server;
    if (server.config.maxWatchers <= 0) return sendLine(client, wire::error("roomfull"));
    client.phase = Phase::Joining;
    const bool queued = ask<RoomPlace>(
        server.database, client.lane, [code](Storage& storage) { return findRoomPlace(storage, code); },
        [&server, id = client.id, code](RoomPlace& where) {
            Client* client = findClient(server, id);
            if (!client || client->phase != Phase::Joining || client->watched || client->remote.link) return;
            client->phase = Phase::Lobby;
            if (where.found == Found::Failed) return sendLine(*client, wire::error("internal"));
            if (where.found == Found::No) {
                if (noteJoinFailure(*client)) sendLine(*client, wire::error("noroom"));  // a guess like a JOIN
                return;
            }
            if (where.instance == server.node->id) {  // opened here meanwhile, or already gone
                auto here = server.rooms.find(code);
                if (here == server.rooms.end()) return sendLine(*client, wire::error("noroom"));
                return watchRoom(*client, *here->second);
            }
            Link* link = linkTo(server, where.instance, where.address);
            if (!link) return sendLine(*client, wire::error("noroom"));
            client->phase = Phase::Joining;
            askToWatch(*client, *link, code);
        });
    if (!queued) {
        client.phase = Phase::Lobby;
        sendLine(client, wire::error("internal"));
    }
}

void watchFriendElsewhere(Client& client, std::int64_t instance, AccountId account) {
    Server& server = *client.server;
    struct Where {
        Found found = Found::Failed;
        std::string address;
    };
    client.phase = Phase::Joining;
    const bool queued = ask<Where>(
        server.database, client.lane,
        [instance](Storage& storage) {
            Where where;
            where.found = storage.cluster()->instanceAddress(instance, where.address);
            return where;
        },
        [&server, id = client.id, instance, account](Where& where) {
            Client* client = findClient(server, id);
            if (!client || client->phase != Phase::Joining || client->watched || client->remote.link) return;
            Link* link = where.found == Found::Yes ? linkTo(server, instance, where.address) : nullptr;
            if (!link || refusesWatching(*link)) {
                client->phase = Phase::Lobby;
                return sendLine(*client, wire::error(where.found == Found::Failed ? "internal" : "noroom"));
            }
            server.node->watchAsks[client->id] = WatchAsk{link, uv_now(server.loop)};
            sendOnLink(*link, "findfriend " + std::to_string(client->id) + " " + std::to_string(account));
        });
    if (!queued) {
        client.phase = Phase::Lobby;
        sendLine(client, wire::error("internal"));
    }
}

void stopWatchingElsewhere(Client& client) {
    WatchStream* stream = streamOf(client);
    client.watched = nullptr;
    if (client.phase == Phase::Watching || client.phase == Phase::Joining) client.phase = Phase::Lobby;
    if (!stream) return;
    if (client.server->node->watchAsks.erase(client.id))
        --stream->asked;
    else
        std::erase(stream->mirror->watchers, &client);
    // Also while asked: the room's instance may have counted it already.
    if (!stream->ended) sendOnLink(*stream->link, "unwatch " + std::to_string(stream->id) + " " + std::to_string(client.id));
    dropStreamIfEmpty(*stream);
}

void forgetWatchAsk(Client& client) {
    if (!client.watched) stopAsking(client);
}

//------------------------------------------------------------------------------
// The interface for links
//------------------------------------------------------------------------------

void announceFeatures(Link& link) { link.outbox.insert(0, "speaks watch\n"); }

bool handleWatchMessage(Link& link, std::string_view kind, std::string_view rest) {
    using Handler = void (*)(Link&, std::uint64_t, std::string_view);
    static const struct {
        std::string_view kind;
        Handler handle;
    } handlers[] = {
        {"watch", onWatch},
        {"unwatch", [](Link& on, std::uint64_t id, std::string_view viewer) { onUnwatch(on, id, unsignedIn(viewer)); }},
        {"findfriend", onFindFriend},
        {"view", onView},
        {"unviewed", onUnviewed},
        {"show", onShow},
        {"friendat", onFriendAt},
    };
    for (const auto& handler : handlers) {
        if (handler.kind != kind) continue;
        const std::uint64_t id = unsignedIn(takeWord(rest));
        handler.handle(link, id, rest);
        return true;
    }
    return false;
}

void watchLinkLost(Link& link) {
    Server& server = *link.server;
    Node& node = *server.node;
    std::vector<WatchStream*> streams;
    for (auto& [id, stream] : node.watchStreams)
        if (stream->link == &link) streams.push_back(stream);
    std::vector<std::uint64_t> streamIds;  // streams go while their watchers are told
    for (WatchStream* stream : streams) {
        stream->ended = true;
        closeAudience(*stream->mirror);
        streamIds.push_back(stream->id);
    }
    std::vector<std::uint64_t> asking;
    for (const auto& [id, question] : node.watchAsks)
        if (question.link == &link) asking.push_back(id);
    for (std::uint64_t id : asking) {
        Client* client = findClient(server, id);
        WatchStream* stream = client ? streamOf(*client) : nullptr;
        if (stream) {
            refuseWatcher(*client, *stream, "noroom");
        } else {
            node.watchAsks.erase(id);
            if (client && client->phase == Phase::Joining && !client->watched) {
                client->phase = Phase::Lobby;
                sendLine(*client, wire::error("noroom"));
            }
        }
    }
    for (std::uint64_t id : streamIds) {
        auto left = node.watchStreams.find(id);
        if (left != node.watchStreams.end()) dropStreamIfEmpty(*left->second);
    }
}

void expireWatchAsks(Server& server) {
    if (!server.node) return;
    Node& node = *server.node;
    const std::uint64_t now = uv_now(server.loop);
    std::vector<std::uint64_t> late;
    for (const auto& [id, question] : node.watchAsks)
        if (now - question.since > WATCH_ANSWER_MS) late.push_back(id);
    for (std::uint64_t id : late) {
        Client* client = findClient(server, id);
        WatchStream* stream = client ? streamOf(*client) : nullptr;
        if (stream && client->phase == Phase::Joining) {
            logEvent("instance %lld does not answer a WATCH; an earlier build?", static_cast<long long>(stream->link->peer));
            sendOnLink(*stream->link, "unwatch " + std::to_string(stream->id) + " " + std::to_string(id));
            refuseWatcher(*client, *stream, "noroom");
            continue;
        }
        node.watchAsks.erase(id);
        if (client && client->phase == Phase::Joining && !client->watched) {
            client->phase = Phase::Lobby;
            sendLine(*client, wire::error("noroom"));
        }
    }
}

}  // namespace server
