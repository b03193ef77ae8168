// The audience of a room. A signed-in player in the lobby watches a room by
// its code (WATCH) or the room of a friend in a match (WATCHFRIEND; the
// friendship is read in friends.cpp) and from then on gets every line the
// seats get about the room, starting with the seats and, during a match, its
// clock and both boards. Nothing a watcher sends changes the room or a
// record; LEAVE ends the watching. The seats and the watchers hear the size
// of the audience (AUDIENCE) whenever it changes.
//
// A line of the room is built once (toRoom in rooms.cpp) and appended to each
// watcher's outbox. A watcher that stops reading is dropped alone by the
// write bound of loop.cpp (--max-outbox), like any slow reader: the room never
// waits for it.
//
// Several instances: a room held by another instance is watched over the
// link (remote_watch.cpp). There one audience stand-in sits among the room's
// watchers for all watchers of the watching instance; audienceSize counts
// each of them.
//
// Index of this file
// - Helpers: tellAudience, sendCurrentState
// - watchRoom, watchCode, stopWatching, toWatchers, closeAudience
// - audienceSize, startWatcher, announceAudience

#include <algorithm>

#include "proto/protocol.h"
#include "server/server.h"

namespace server {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

void tellAudience(Room& room) {
    const std::string line = wire::audience(audienceSize(room));
    for (Client* seat : room.seats)
        if (seat) sendLine(*seat, line);
    toWatchers(room, line);
}

// What a new watcher needs to follow the room from here: who sits there and,
// during a match, how much countdown is left and both whole boards.
void sendCurrentState(Client& watcher, Room& room) {
    for (int i = 0; i < 2; ++i)
        if (const Client* holder = room.seats[i])
            sendLine(watcher, wire::player(i + 1, room.ready[i], holder->guest, holder->name));
    if (room.phase == RoomPhase::Waiting) return;
    int countdownLeft = 0;
    if (room.phase == RoomPhase::Countdown) {
        const auto since = static_cast<std::int64_t>(uv_now(room.server->loop) - room.lastTick);
        countdownLeft = static_cast<int>(std::max<std::int64_t>(0, msUntilDue(room.match) - since));
    }
    sendLine(watcher, wire::start(countdownLeft));
    if (room.phase == RoomPhase::Playing) sendLine(watcher, wire::go());
    std::string& line = room.server->lineBuffer;
    for (int i = 0; i < 2; ++i) {
        wire::writeState(line, i + 1, room.match.lastSeq[i], room.match.core.players[i], true);
        sendLine(watcher, line);
    }
}

}  // namespace

//------------------------------------------------------------------------------
// The interface
//------------------------------------------------------------------------------

void watchRoom(Client& client, Room& room) {
    if (audienceSize(room) >= client.server->config.maxWatchers)
        return sendLine(client, wire::error("roomfull"));
    room.watchers.push_back(&client);
    client.watched = &room;
    client.phase = Phase::Watching;
    sendLine(client, wire::watching(room.code));
    sendCurrentState(client, room);
    tellAudience(room);
}

void watchCode(Client& client, std::string_view text) {
    if (joinsBlocked(client)) return;
    const std::string code = proto::cleanRoomCode(text);
    auto found = client.server->rooms.find(code);
    if (found == client.server->rooms.end()) {
        if (client.server->node) return watchElsewhere(client, code);
        if (noteJoinFailure(client)) sendLine(client, wire::error("noroom"));  // a guess like a JOIN
        return;
    }
    watchRoom(client, *found->second);
}

void stopWatching(Client& client) {
    Room* room = client.watched;
    if (!room) return;
    if (room->stream) return stopWatchingElsewhere(client);
    std::erase(room->watchers, &client);
    client.watched = nullptr;
    if (client.phase == Phase::Watching) client.phase = Phase::Lobby;
    tellAudience(*room);
}

void toWatchers(Room& room, std::string_view line) {
    for (Client* watcher : room.watchers) sendLine(*watcher, line);
}

void closeAudience(Room& room) {
    for (Client* watcher : room.watchers) {
        watcher->watched = nullptr;
        if (watcher->phase != Phase::Watching) continue;
        watcher->phase = Phase::Lobby;
        sendLine(*watcher, wire::left());
    }
    room.watchers.clear();
}

//------------------------------------------------------------------------------
// For watchers of other instances
//------------------------------------------------------------------------------

int audienceSize(const Room& room) {
    int size = 0;
    for (const Client* watcher : room.watchers)
        size += watcher->link ? static_cast<int>(watcher->viewers.size()) : 1;
    return size;
}

void startWatcher(Client& watcher, Room& room) {
    sendLine(watcher, wire::watching(room.code));
    sendCurrentState(watcher, room);
}

void announceAudience(Room& room) { tellAudience(room); }

}  // namespace server
