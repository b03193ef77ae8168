// Seats in rooms of other instances. The instance that holds a room runs its
// match; a player connected to another instance ("the player's instance")
// sits in it through a link: the player's instance sends the player's READY,
// IN and LEAVE there, and the room's instance seats a stand-in Client whose
// lines go back over the link to the player. The player's instance follows
// those lines (ROOM, PLAYER, GONE, START, GO, END, RECORD) to know the room as
// far as it needs: for presence, invitations and LEAVE.
//
// Messages on a link, one line each; a ticket names one seat (new for each
// JOIN or pairing) so that late lines of an old seat are never taken for a
// new one:
//   player's instance -> room's instance
//     join TICKET CODE GUEST ACCOUNT WINS LOSSES NAME   a JOIN of one of its rooms
//     pair TICKET WAITER GUEST ACCOUNT WINS LOSSES NAME  QUICK with its waiting player
//     line TICKET CLIENT-LINE                           READY or IN of the player
//     left TICKET left|gone                             LEAVE, or the connection ended
//     relist WAITER                                     a waiting player taken but not needed
//   room's instance -> player's instance
//     to TICKET SERVER-LINE                             a line for the player
//     refused TICKET CODE                               join or pair refused (noroom, roomfull, quick)
//   both, first once the link is ready
//     speaks FEATURE...                                 what it carries besides seats ("watch",
//                                                       remote_watch.cpp); earlier builds send none
// A link that breaks ends every seat over it as a dropped connection would:
// the room's instance lets the stand-ins leave ("gone"); the player's
// instance tells its players their opponent is gone and keeps each one in a
// room of the same code of its own.
//
// Index of this file
// - Helpers: playerInfo, seatHolder, clearRemoteSeat, followRoomLine
// - The room directory: listRoom, unlistRoom, renameRoom
// - The player's side: openRemoteSeat, joinElsewhere, seekRemoteWaiter,
//   forwardToRoom, leaveRemoteRoom, roomLost
// - The room's side: newStandIn, dropStandIn, onJoin, onPair, onLine, onLeft
// - handleLinkMessage, linkLost

#include <cstdlib>

#include "proto/protocol.h"
#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

constexpr std::uint64_t QUICK_LANE = 0;  // pairing requests in one order

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

std::string playerInfo(const Client& client) {
    return std::string(client.guest ? "1 " : "0 ") + std::to_string(client.account) + " " +
           std::to_string(client.wins) + " " + std::to_string(client.losses) + " " + client.name;
}

// The local player whose seat `ticket` names on this link, if it still has it.
Client* seatHolder(Server& server, const Link& link, std::uint64_t ticket) {
    auto found = server.remoteSeats.find(ticket);
    if (found == server.remoteSeats.end()) return nullptr;
    Client* client = findClient(server, found->second);
    if (!client || client->remote.link != &link || client->remote.ticket != ticket) return nullptr;
    return client;
}

void clearRemoteSeat(Client& client) {
    client.server->remoteSeats.erase(client.remote.ticket);
    client.remote = RemoteSeat{};
}

// What the player's instance learns from a line the room sends its player.
void followRoomLine(Client& client, std::string_view line) {
    if (line.size() > 1 && line[0] == 'S' && line[1] == ' ') return;  // most of them: a board, nothing to follow
    RemoteSeat& seat = client.remote;
    std::string_view rest = line;
    const std::string_view word = takeWord(rest);
    if (word == "ROOM") {
        seat.code = std::string(takeWord(rest));
        seat.seat = static_cast<int>(unsignedIn(rest));
        seat.phase = RoomPhase::Waiting;
        seat.otherSeated = false;
        client.phase = Phase::InRoom;
        client.invited.clear();
    } else if (word == "PLAYER" || word == "GONE") {
        if (static_cast<int>(unsignedIn(takeWord(rest))) != seat.seat) seat.otherSeated = word == "PLAYER";
    } else if (word == "START") {
        seat.phase = RoomPhase::Countdown;
        pushPresence(client);
    } else if (word == "GO") {
        seat.phase = RoomPhase::Playing;
    } else if (word == "END") {
        seat.phase = RoomPhase::Waiting;
        pushPresence(client);
    } else if (word == "RECORD" && client.account) {
        client.wins = static_cast<int>(unsignedIn(takeWord(rest)));
        client.losses = static_cast<int>(unsignedIn(rest));
        pushPresence(client);
    }
}

}  // namespace

