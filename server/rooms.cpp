// Rooms of two seats found by a five-character code, the quick match queue,
// ready flags, and the timing of a match: START, GO after the countdown,
// gravity on the room's timer, the S lines of every change, END and records.
//
// Where several instances share the database, each room's code is listed
// there, and a player waiting for a random opponent too (remote.cpp).
//
// Index of this file
// - Helpers: toRoom, playerLine, newCode, destroyRoom, roomsLeft, addressMayOpen, seat, newRoom
// - The match's clock: sendChanges, countResult, endMatch, settle, onGo, onGravity, startCountdown
// - The interface: openRoom, createRoom, joinRoom, quickMatch, leaveRoom, setReady, input
// - Rooms of several instances: takeSeat, mayPair, pairWithWaiter, waitAgain, adoptRoom, renameRoom

#include <sodium.h>

#include <algorithm>
#include <array>

#include "proto/protocol.h"
#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

// A line of the room: built once, written to both seats and every watcher.
void toRoom(Room& room, std::string_view line) {
    for (Client* seat : room.seats)
        if (seat) sendLine(*seat, line);
    toWatchers(room, line);
}

std::string playerLine(const Room& room, int index) {
    const Client& holder = *room.seats[index];
    return wire::player(index + 1, room.ready[index], holder.guest, holder.name);
}

// Drawn from the operating system's cryptographic source, so codes cannot be guessed.
std::string newCode(const Server& server) {
    const std::string_view alphabet = proto::ROOM_CODE_ALPHABET;
    std::string code;
    do {
        code.clear();
        for (int i = 0; i < ROOM_CODE_LENGTH; ++i)
            code += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    } while (server.rooms.count(code));
    return code;
}

void destroyRoom(Room& room) {
    closeAudience(room);
    room.server->rooms.erase(room.code);
    if (room.server->node) unlistRoom(*room.server, room.code);
    release(*room.server, room.addressKey, &AddressUse::rooms);
    uv_close(reinterpret_cast<uv_handle_t*>(&room.timer),
             [](uv_handle_t* handle) { delete static_cast<Room*>(handle->data); });
}

bool roomsLeft(const Server& server) { return static_cast<int>(server.rooms.size()) < server.config.maxRooms; }

// Rooms count for the address of the connection that opened them.
bool addressMayOpen(Client& client) {
    const int perAddress = std::max(1, client.server->config.maxPerAddress / CONNECTIONS_PER_ROOM);
    return useOf(*client.server, client.addressKey).rooms < perAddress;
}

void seat(Room& room, Client& client, int index) {
    room.seats[index] = &client;
    room.ready[index] = false;
    client.room = &room;
    client.seat = index + 1;
    client.phase = Phase::InRoom;
    client.invited.clear();
    sendLine(client, wire::room(room.code, index + 1));
}

// An empty room with that code, counted for the address.
Room* newRoom(Server& server, const std::string& code, const std::string& addressKey) {
    auto* room = new Room;
    room->server = &server;
    room->code = code;
    room->addressKey = addressKey;
    ++useOf(server, room->addressKey).rooms;
    uv_timer_init(server.loop, &room->timer);
    room->timer.data = room;
    server.rooms[room->code] = room;
    return room;
}

// Waits for an opponent: here, and on the other instances where several share the database.
void waitForOpponent(Client& client) {
    client.server->waiting = &client;
    if (client.server->node) seekRemoteWaiter(client);
}

//------------------------------------------------------------------------------
// The match's clock
//------------------------------------------------------------------------------

void sendChanges(Room& room) {
    Match& match = room.match;
    std::string& line = room.server->lineBuffer;
    for (int index = 0; index < 2; ++index) {
        if (!match.changed[index]) continue;
        wire::writeState(line, index + 1, match.lastSeq[index], match.core.players[index], match.boardChanged[index]);
        toRoom(room, line);
        match.changed[index] = match.boardChanged[index] = false;
    }
}

