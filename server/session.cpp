// What a connection may say when: the greeting, identification as a guest,
// PING, and the dispatch of every other client line to the file that owns it.
// Lines that are no client lines end the connection ("syntax"); lines that do
// not fit the moment are answered with "state", which the client ignores.

#include "proto/protocol.h"
#include "server/server.h"

namespace server {

namespace {

using wire::Command;

void greet(Client& client, const wire::ClientLine& line) {
    if (line.command != Command::Hello) return closeClient(client, "syntax");
    if (line.number != static_cast<std::uint32_t>(proto::VERSION)) return closeClient(client, "version");
    client.phase = Phase::Anonymous;
    sendLine(client, wire::welcome(SERVER_NUMBER));
    // A line games without watching drop unread, so they never send WATCH to a server that closes on it.
    if (client.server->config.maxWatchers > 0) sendLine(client, wire::features());
}

void identify(Client& client, const wire::ClientLine& line) {
    switch (line.command) {
        case Command::Guest: {
            const std::string name = proto::cleanName(line.text);
            if (name.empty()) return sendLine(client, wire::error("name"));
            return enterLobbyAsGuest(client, name);
        }
        case Command::Login:
        case Command::Register:
        case Command::Resume:
            return signIn(client, line);
        default:
            return sendLine(client, wire::error("state"));
    }
}

void requireAccount(Client& client, void (*action)(Client&, std::string_view), std::string_view name) {
    if (client.guest) return sendLine(client, wire::error("guest"));
    action(client, name);
}

// Out of the quick-match queue (and its listing for the other instances).
void leaveQueue(Client& client) {
    Server& server = *client.server;
    if (server.waiting == &client) {
        server.waiting = nullptr;
        if (server.node) unlistWaiter(server, client.id);
    }
    client.phase = Phase::Lobby;
    pushPresence(client);
}

// Lobby, queue and room.
void act(Client& client, const wire::ClientLine& line) {
    const bool lobby = client.phase == Phase::Lobby;
    switch (line.command) {
        case Command::Create:
            if (!lobby) return sendLine(client, wire::error("state"));
            return createRoom(client);
        case Command::Join:
            if (!lobby) return sendLine(client, wire::error("state"));
            return joinRoom(client, line.text);
        case Command::Quick:
            if (!lobby) return sendLine(client, wire::error("state"));
            return quickMatch(client);
        case Command::Watch:
            if (!lobby) return sendLine(client, wire::error("state"));
            return watchCode(client, line.text);
        case Command::WatchFriend:
            if (client.guest) return sendLine(client, wire::error("guest"));
            if (!lobby) return sendLine(client, wire::error("state"));
            return watchFriend(client, line.text);
        case Command::Leave:
            if (client.watched) stopWatching(client);  // also a WATCH another instance has not answered yet
            if (client.phase == Phase::Joining && client.server->node) forgetWatchAsk(client);
            if (client.phase == Phase::Queued) leaveQueue(client);
            if (client.remote.link) {
                leaveRemoteRoom(client, "left");  // a room of another instance, or a JOIN or pairing on its way
                pushPresence(client);
            } else if (client.phase == Phase::InRoom) {
                leaveRoom(client, "left");
            }
            client.phase = Phase::Lobby;
            return sendLine(client, wire::left());
        case Command::Ready:
            if (client.phase == Phase::Watching) return;  // a watcher's rematch changes nothing
            if (client.phase != Phase::InRoom) return sendLine(client, wire::error("state"));
            if (client.remote.link) return forwardToRoom(client, line);
            return setReady(client, line.number != 0);
        case Command::In:  // ignored outside a match
            if (client.remote.link) {
                if (client.phase == Phase::InRoom) forwardToRoom(client, line);
                return;
            }
            return input(client, line.number, line.action);
        case Command::Logout:
            if (client.guest) return sendLine(client, wire::error("guest"));
            return signOut(client);
        case Command::AddFriend: return requireAccount(client, addFriend, line.text);
        case Command::RemoveFriend: return requireAccount(client, removeFriend, line.text);
        case Command::Invite: return requireAccount(client, inviteFriend, line.text);
        case Command::Reject: return requireAccount(client, rejectInvitation, line.text);
        default:
            return sendLine(client, wire::error("state"));
    }
}

}  // namespace

bool identified(const Client& client) {
    return client.phase == Phase::Lobby || client.phase == Phase::Queued || client.phase == Phase::InRoom ||
           client.phase == Phase::Joining || client.phase == Phase::Watching;
}

void handleLine(Client& client, std::string_view text) {
    wire::ClientLine line;
    if (!wire::parseClientLine(text, line)) return closeClient(client, "syntax");
    if (client.phase == Phase::Greeting) return greet(client, line);
    if (line.command == Command::Ping) return sendLine(client, wire::pong(line.number));
    if (client.phase == Phase::Anonymous) return identify(client, line);
    if (identified(client)) return act(client, line);
    if (line.command != Command::In) sendLine(client, wire::error("state"));  // still signing in
}

void enterLobbyAsGuest(Client& client, std::string_view name) {
    client.guest = true;
    client.name = name;
    client.phase = Phase::Lobby;
    sendLine(client, wire::meGuest(name));
    logEvent("connection %llu (%s) is guest %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), client.name.c_str());
}

void clientGone(Client& client, const char* reason) {
    Server& server = *client.server;
    if (client.phase == Phase::Authenticating) cancelSignIn(client);
    if (server.waiting == &client) {
        server.waiting = nullptr;
        if (server.node) unlistWaiter(server, client.id);
    }
    if (client.watched) stopWatching(client);
    if (client.remote.link)
        leaveRemoteRoom(client, reason);
    else if (client.phase == Phase::InRoom)
        leaveRoom(client, reason);
    if (client.account) {
        auto entry = server.online.find(client.account);
        if (entry != server.online.end() && entry->second == &client) {
            server.online.erase(entry);
            client.phase = Phase::Closing;  // presence "off" from here on
            // Signed in again on another instance: that one tells the friends.
            if (!client.replaced) pushPresence(client);
        }
    }
}

}  // namespace server
