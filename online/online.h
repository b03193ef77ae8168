// The client side of the game server: one session object that connects,
// identifies the player, follows the server through lobby, queue, room and
// match, mirrors both seats' boards, keeps the friend list and invitations,
// and reports what happened as codes (online/problems.h), which the screens
// turn into German sentences.
//
// The session joins two parts, each a plain record with its own file pair:
// the connection and identification (online/connection.h) and the mirrored
// room and match (online/match_mirror.h). Their members are the session's,
// so the screens read session.latency or session.players alike; the session
// owns the phase (`state`), the messages and the friends, and routes each
// line to the part it belongs to. Friends and invitations are in friends.cpp.
//
// No thread of its own: the main loop calls update() once per frame, and every
// change happens inside update() or an operation the screens call. The screens
// read the members directly and never write them. Operations not allowed in
// the current state are ignored without a message. No window, no TLS types:
// the transport is handed in (net::TcpConnection in the game, a scripted one
// in tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/action.h"
#include "net/transport.h"
#include "online/connection.h"
#include "online/match_mirror.h"
#include "online/problems.h"
#include "online/session_state.h"
#include "proto/protocol.h"

namespace online {

// One entry of the friend list; `name` is its key.
struct Friend {
    enum Relation : int { Mutual = 0, RequestReceived = 1, RequestSent = 2 };
    enum Presence : int { Offline = 0, Online = 1, Playing = 2 };
    std::string name;
    int relation = Mutual;
    int presence = Offline;
    int wins = 0;
    int losses = 0;
};

// A pending invitation into someone else's room.
struct Invitation {
    std::string from;
    std::string code;
};

class Session : public SessionStates, public Connection, public MatchMirror {
public:
    using State = SessionStates::State;

    explicit Session(std::unique_ptr<net::Transport> transport);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts over on a fresh connection. A name, password or room code the rules
    // refuse leaves the session Offline with the reason in `error`; nothing is sent.
    void connect(const std::string& host, int port, const Login& login, Intent intent,
                 const std::string& code, bool tls);
    void connect(const std::string& host, int port, const std::string& guestName, Intent intent,
                 const std::string& code, bool tls);
    void disconnect();
    void logout();
    // The player has moved on (another tab, an edited field): the last
    // error and notice are no longer shown. Nothing else changes.
    void dismissMessages();
    void createRoom();
    void joinRoom(const std::string& code);
    void quickMatch();
    void leave();
    void setReady(bool ready);
    void sendInput(stapix::Action action);
    // Watching another room's match, only on a server that offers it
    // (`watchOffered`): the lines of the room follow, the seats stay the
    // players'; leave() ends it. Refused for guests: watchFriend.
    void watchRoom(const std::string& code);
    void watchFriend(const std::string& name);
    // Friends and invitations.
    void addFriend(const std::string& name);
    void removeFriend(const std::string& name);
    void invite(const std::string& name);
    void acceptInvitation(const std::string& from);
    void rejectInvitation(const std::string& from);
    void sortFriends();
    void updateFriend(const proto::Message& message);
    // Reads every waiting line and runs the clocks; call once per frame.
    void update(double frameMs);

    State state = Offline;
    Report error;   // why the session last went offline: the player is back at the form
    Report notice;  // last message for the lobby or room; the session goes on
    std::vector<Friend> friends;          // display order, names unique
    std::vector<Invitation> invitations;  // arrival order, one per inviting account

private:
    void enterLobby();
    void clearAccount();
    void goOffline(Report reason);
    void handleError(const std::string& code);
    void handle(const proto::Message& message);
    void handleWhileConnecting(const proto::Message& message);
    void handleAccountLine(const proto::Message& message);
    void runClocks(double frameMs);

    proto::Message message;  // reused for every received line
    std::string line;        // likewise
};

}  // namespace online
