// The online session: connection, identification, lobby, room and match.
//
// Index of this file
// - Messages: the German sentences of the server's error codes
// - parseServerAddress
// - Operations: connect, disconnect, logout, rooms, ready, input
// - update: the lines of this frame, then the connect, silence and ping clocks
// - Handling: one line in the state it arrives in, errors, the mirrored boards
// - Resets: enterLobby, clearRoom, clearAccount, goOffline
//
// Friends and invitations are in friends.cpp.

#include "online/online.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "net/address.h"

#ifndef STAPIX_DEFAULT_SERVER_HOST
#error "STAPIX_DEFAULT_SERVER_HOST comes from the CMake cache variable of the same name"
#endif

namespace online {

const char* const DEFAULT_SERVER_HOST = STAPIX_DEFAULT_SERVER_HOST;

//------------------------------------------------------------------------------
// Messages
//------------------------------------------------------------------------------
namespace {

const char* const MSG_NO_ANSWER = "Der Server antwortet nicht.";
const char* const MSG_SILENCE = "Die Verbindung zum Server ist abgerissen.";
const char* const MSG_CLOSED = "Die Verbindung zum Server ist beendet.";

struct CodeMessage {
    std::string_view code;
    const char* message;
    bool fatal;  // after the lobby: shown only when the server then closes the connection
};

// Codes that end an identification, and the fatal codes of a running session.
const CodeMessage LOGIN_ERRORS[] = {
    {"name", MSG_NAME_RULE, false},
    {"badname", MSG_ACCOUNT_RULE, false},
    {"badpassword", MSG_PASSWORD_RULE, false},
    {"nametaken", "Ein Konto mit diesem Namen gibt es schon.", false},
    {"badlogin", "Name oder Passwort stimmen nicht.", false},
    {"badtoken", "Die Anmeldung ist abgelaufen. Bitte mit Passwort anmelden.", false},
    {"loginrate", "Zu viele Versuche. Bitte in ein paar Minuten noch einmal.", false},
    {"version", "Dieses Spiel ist zu alt für den Server. Bitte aktualisieren.", true},
    {"serverfull", "Der Server ist voll. Bitte später noch einmal versuchen.", true},
    {"shutdown", "Der Server wird gerade neu gestartet. Bitte gleich noch einmal versuchen.", true},
    {"timeout", "Der Server hat die Verbindung getrennt, weil zu lange nichts ankam.", true},
    {"rate", "Der Server hat die Verbindung getrennt (zu viele Nachrichten).", true},
    {"syntax", "Der Server hat die Verbindung getrennt (Protokollfehler).", true},
    {"elsewhere", "Dein Konto hat sich an einem anderen Ort angemeldet.", true},
    {"internal", "Fehler im Server. Bitte später noch einmal versuchen.", true},
};

// Refusals in the lobby and the room; the session goes on.
const CodeMessage NOTICES[] = {
    {"noroom", "Diesen Raum gibt es nicht.", false},
    {"roomfull", "In diesem Raum sitzen schon zwei Spieler.", false},
    {"roomsfull", "Der Server hat gerade keinen Raum frei.", false},
    {"guest", "Das geht nur mit Konto.", false},
    {"nouser", "Ein Konto mit diesem Namen gibt es nicht.", false},
    {"self", "Mit dir selbst kannst du dich nicht befreunden.", false},
    {"friendlimit", "Mehr als 100 Freunde und Anfragen gehen nicht.", false},
    {"notfriend", "Einladen geht nur unter Freunden.", false},
    {"offline", "Dein Freund ist gerade nicht online.", false},
    {"busy", "Dein Freund ist gerade in einem Raum oder sucht einen Gegner.", false},
};

// The same codes answering WATCH or WATCHFRIEND.
const CodeMessage WATCH_NOTICES[] = {
    {"roomfull", "In diesem Raum schauen schon so viele zu, wie der Server erlaubt.", false},
    {"notfriend", "Zuschauen geht nur bei Freunden.", false},
    {"noroom", "Diesen Raum gibt es nicht, oder dort läuft gerade keine Partie.", false},
};

template <std::size_t N>
const CodeMessage* find(const CodeMessage (&table)[N], std::string_view code) {
    for (const CodeMessage& entry : table)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

//------------------------------------------------------------------------------
// parseServerAddress
//------------------------------------------------------------------------------
bool parseServerAddress(const std::string& text, std::string& host, int& port, bool& tls) {
    const net::AddressDefaults defaults = {DEFAULT_SERVER_HOST, proto::DEFAULT_PORT, proto::DEFAULT_PORT};
    net::Address address;
    if (!net::parseAddress(text, defaults, address)) return false;
    host = std::move(address.host);
    port = address.port;
    tls = address.tls;
    return true;
}

//------------------------------------------------------------------------------
// Operations
//------------------------------------------------------------------------------
Session::Session(std::unique_ptr<net::Transport> transportToOwn) : transport(std::move(transportToOwn)) {
    secret.reserve(SECRET_CAPACITY);
    clearRoom();
}

Session::~Session() { wipeSecret(secret); }

void Session::connect(const std::string& host, int port, const Login& login, Intent newIntent,
                      const std::string& code, bool tls) {
    transport->close();
    state = Offline;
    clearRoom();
    clearAccount();
    error.clear();
    notice.clear();
    latency = -1;

    loginKind = login.kind;
    loginName = login.name;
    wipeSecret(secret);
    secret.assign(login.secret);  // into the reserved buffer
    tokenRejected = false;
    intent = newIntent;
    pendingCode = proto::cleanRoomCode(code);
    if (!validateLogin(login)) {
        wipeSecret(secret);  // nothing will be sent; keep no password around
        return;
    }

    helloSent = false;
    connectTime = 0;
    fatalMessage.clear();
    state = Connecting;
    transport->connect(host, port, tls);
}

void Session::connect(const std::string& host, int port, const std::string& guestName, Intent newIntent,
                      const std::string& code, bool tls) {
    connect(host, port, Login{Login::Kind::Guest, guestName, std::string()}, newIntent, code, tls);
}

// The first rule that fails puts its sentence in `error`.
bool Session::validateLogin(const Login& login) {
    if (login.kind == Login::Kind::Guest) {
        loginName = proto::cleanName(login.name);
        if (loginName.empty()) {
            error = MSG_NAME_RULE;
            return false;
        }
    } else {
        loginName = proto::cleanAccountName(login.name);
        if (loginName.empty()) {
            error = MSG_ACCOUNT_RULE;
            return false;
        }
        if (login.kind != Login::Kind::Resume && !proto::validPassword(login.secret)) {
            error = MSG_PASSWORD_RULE;
            return false;
        }
    }
    if (intent == Join && pendingCode.empty()) {
        error = MSG_ROOM_CODE_RULE;
        return false;
    }
    return true;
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
        notice = MSG_ROOM_CODE_RULE;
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
        notice = MSG_ROOM_CODE_RULE;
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

void Session::send(const std::string& text) { transport->send(text); }

//------------------------------------------------------------------------------
// update
//------------------------------------------------------------------------------
void Session::update(double frameMs) {
    if (state == Offline) return;
    frameMs = std::max(frameMs, 0.0);
    clock += std::min(frameMs, MAX_FRAME);
    if (state == Connecting && !helloSent && transport->state() == net::Connected) {
        send(proto::hello());
        helloSent = true;
    }
    while (state != Offline) {
        if (transport->receive(line)) {
            idleTime = 0;
            if (!proto::parse(line, message)) continue;
            recordLine(tape, clock, message, line);  // before handle(): a START begins the tape
            handle(message);
            continue;
        }
        const int connection = transport->state();
        if (connection == net::Failed || connection == net::Idle) {
            goOffline(!fatalMessage.empty() ? fatalMessage : transport->error());
            return;
        }
        runClocks(frameMs);
        return;
    }
}

void Session::runClocks(double frameMs) {
    if (state == Connecting) {
        connectTime += frameMs;  // real time: a slow machine does not wait longer
        if (connectTime > CONNECT_LIMIT) goOffline(MSG_NO_ANSWER);
        return;
    }
    idleTime += std::min(frameMs, MAX_FRAME);  // a long stall of our own is no silence
    if (idleTime > SILENCE_LIMIT) {
        goOffline(MSG_SILENCE);
        return;
    }
    if (clock - lastPing >= PING_INTERVAL) {
        pingPending = true;
        lastPing = clock;
        ++pingId;
        send(proto::ping(pingId));
    }
    if (state == Countdown) countdown = std::max(0.0, countdown - frameMs);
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
            break;  // only while connecting
        case Message::Invite: {
            auto same = [&](const Invitation& i) { return i.from == m.text; };
            auto found = std::find_if(invitations.begin(), invitations.end(), same);
            if (found != invitations.end())
                found->code = m.extra;
            else
                invitations.push_back({m.text, m.extra});
            break;
        }
        case Message::Queued:
            if (state == Lobby && !leaving) state = Queued;
            break;
        case Message::Left:
            if (watching && !leaving) notice = "Die Spieler haben den Raum verlassen.";
            clearRoom();
            state = Lobby;
            break;
        case Message::Watching:
            if (state != Lobby || leaving) break;
            clearRoom();
            roomCode = m.text;
            watching = true;
            watchAsked = false;
            state = Room;
            break;
        case Message::Room:
            if (leaving) break;
            clearRoom();
            invitations.clear();
            roomCode = m.text;
            state = Room;
            slot = m.slot;
            break;
        case Message::Player:
            if (leaving || (slot == 0 && !watching)) break;
            seatOf(m.slot) = Seat{true, m.flag, m.guest, m.text};
            break;
        case Message::Gone: {
            if (leaving) break;
            Seat& seat = seatOf(m.slot);
            if (seat.occupied) notice = seat.name + " hat den Raum verlassen.";
            seat = Seat{};
            break;
        }
        case Message::Start:
            if (leaving || (slot == 0 && !watching)) break;
            state = Countdown;
            resetPlayers();
            countdown = m.value;
            seats[0].ready = seats[1].ready = false;
            winner = 0;
            endReason.clear();
            notice.clear();
            inputSeq = 1;
            break;
        case Message::Go:
            if (state != Countdown || leaving) break;
            state = Playing;
            countdown = 0;
            break;
        case Message::State:
            if ((state == Countdown || state == Playing) && !leaving) applyState(m);
            break;
        case Message::End:
            if ((state != Countdown && state != Playing) || leaving) break;
            state = Finished;
            winner = m.slot;
            endReason = m.text;
            break;
        default:
            handleAccountLine(m);
            break;
    }
}

// Before ME only the greeting, the identification's answer and the account's lines count.
void Session::handleWhileConnecting(const proto::Message& m) {
    using proto::Message;
    switch (m.type) {
        case Message::Welcome:
            if (loginName.empty() || !account.empty() || identified) break;
            identified = true;
            identify();
            break;
        case Message::Me:
            account = m.text;
            guest = m.guest;
            token = m.extra;
            enterLobby();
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
        case Message::Pong:
            if (!pingPending || m.value != pingId) break;
            pingPending = false;
            latency = static_cast<int>(clock - lastPing + 0.5);
            break;
        case Message::Record:
            wins = m.wins;
            losses = m.losses;
            break;
        case Message::Friend:
            updateFriend(m);
            break;
        case Message::Unfriend:
            std::erase_if(friends, [&](const Friend& f) { return f.name == m.text; });
            std::erase_if(invitations, [&](const Invitation& i) { return i.from == m.text; });
            break;
        case Message::Rejected:
            notice = m.text + " hat deine Einladung abgelehnt.";
            break;
        case Message::LoggedOut:
            loggedOut = true;
            break;
        case Message::Features:
            watchOffered = m.flag;
            break;
        case Message::Audience:
            audience = static_cast<int>(m.value);
            break;
        default:
            break;
    }
}

void Session::handleError(const std::string& code) {
    if (state == Connecting) {
        if (code == "badtoken") {
            tokenRejected = true;
            token.clear();
        }
        const CodeMessage* known = find(LOGIN_ERRORS, code);
        goOffline(known ? known->message : "Die Anmeldung ist fehlgeschlagen (" + code + ").");
        return;
    }
    const bool answersWatch = std::exchange(watchAsked, false);
    if (code == "state") return;  // a request that crossed a change of state
    const CodeMessage* fatal = find(LOGIN_ERRORS, code);
    if (fatal && fatal->fatal) {
        fatalMessage = fatal->message;  // the server closes the connection next
        return;
    }
    const CodeMessage* known = answersWatch ? find(WATCH_NOTICES, code) : nullptr;
    if (!known) known = find(NOTICES, code);
    notice = known ? known->message : "Der Server meldet einen Fehler (" + code + ").";
}

void Session::identify() {
    std::string text;
    switch (loginKind) {
        case Login::Kind::Guest: text = proto::guest(loginName); break;
        case Login::Kind::Login: text = proto::login(loginName, secret); break;
        case Login::Kind::Register: text = proto::registerAccount(loginName, secret); break;
        case Login::Kind::Resume: text = proto::resume(loginName, secret); break;
    }
    send(text);
    wipeSecret(text);  // the line holds the password or token as well
    wipeSecret(secret);
}

void Session::applyState(const proto::Message& m) { applyStateTo(playerOf(m.slot), m); }

Seat& Session::seatOf(int messageSlot) { return seats[messageSlot == 2 ? 1 : 0]; }
stapix::Player& Session::playerOf(int messageSlot) { return players[messageSlot == 2 ? 1 : 0]; }

//------------------------------------------------------------------------------
// Resets
//------------------------------------------------------------------------------
void Session::enterLobby() {
    lastPing = -PING_INTERVAL;  // the first PING goes out at once
    state = Lobby;
    error.clear();  // signed in: no reason to be offline any more
    pingPending = false;
    clock = 0;
    idleTime = 0;
    const Intent wanted = std::exchange(intent, None);
    switch (wanted) {
        case Create: createRoom(); break;
        case Join: joinRoom(pendingCode); break;
        case Quick: quickMatch(); break;
        case None: break;
    }
}

void Session::resetPlayers() {
    for (int i = 0; i < 2; ++i) {
        players[i] = stapix::Player{};
        players[i].id = i + 1;
        players[i].next = 0;
        players[i].canHold = true;
    }
}

void Session::clearRoom() {
    roomCode.clear();
    slot = 0;
    watching = false;
    audience = 0;
    seats[0] = seats[1] = Seat{};
    leaving = false;
    resetPlayers();
    countdown = 0;
    winner = 0;
    endReason.clear();
}

void Session::clearAccount() {
    account.clear();
    guest = false;
    loggedOut = false;
    identified = false;
    watchOffered = false;
    watchAsked = false;
    wins = losses = 0;
    friends.clear();
    invitations.clear();
}

// By value: the message may be the transport's error, which close() clears.
void Session::goOffline(std::string message) {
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
        error = message.empty() ? MSG_CLOSED : std::move(message);
}

}  // namespace online
