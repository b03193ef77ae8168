// Rooms of two seats found by a five-character code, the quick match queue,
// ready flags, and the timing of a match: START, GO after the countdown,
// gravity on the room's timer, the S lines of every change, END and records.
//
// Index of this file
// - Helpers: toBoth, playerLine, newCode, destroyRoom, roomsLeft, addressMayOpen, seat
// - The match's clock: sendChanges, countResult, endMatch, settle, onGo, onGravity, startCountdown
// - The interface: openRoom, createRoom, joinRoom, quickMatch, leaveRoom, setReady, input

#include <sodium.h>

#include <algorithm>

#include "online/protocol.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

void toBoth(Room& room, std::string_view line) {
    for (Client* seat : room.seats)
        if (seat) sendLine(*seat, line);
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
    room.server->rooms.erase(room.code);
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

//------------------------------------------------------------------------------
// The match's clock
//------------------------------------------------------------------------------

void sendChanges(Room& room) {
    Match& match = room.match;
    std::string& line = room.server->lineBuffer;
    for (int index = 0; index < 2; ++index) {
        if (!match.changed[index]) continue;
        wire::writeState(line, index + 1, match.lastSeq[index], match.players[index], match.boardChanged[index]);
        toBoth(room, line);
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
    const std::uint64_t clientIds[2] = {holders[0] ? holders[0]->id : 0, holders[1] ? holders[1]->id : 0};
    const bool queued = ask<std::string>(
        server.database, static_cast<std::uint64_t>(winnerId ? winnerId : loserId),
        [winnerId, loserId](Storage& storage) {
            return storage.recordResult(winnerId, loserId) ? std::string() : storage.error();
        },
        [&server, clientIds, winnerId, loserId](std::string& error) {
            if (!error.empty()) logEvent("database: cannot record a result: %s", error.c_str());
            for (int i = 0; i < 2; ++i) {
                Client* holder = findClient(server, clientIds[i]);
                if (!holder || !holder->account || holder->account != (i == 0 ? winnerId : loserId)) continue;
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
    toBoth(room, wire::end(winnerIndex + 1, reason));
    countResult(room, winnerIndex, decided);  // and the presence of both
}

void onGravity(uv_timer_t* timer);

// Brings gravity up to now, sends what changed, and ends or re-arms. Most
// inputs leave the next gravity step where it was: then the timer stays, and
// the loop's timer heap is not touched for every line.
void settle(Room& room) {
    sendChanges(room);
    if (room.match.loser) return endMatch(room, 2 - room.match.loser, "topout");
    const auto due = static_cast<std::uint64_t>(msUntilGravity(room.match));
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

void onGo(uv_timer_t* timer) {
    Room& room = *static_cast<Room*>(timer->data);
    room.phase = RoomPhase::Playing;
    room.lastTick = uv_now(room.server->loop);
    toBoth(room, wire::go());
    settle(room);
}

void startCountdown(Room& room) {
    room.phase = RoomPhase::Countdown;
    room.ready[0] = room.ready[1] = false;
    room.match.engine = stapix::Engine();  // a fresh random stream for each match
    startMatch(room.match);
    toBoth(room, wire::start(COUNTDOWN_MS));
    sendChanges(room);
    uv_timer_start(&room.timer, onGo, COUNTDOWN_MS, 0);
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
    auto* room = new Room;
    room->server = &server;
    room->code = newCode(server);
    room->addressKey = client.addressKey;
    ++useOf(server, room->addressKey).rooms;
    uv_timer_init(server.loop, &room->timer);
    room->timer.data = room;
    server.rooms[room->code] = room;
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
    auto found = client.server->rooms.find(proto::cleanRoomCode(text));
    if (found == client.server->rooms.end()) {
        if (noteJoinFailure(client)) sendLine(client, wire::error("noroom"));
        return;
    }
    Room& room = *found->second;
    const int index = !room.seats[0] ? 0 : !room.seats[1] ? 1 : -1;
    if (index < 0) return sendLine(client, wire::error("roomfull"));
    seat(room, client, index);
    for (int i = 0; i < 2; ++i)
        if (room.seats[i]) sendLine(client, playerLine(room, i));
    sendLine(*room.seats[1 - index], playerLine(room, index));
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
        other = nullptr;
    }
    if (!other) {
        server.waiting = &client;
        client.phase = Phase::Queued;
        return sendLine(client, wire::queued());
    }
    if (!roomsLeft(server)) return sendLine(client, wire::error("roomsfull"));  // the waiting player keeps waiting
    Room* room = openRoom(*other);  // the one who waited gets seat 1, and the room counts for its address
    server.waiting = nullptr;
    seat(*room, client, 1);
    room->ready[0] = room->ready[1] = true;
    for (int i = 0; i < 2; ++i) {
        sendLine(client, playerLine(*room, i));
        if (i == 1) sendLine(*other, playerLine(*room, i));
    }
    startCountdown(*room);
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
    sendLine(*other, wire::gone(index + 1));
    sendLine(*other, playerLine(room, 1 - index));
}

void setReady(Client& client, bool ready) {
    Room& room = *client.room;
    if (room.phase != RoomPhase::Waiting) return;
    const int index = client.seat - 1;
    room.ready[index] = ready;
    toBoth(room, playerLine(room, index));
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
    return client.phase == Phase::InRoom && client.room->phase != RoomPhase::Waiting;
}

}  // namespace server