// A match decided after GO counts for both accounts. One that ended during
// the countdown changes no record, so a pair cannot farm wins by leaving
// before play; its players get their RECORD lines all the same. The record is
// written off the loop; its players hear of it, and their friends see it with
// their presence, once it is kept.
void countResult(Room& room, int winnerIndex, bool decided) {
    Server& server = *room.server;
    Client* holders[2] = {room.seats[winnerIndex], room.seats[1 - winnerIndex]};  // winner, loser
    const AccountId winnerId = holders[0] ? holders[0]->account : 0;
    const AccountId loserId = holders[1] ? holders[1]->account : 0;
    if (!decided || (!winnerId && !loserId)) {
        for (Client* holder : holders) {
            if (!holder || !holder->account) continue;
            sendLine(*holder, wire::record(holder->wins, holder->losses));
            pushPresence(*holder);
        }
        return;
    }
    // Who sat there, for the answer: a player of another instance may have
    // left meanwhile, and then hears of its record through its instance.
    struct Seated {
        std::uint64_t id = 0;
        AccountId account = 0;
        std::int64_t instance = 0;  // of a player of another instance
        int wins = 0, losses = 0;
    };
    std::array<Seated, 2> seated;
    for (int i = 0; i < 2; ++i)
        if (Client* holder = holders[i])
            seated[i] = {holder->id, holder->account, holder->link ? holder->link->peer : 0, holder->wins,
                         holder->losses};
    const bool queued = ask<std::string>(
        server.database, static_cast<std::uint64_t>(winnerId ? winnerId : loserId),
        [winnerId, loserId](Storage& storage) {
            return storage.recordResult(winnerId, loserId) ? std::string() : storage.error();
        },
        [&server, seated](std::string& error) {
            if (!error.empty()) logEvent("database: cannot record a result: %s", error.c_str());
            for (int i = 0; i < 2; ++i) {
                const Seated& was = seated[i];
                Client* holder = findClient(server, was.id);
                if (!was.account || (holder && holder->account != was.account)) continue;
                if (!holder) {
                    if (was.instance && error.empty())
                        lineToInstance(server, was.instance, was.account,
                                       wire::record(was.wins + (i == 0), was.losses + (i == 1)));
                    continue;
                }
                if (error.empty()) {
                    ++(i == 0 ? holder->wins : holder->losses);
                    sendLine(*holder, wire::record(holder->wins, holder->losses));
                }
                pushPresence(*holder);
            }
        });
    if (!queued) logEvent("database: cannot record a result: too many requests wait");
}

void endMatch(Room& room, int winnerIndex, const char* reason) {
    const bool decided = room.phase == RoomPhase::Playing;
    uv_timer_stop(&room.timer);
    room.phase = RoomPhase::Waiting;
    room.ready[0] = room.ready[1] = false;
    toRoom(room, wire::end(winnerIndex + 1, reason));
    countResult(room, winnerIndex, decided);  // and the presence of both
}

void onGravity(uv_timer_t* timer);

// Brings gravity up to now, sends what changed, and ends or re-arms. Most
// inputs leave the next gravity step where it was: then the timer stays, and
// the loop's timer heap is not touched for every line.
void settle(Room& room) {
    sendChanges(room);
    if (loser(room.match)) return endMatch(room, 2 - loser(room.match), "topout");
    const auto due = static_cast<std::uint64_t>(msUntilDue(room.match));
    if (uv_is_active(reinterpret_cast<uv_handle_t*>(&room.timer))) {  // while playing: the gravity timer
        const std::uint64_t dueIn = uv_timer_get_due_in(&room.timer);
        if (dueIn + 1 >= due && dueIn <= due + 1) return;
    }
    uv_timer_start(&room.timer, onGravity, due, 0);
}

void catchUp(Room& room) {
    const std::uint64_t time = uv_now(room.server->loop);
    advance(room.match, static_cast<double>(time - room.lastTick));
    room.lastTick = time;
}

void onGravity(uv_timer_t* timer) {
    Room& room = *static_cast<Room*>(timer->data);
    if (room.phase != RoomPhase::Playing) return;
    catchUp(room);
    settle(room);
}

// The match's countdown runs out in the match core; play starts with GO.
void onGo(uv_timer_t* timer) {
    Room& room = *static_cast<Room*>(timer->data);
    catchUp(room);
    if (!playing(room.match)) {
        uv_timer_start(&room.timer, onGo, static_cast<std::uint64_t>(msUntilDue(room.match)), 0);
        return;
    }
    room.phase = RoomPhase::Playing;
    toRoom(room, wire::go());
    settle(room);
}