//------------------------------------------------------------------------------
// The room directory: which instance holds which code
//------------------------------------------------------------------------------

void listRoom(Room& room, std::int64_t replacing) {
    Server& server = *room.server;
    const std::int64_t self = server.node->id;
    ask<int>(
        server.database, QUICK_LANE,
        [code = room.code, self, replacing](Storage& storage) {
            return storage.cluster()->listRoom(code, self, replacing);
        },
        [&server, code = room.code](int& listed) {
            if (listed == 1) return;
            auto found = server.rooms.find(code);
            if (found == server.rooms.end()) return;
            if (listed < 0) return logEvent("database: cannot list room %s; it takes players of this instance only", code.c_str());
            renameRoom(*found->second);
        });
}

void unlistRoom(Server& server, const std::string& code) {
    ask<bool>(
        server.database, QUICK_LANE,
        [code, self = server.node->id](Storage& storage) { return storage.cluster()->unlistRoom(code, self); },
        [](bool&) {});
}

//------------------------------------------------------------------------------
// The player's side
//------------------------------------------------------------------------------

namespace {

// A new seat over the link to `instance`; false when it cannot be reached.
bool openRemoteSeat(Client& client, std::int64_t instance, const std::string& address) {
    Server& server = *client.server;
    Link* link = linkTo(server, instance, address);
    if (!link) return false;
    client.remote = RemoteSeat{};
    client.remote.link = link;
    client.remote.ticket = server.nextClientId++;
    server.remoteSeats[client.remote.ticket] = client.id;
    return true;
}

// A JOIN or pairing refused, or its link broken before the room answered.
void seatRefused(Client& client, Phase phase, std::string_view code) {
    if (phase == Phase::Joining) {
        client.phase = Phase::Lobby;
        sendLine(client, wire::error(code));
    } else if (phase == Phase::Queued) {
        waitAgain(client);
    }
}

// The room's instance is gone with the room: the player hears it as when the
// opponent's connection drops, and stays in a room of the same code here.
void roomLost(Client& client) {
    const Phase phase = client.phase;
    const RemoteSeat seat = client.remote;
    clearRemoteSeat(client);
    if (phase != Phase::InRoom) return seatRefused(client, phase, "noroom");
    if (seat.phase != RoomPhase::Waiting) sendLine(client, wire::end(seat.seat, "gone"));
    if (seat.otherSeated) sendLine(client, wire::gone(3 - seat.seat));
    adoptRoom(client, seat.code, seat.seat, seat.link->peer);
    if (seat.phase != RoomPhase::Waiting) pushPresence(client);
}

}  // namespace

RoomPlace findRoomPlace(Storage& storage, const std::string& code) {
    RoomPlace place;
    place.found = storage.cluster()->findRoom(code, place.instance, place.address);
    return place;
}

void joinElsewhere(Client& client, const std::string& code) {
    Server& server = *client.server;
    client.phase = Phase::Joining;
    const bool queued = ask<RoomPlace>(
        server.database, client.lane, [code](Storage& storage) { return findRoomPlace(storage, code); },
        [&server, id = client.id, code](RoomPlace& where) {
            Client* client = findClient(server, id);
            if (!client || client->phase != Phase::Joining || client->remote.link) return;
            if (where.found == Found::Failed) {
                client->phase = Phase::Lobby;
                return sendLine(*client, wire::error("internal"));
            }
            if (where.found == Found::No || where.instance == server.node->id) {
                client->phase = Phase::Lobby;
                if (noteJoinFailure(*client)) sendLine(*client, wire::error("noroom"));
                return;
            }
            if (!openRemoteSeat(*client, where.instance, where.address)) {
                client->phase = Phase::Lobby;
                return sendLine(*client, wire::error("noroom"));
            }
            sendOnLink(*client->remote.link, "join " + std::to_string(client->remote.ticket) + " " + code + " " +
                                                  playerInfo(*client));
        });
    if (!queued) {
        client.phase = Phase::Lobby;
        sendLine(client, wire::error("internal"));
    }
}

