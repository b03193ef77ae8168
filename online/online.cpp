// The online session: the phase, the operations the screens call, and the
// routing of each server line to the connection (connection.cpp), the
// mirrored room (match_mirror.cpp) or the friends (friends.cpp).
//
// Index of this file
// - Operations: connect, disconnect, logout, rooms, ready, input, watching
// - update: the lines of this frame, then the clocks
// - Handling: one line in the state it arrives in, errors
// - Resets: enterLobby, clearAccount, goOffline

#include "online/online.h"

#include <algorithm>
#include <utility>

namespace online {

//------------------------------------------------------------------------------
// Operations
//------------------------------------------------------------------------------
Session::Session(std::unique_ptr<net::Transport> transportToOwn) : Connection(std::move(transportToOwn)) {}

void Session::connect(const std::string& host, int port, const Login& login, Intent newIntent,
                      const std::string& code, bool tls) {
    transport->close();
    state = Offline;
    clearRoom();
    clearAccount();
    error.clear();
    notice.clear();
    latency = -1;
    const Problem refused = takeLogin(login, newIntent, code);
    if (refused != Problem::None) {
        error = Report{refused, {}};
        wipeSecret(secret);  // nothing will be sent; keep no password around
        return;
    }
    state = Connecting;
    open(host, port, tls);
}

void Session::connect(const std::string& host, int port, const std::string& guestName, Intent newIntent,
                      const std::string& code, bool tls) {
    connect(host, port, Login{Login::Kind::Guest, guestName, std::string()}, newIntent, code, tls);
}

void Session::disconnect() {
    transport->close();
    state = Offline;
    wipeSecret(secret);
    clearRoom();
    clearAccount();
    error.clear();
    notice.clear();
    latency = -1;
}

void Session::dismissMessages() {
    error.clear();
    notice.clear();
}

void Session::logout() {
    if (guest || account.empty() || state == Offline) return;
    token.clear();
    loggedOut = true;
    send(proto::logout());
}

void Session::createRoom() {
    if (state != Lobby) return;
    notice.clear();
    send(proto::create());
}

void Session::joinRoom(const std::string& code) {
    if (state != Lobby) return;
    const std::string cleaned = proto::cleanRoomCode(code);
    if (cleaned.empty()) {
        notice = Report{Problem::RoomCodeRule, {}};
        return;
    }
    notice.clear();
    send(proto::join(cleaned));
}

void Session::quickMatch() {
    if (state != Lobby) return;
    notice.clear();
    send(proto::quick());
}

void Session::leave() {
    if (state <= Lobby || leaving) return;
    leaving = true;
    send(proto::leave());
}

void Session::setReady(bool ready) {
    if ((state != Room && state != Finished) || leaving || watching) return;
    send(proto::ready(ready));
}

void Session::sendInput(stapix::Action action) {
    if (state != Playing || leaving || watching) return;
    send(proto::input(inputSeq, static_cast<int>(action)));
    ++inputSeq;
}

void Session::watchRoom(const std::string& code) {
    if (state != Lobby || !watchOffered) return;
    const std::string cleaned = proto::cleanRoomCode(code);
    if (cleaned.empty()) {
        notice = Report{Problem::RoomCodeRule, {}};
        return;
    }
    notice.clear();
    watchAsked = true;
    send(proto::watch(cleaned));
}

void Session::watchFriend(const std::string& name) {
    if (state != Lobby || !watchOffered || guest) return;
    notice.clear();
    watchAsked = true;
    send(proto::watchFriend(name));
}

//------------------------------------------------------------------------------
// update
//------------------------------------------------------------------------------
void Session::update(double frameMs) {
    if (state == Offline) return;
    frameMs = std::max(frameMs, 0.0);
    clock += std::min(frameMs, MAX_FRAME);
    if (state == Connecting) greet();
    while (state != Offline) {
        if (transport->receive(line)) {
            idleTime = 0;
            if (!proto::parse(line, message)) continue;
            record(clock, message, line);  // before handle(): a START begins the tape
            handle(message);
            continue;
        }
        const int connection = transport->state();
        if (connection == net::Failed || connection == net::Idle) {
            goOffline(closeReason());
            return;
        }
        runClocks(frameMs);
        return;
    }
}

void Session::runClocks(double frameMs) {
    const Problem lost = Connection::runClocks(frameMs, state == Connecting);
    if (lost != Problem::None) {
        goOffline(Report{lost, {}});
        return;
    }
    if (state == Countdown) runCountdown(frameMs);
}

//------------------------------------------------------------------------------
// Handling
//------------------------------------------------------------------------------
void Session::handle(const proto::Message& m) {
    if (state == Connecting) {
        handleWhileConnecting(m);
        return;
    }
    using proto::Message;
    switch (m.type) {
        case Message::Welcome:
        case Message::Me:
            return;  // only while connecting
        case Message::Invite: {
            auto same = [&](const Invitation& i) { return i.from == m.text; };
            auto found = std::find_if(invitations.begin(), invitations.end(), same);
            if (found != invitations.end())
                found->code = m.extra;
            else
                invitations.push_back({m.text, m.extra});
            return;
        }
        case Message::Room:
            if (!leaving) invitations.clear();  // entering a room answers every invitation
            break;
        default:
            break;
    }
    if (!handleRoomLine(m, state, notice)) handleAccountLine(m);
}

// Before ME only the greeting, the identification's answer and the account's lines count.
void Session::handleWhileConnecting(const proto::Message& m) {
    using proto::Message;
    switch (m.type) {
        case Message::Welcome:
        case Message::Me:
            if (handleGreeting(m)) enterLobby();
            break;
        case Message::Error:
        case Message::Pong:
        case Message::Record:
        case Message::Friend:
        case Message::Unfriend:
        case Message::Rejected:
        case Message::LoggedOut:
        case Message::Features:
            handleAccountLine(m);
            break;
        default:
            break;
    }
}

// Lines handled alike in every state from Connecting on.
void Session::handleAccountLine(const proto::Message& m) {
    using proto::Message;
    switch (m.type) {
        case Message::Error:
            handleError(m.text);
            break;
        case Message::Friend:
            updateFriend(m);
            break;
        case Message::Unfriend:
            std::erase_if(friends, [&](const Friend& f) { return f.name == m.text; });
            std::erase_if(invitations, [&](const Invitation& i) { return i.from == m.text; });
            break;
        case Message::Rejected:
            notice = Report{Problem::InvitationRejected, m.text};
            break;
        default:
            Connection::handleAccountLine(m);
            break;
    }
}

void Session::handleError(const std::string& code) {
    if (state == Connecting) {
        goOffline(refusedSignIn(code));
        return;
    }
    const bool answersWatch = std::exchange(watchAsked, false);
    if (code == "state") return;  // a request that crossed a change of state
    const Problem ending = fatalProblem(code);
    if (ending != Problem::None) {
        fatal = ending;  // the server closes the connection next
        return;
    }
    notice = serverRefusal(code, answersWatch);
}

//------------------------------------------------------------------------------
// Resets
//------------------------------------------------------------------------------
void Session::enterLobby() {
    startLobbyClocks();
    state = Lobby;
    error.clear();  // signed in: no reason to be offline any more
    const Intent wanted = std::exchange(intent, None);
    switch (wanted) {
        case Create: createRoom(); break;
        case Join: joinRoom(pendingCode); break;
        case Quick: quickMatch(); break;
        case None: break;
    }
}

void Session::clearAccount() {
    forgetAccount();
    watchAsked = false;
    friends.clear();
    invitations.clear();
}

// By value: the detail may be the transport's error, which close() clears.
void Session::goOffline(Report reason) {
    transport->close();
    state = Offline;
    wipeSecret(secret);  // a connection that failed before WELCOME never sent it
    const bool signingOut = loggedOut;
    clearRoom();
    clearAccount();
    notice.clear();
    latency = -1;
    if (signingOut)
        error.clear();
    else
        error = reason.empty() ? Report{Problem::Closed, {}} : std::move(reason);
}

}  // namespace online