void startCountdown(Room& room) {
    room.phase = RoomPhase::Countdown;
    room.ready[0] = room.ready[1] = false;
    const Config& config = room.server->config;
    startMatch(room.match, config.fixedSeed ? config.seed : stapix::randomSeed());  // a fresh random stream for each match
    room.lastTick = uv_now(room.server->loop);
    toRoom(room, wire::start(static_cast<int>(stapix::ONLINE_COUNTDOWN_MS)));
    sendChanges(room);
    uv_timer_start(&room.timer, onGo, static_cast<std::uint64_t>(msUntilDue(room.match)), 0);
    for (Client* holder : room.seats) pushPresence(*holder);
}

}  // namespace

//------------------------------------------------------------------------------
// The interface
//------------------------------------------------------------------------------

Room* openRoom(Client& client) {
    Server& server = *client.server;
    if (!roomsLeft(server) || !addressMayOpen(client)) {
        sendLine(client, wire::error("roomsfull"));
        return nullptr;
    }
    Room* room = newRoom(server, newCode(server), client.addressKey);
    if (server.node) listRoom(*room, 0);
    // Lets an operator follow a player's report ("my room was ...") to the connections.
    logEvent("connection %llu (%s) opened room %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), room->code.c_str());
    seat(*room, client, 0);
    sendLine(client, playerLine(*room, 0));
    return room;
}

void createRoom(Client& client) { openRoom(client); }

void joinRoom(Client& client, std::string_view text) {
    if (joinsBlocked(client)) return;
    const std::string code = proto::cleanRoomCode(text);
    auto found = client.server->rooms.find(code);
    if (found == client.server->rooms.end()) {
        if (client.server->node) return joinElsewhere(client, code);
        if (noteJoinFailure(client)) sendLine(client, wire::error("noroom"));
        return;
    }
    Room& room = *found->second;
    if (room.seats[0] && room.seats[1]) return sendLine(client, wire::error("roomfull"));
    takeSeat(room, client);
}

void quickMatch(Client& client) {
    Server& server = *client.server;
    if (!addressMayOpen(client)) return sendLine(client, wire::error("roomsfull"));
    Client* other = server.waiting;
    if (other && !addressMayOpen(*other)) {
        // Its address opened rooms while it waited: it cannot hold the queue.
        server.waiting = nullptr;
        other->phase = Phase::Lobby;
        sendLine(*other, wire::error("roomsfull"));
        sendLine(*other, wire::left());
        pushPresence(*other);
        if (server.node) unlistWaiter(server, other->id);
        other = nullptr;
    }
    if (!other) {
        client.phase = Phase::Queued;
        sendLine(client, wire::queued());
        return waitForOpponent(client);
    }
    if (!roomsLeft(server)) return sendLine(client, wire::error("roomsfull"));  // the waiting player keeps waiting
    pairWithWaiter(*other, client);
}

void leaveRoom(Client& client, const char* reason) {
    Room& room = *client.room;
    const int index = client.seat - 1;
    if (room.server->stopping) {
        uv_timer_stop(&room.timer);  // a shut-down decides no match
        room.phase = RoomPhase::Waiting;
    } else if (room.phase != RoomPhase::Waiting) {
        endMatch(room, 1 - index, reason);
    }
    room.seats[index] = nullptr;
    room.ready[0] = room.ready[1] = false;
    client.room = nullptr;
    client.seat = 0;
    client.invited.clear();
    if (client.phase == Phase::InRoom) client.phase = Phase::Lobby;
    Client* other = room.seats[1 - index];
    if (!other) return destroyRoom(room);
    // A player on another instance hears of a shut-down as of a dropped
    // connection, once: from its own instance when the link closes.
    const std::string gone = wire::gone(index + 1), stays = playerLine(room, 1 - index);
    toWatchers(room, gone);
    toWatchers(room, stays);
    if (room.server->stopping && other->link) return;
    sendLine(*other, gone);
    sendLine(*other, stays);
}

void setReady(Client& client, bool ready) {
    Room& room = *client.room;
    if (room.phase != RoomPhase::Waiting) return;
    const int index = client.seat - 1;
    room.ready[index] = ready;
    toRoom(room, playerLine(room, index));
    if (room.seats[0] && room.seats[1] && room.ready[0] && room.ready[1]) startCountdown(room);
}

void input(Client& client, std::uint32_t seq, std::int64_t action) {
    if (client.phase != Phase::InRoom || client.room->phase != RoomPhase::Playing) return;
    Room& room = *client.room;
    catchUp(room);
    applyInput(room.match, client.seat, seq, action);
    settle(room);
}

bool inMatch(const Client& client) {
    if (client.phase != Phase::InRoom) return false;
    return (client.room ? client.room->phase : client.remote.phase) != RoomPhase::Waiting;
}

//------------------------------------------------------------------------------
// Rooms of several instances
//------------------------------------------------------------------------------

void takeSeat(Room& room, Client& client) {
    const int index = !room.seats[0] ? 0 : 1;
    seat(room, client, index);
    for (int i = 0; i < 2; ++i)
        if (room.seats[i]) sendLine(client, playerLine(room, i));
    const std::string taken = playerLine(room, index);
    sendLine(*room.seats[1 - index], taken);
    toWatchers(room, taken);
    if (const int audience = audienceSize(room)) sendLine(client, wire::audience(audience));
}

bool mayPair(Client& waiter) { return roomsLeft(*waiter.server) && addressMayOpen(waiter); }

void pairWithWaiter(Client& waiter, Client& other) {
    Server& server = *waiter.server;
    Room* room = openRoom(waiter);  // the one who waited gets seat 1, and the room counts for its address
    server.waiting = nullptr;
    if (server.node) unlistWaiter(server, waiter.id);
    seat(*room, other, 1);
    room->ready[0] = room->ready[1] = true;
    for (int i = 0; i < 2; ++i) {
        sendLine(other, playerLine(*room, i));
        if (i == 1) sendLine(waiter, playerLine(*room, i));
    }
    startCountdown(*room);
}

void waitAgain(Client& client) {
    Client* other = client.server->waiting;
    if (!other || other == &client) return waitForOpponent(client);
    if (mayPair(*other)) return pairWithWaiter(*other, client);
    client.phase = Phase::Lobby;  // another one waits and holds the place
    sendLine(client, wire::error("roomsfull"));
    sendLine(client, wire::left());
}

void adoptRoom(Client& client, const std::string& code, int seatNumber, std::int64_t previousOwner) {
    Server& server = *client.server;
    const bool sameCode = !server.rooms.count(code);
    Room* room = newRoom(server, sameCode ? code : newCode(server), client.addressKey);
    const int index = seatNumber - 1;
    if (sameCode) {  // the player is in that room already, as far as it knows
        room->seats[index] = &client;
        client.room = room;
        client.seat = seatNumber;
        client.phase = Phase::InRoom;
        client.invited.clear();
    } else {
        seat(*room, client, index);
    }
    sendLine(client, playerLine(*room, index));
    logEvent("connection %llu (%s) keeps room %s of instance %lld", static_cast<unsigned long long>(client.id),
             client.address.c_str(), room->code.c_str(), static_cast<long long>(previousOwner));
    if (server.node) listRoom(*room, sameCode ? previousOwner : 0);
}

void renameRoom(Room& room) {
    Server& server = *room.server;
    Client* holder = room.seats[0] ? room.seats[0] : room.seats[1];
    if (room.phase != RoomPhase::Waiting || !holder || (room.seats[0] && room.seats[1])) {
        logEvent("room %s: another instance holds the code; the room takes no one else", room.code.c_str());
        return;
    }
    const std::string old = room.code;
    server.rooms.erase(old);
    room.code = newCode(server);
    server.rooms[room.code] = &room;
    logEvent("room %s is now %s: another instance holds the code", old.c_str(), room.code.c_str());
    sendLine(*holder, wire::room(room.code, holder->seat));
    sendLine(*holder, playerLine(room, holder->seat - 1));
    listRoom(room, 0);
}

}  // namespace server