void seekRemoteWaiter(Client& client) {
    Server& server = *client.server;
    struct Claim {
        int outcome = -1;
        std::int64_t instance = 0;
        std::uint64_t waiter = 0;
        std::string address;
    };
    ask<Claim>(
        server.database, QUICK_LANE,
        [self = server.node->id, id = client.id](Storage& storage) {
            Claim claim;
            claim.outcome = storage.cluster()->claimOrListWaiter(self, id, claim.instance, claim.waiter, claim.address);
            return claim;
        },
        [&server, id = client.id](Claim& claim) {
            Client* client = findClient(server, id);
            const bool waiting = client && server.waiting == client;
            if (claim.outcome < 0) return;  // it waits for players of this instance only
            if (claim.outcome == 0) {
                if (!waiting) unlistWaiter(server, id);
                return;
            }
            if (!waiting || !openRemoteSeat(*client, claim.instance, claim.address)) {
                // The other instance's waiting player goes back on the list.
                if (Link* link = linkTo(server, claim.instance, claim.address))
                    sendOnLink(*link, "relist " + std::to_string(claim.waiter));
                if (waiting) seekRemoteWaiter(*client);
                return;
            }
            server.waiting = nullptr;  // on its way to the other instance's waiting player
            sendOnLink(*client->remote.link, "pair " + std::to_string(client->remote.ticket) + " " +
                                                  std::to_string(claim.waiter) + " " + playerInfo(*client));
        });
}

void unlistWaiter(Server& server, std::uint64_t clientId) {
    ask<bool>(
        server.database, QUICK_LANE,
        [self = server.node->id, clientId](Storage& storage) { return storage.cluster()->unlistWaiter(self, clientId); },
        [](bool&) {});
}

void forwardToRoom(Client& client, const wire::ClientLine& line) {
    if (client.phase != Phase::InRoom) return sendLine(client, wire::error("state"));
    std::string message;
    if (line.command == wire::Command::Ready) {
        if (client.remote.phase != RoomPhase::Waiting) return;
        message = line.number ? "READY 1" : "READY 0";
    } else {
        if (client.remote.phase != RoomPhase::Playing) return;  // ignored outside a match
        message = "IN " + std::to_string(line.number) + " " + std::to_string(line.action);
    }
    sendOnLink(*client.remote.link, "line", client.remote.ticket, message);
}

void leaveRemoteRoom(Client& client, const char* reason) {
    sendOnLink(*client.remote.link, "left " + std::to_string(client.remote.ticket) + " " + reason);
    clearRemoteSeat(client);
    if (client.phase == Phase::InRoom || client.phase == Phase::Joining) client.phase = Phase::Lobby;
    client.invited.clear();
}

//------------------------------------------------------------------------------
// The room's side
//------------------------------------------------------------------------------

namespace {

// A stand-in for the other instance's player: GUEST ACCOUNT WINS LOSSES NAME.
Client* newStandIn(Link& link, std::uint64_t ticket, std::string_view info) {
    Server& server = *link.server;
    auto* standIn = new Client;
    standIn->server = &server;
    standIn->id = server.nextClientId++;
    standIn->link = &link;
    standIn->ticket = ticket;
    standIn->phase = Phase::Lobby;
    standIn->guest = takeWord(info) == "1";
    standIn->account = static_cast<AccountId>(unsignedIn(takeWord(info)));
    standIn->wins = static_cast<int>(unsignedIn(takeWord(info)));
    standIn->losses = static_cast<int>(unsignedIn(takeWord(info)));
    standIn->name = std::string(info);
    standIn->address = "instance " + std::to_string(link.peer);
    standIn->addressKey = standIn->address;
    link.standIns[ticket] = standIn;
    server.standIns[standIn->id] = standIn;
    return standIn;
}

void dropStandIn(Client& standIn, const char* reason) {
    Server& server = *standIn.server;
    if (standIn.watched) stopWatching(standIn);  // an audience stand-in: the count goes down
    if (standIn.phase == Phase::InRoom) leaveRoom(standIn, reason);
    standIn.link->standIns.erase(standIn.ticket);
    server.standIns.erase(standIn.id);
    delete &standIn;
}

Client* standInOf(Link& link, std::uint64_t ticket) {
    auto found = link.standIns.find(ticket);
    return found == link.standIns.end() ? nullptr : found->second;
}

void refuse(Link& link, std::uint64_t ticket, const char* code) {
    sendOnLink(link, "refused " + std::to_string(ticket) + " " + code);
}

// join TICKET CODE INFO
void onJoin(Link& link, std::uint64_t ticket, std::string_view rest) {
    Server& server = *link.server;
    const std::string code(takeWord(rest));
    auto found = server.rooms.find(code);
    if (found == server.rooms.end()) return refuse(link, ticket, "noroom");
    Room& room = *found->second;
    if (room.seats[0] && room.seats[1]) return refuse(link, ticket, "roomfull");
    takeSeat(room, *newStandIn(link, ticket, rest));
}

// pair TICKET WAITER INFO
void onPair(Link& link, std::uint64_t ticket, std::string_view rest) {
    Server& server = *link.server;
    const std::uint64_t waiterId = unsignedIn(takeWord(rest));
    Client* waiter = server.waiting;
    if (!waiter || waiter->id != waiterId || !mayPair(*waiter)) return refuse(link, ticket, "quick");
    pairWithWaiter(*waiter, *newStandIn(link, ticket, rest));
}

void onLine(Link& link, std::uint64_t ticket, std::string_view rest) {
    Client* standIn = standInOf(link, ticket);
    wire::ClientLine line;
    if (!standIn || standIn->phase != Phase::InRoom || !wire::parseClientLine(rest, line)) return;
    if (line.command == wire::Command::Ready) setReady(*standIn, line.number != 0);
    if (line.command == wire::Command::In) input(*standIn, line.number, line.action);
}

}  // namespace

void relayLine(Client& standIn, std::string_view line) {
    sendOnLink(*standIn.link, standIn.relayKind, standIn.ticket, line);
}

void dropAudienceStandIn(Client& standIn) { dropStandIn(standIn, "left"); }

//------------------------------------------------------------------------------
// handleLinkMessage, linkLost
//------------------------------------------------------------------------------

void handleLinkMessage(Link& link, std::string_view message) {
    Server& server = *link.server;
    std::string_view rest = message;
    const std::string_view kind = takeWord(rest);
    if (kind == "speaks") {  // what the other side carries besides seats, before anything else
        link.heard = true;
        for (std::string_view words = rest; !words.empty();)
            if (takeWord(words) == "watch") link.peerWatches = true;
        return;
    }
    link.heard = true;
    if (handleWatchMessage(link, kind, rest)) return;
    if (kind == "relist") {
        Client* waiter = server.waiting;
        if (waiter && waiter->id == unsignedIn(rest)) seekRemoteWaiter(*waiter);
        return;
    }
    const std::uint64_t ticket = unsignedIn(takeWord(rest));
    if (kind == "to") {
        Client* client = seatHolder(server, link, ticket);
        if (!client) return;  // the player left meanwhile
        followRoomLine(*client, rest);
        return sendLine(*client, rest);
    }
    if (kind == "refused") {
        Client* client = seatHolder(server, link, ticket);
        if (!client) return;
        const Phase phase = client->phase;
        clearRemoteSeat(*client);
        return seatRefused(*client, phase, rest);
    }
    if (kind == "join") return onJoin(link, ticket, rest);
    if (kind == "pair") return onPair(link, ticket, rest);
    if (kind == "line") return onLine(link, ticket, rest);
    if (kind == "left") {
        if (Client* standIn = standInOf(link, ticket)) dropStandIn(*standIn, rest == "left" ? "left" : "gone");
        return;
    }
    logEvent("link from instance %lld: unknown message %.*s", static_cast<long long>(link.peer),
             static_cast<int>(kind.size()), kind.data());
}

void linkLost(Link& link) {
    Server& server = *link.server;
    const auto standIns = link.standIns;
    for (const auto& entry : standIns) dropStandIn(*entry.second, "gone");
    std::vector<Client*> seated;
    for (const auto& [ticket, clientId] : server.remoteSeats)
        if (Client* client = seatHolder(server, link, ticket)) seated.push_back(client);
    for (Client* client : seated) roomLost(*client);
    watchLinkLost(link);
}

}  // namespace server
