// The connection half of the online session (see connection.h).
//
// Index of this file
// - The server's error codes: what each means, which end the connection
// - parseServerAddress
// - Signing in: the login's rules, the greeting, the identification
// - The account's lines and the clocks

#include "online/connection.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "net/address.h"

#ifndef STAPIX_DEFAULT_SERVER_HOST
#error "STAPIX_DEFAULT_SERVER_HOST comes from the CMake cache variable of the same name"
#endif

namespace online {

// The macro has to expand to a string literal. parseServerAddress() passes it on as the default
// host.
const char* const DEFAULT_SERVER_HOST = STAPIX_DEFAULT_SERVER_HOST;

//------------------------------------------------------------------------------
// The server's error codes
//------------------------------------------------------------------------------
namespace {

// One row of the tables below. Only fatalProblem() looks at `fatal`; the other lookups use the
// problem alone.
struct ServerCode {
    std::string_view code;
    Problem problem;
    bool fatal;  // after the lobby: told only when the server then closes the connection
};

// Codes that end an identification, and the fatal codes of a running session.
const ServerCode SIGN_IN_CODES[] = {
    {"name", Problem::NameRule, false},
    {"badname", Problem::AccountRule, false},
    {"badpassword", Problem::PasswordRule, false},
    {"nametaken", Problem::NameTaken, false},
    {"badlogin", Problem::WrongLogin, false},
    {"badtoken", Problem::TokenExpired, false},
    {"loginrate", Problem::TooManyAttempts, false},
    {"version", Problem::TooOld, true},
    {"serverfull", Problem::ServerFull, true},
    {"shutdown", Problem::ServerRestarting, true},
    {"timeout", Problem::ServerTimeout, true},
    {"rate", Problem::TooManyLines, true},
    {"syntax", Problem::ProtocolError, true},
    {"elsewhere", Problem::SignedInElsewhere, true},
    {"internal", Problem::ServerFault, true},
};

// Refusals in the lobby and the room; the session goes on.
const ServerCode REFUSAL_CODES[] = {
    {"noroom", Problem::NoSuchRoom, false},
    {"roomfull", Problem::RoomFull, false},
    {"roomsfull", Problem::NoRoomFree, false},
    {"guest", Problem::AccountOnly, false},
    {"nouser", Problem::NoSuchAccount, false},
    {"self", Problem::OwnName, false},
    {"friendlimit", Problem::TooManyFriends, false},
    {"notfriend", Problem::NotAFriend, false},
    {"offline", Problem::FriendOffline, false},
    {"busy", Problem::FriendBusy, false},
};

// The same codes answering WATCH or WATCHFRIEND.
const ServerCode WATCH_CODES[] = {
    {"roomfull", Problem::AudienceFull, false},
    {"notfriend", Problem::WatchFriendsOnly, false},
    {"noroom", Problem::NothingToWatch, false},
};

// N is deduced from the array, so a table can grow without a separate count. The result points
// into a static table and stays valid; an unknown code gives nullptr.
template <std::size_t N>
const ServerCode* findCode(const ServerCode (&table)[N], std::string_view code) {
    for (const ServerCode& entry : table)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

// "rate" gives TooManyLines, while "nametaken", though listed, and unknown codes give None.
Problem fatalProblem(const std::string& code) {
    const ServerCode* known = findCode(SIGN_IN_CODES, code);
    return known && known->fatal ? known->problem : Problem::None;
}

Report serverRefusal(const std::string& code, bool answersWatch) {
    // The watch table is asked first because it gives shared codes another meaning: "roomfull" is
    // AudienceFull for a watcher but RoomFull otherwise. A code it lacks, such as "offline", falls
    // through to the general table.
    const ServerCode* known = answersWatch ? findCode(WATCH_CODES, code) : nullptr;
    if (!known) known = findCode(REFUSAL_CODES, code);
    if (known) return Report{known->problem, {}};
    // An unknown code travels along in the report, so that it is not lost.
    return Report{Problem::ServerRefused, code};
}

//------------------------------------------------------------------------------
// parseServerAddress
//------------------------------------------------------------------------------
bool parseServerAddress(const std::string& text, std::string& host, int& port, bool& tls) {
    const net::AddressDefaults defaults = {DEFAULT_SERVER_HOST, proto::DEFAULT_PORT, proto::DEFAULT_PORT};
    net::Address address;
    // The caller's host, port and tls are written only after a successful parse, so a bad address
    // leaves them unchanged.
    if (!net::parseAddress(text, defaults, address)) return false;
    host = std::move(address.host);
    port = address.port;
    tls = address.tls;
    return true;
}

//------------------------------------------------------------------------------
// Signing in
//------------------------------------------------------------------------------
Connection::Connection(std::unique_ptr<net::Transport> transportToOwn) : transport(std::move(transportToOwn)) {
    // Growing a string moves it and frees the old buffer unwiped. Reserving up front keeps secrets
    // of up to SECRET_CAPACITY characters in one place, where wipeSecret() can reach them.
    secret.reserve(SECRET_CAPACITY);
}

// Covers a secret that was taken but never sent, as when the connection failed before identify()
// ran.
Connection::~Connection() { wipeSecret(secret); }

// Stores the login and what to do after it, then returns the first rule broken: name, then
// password, then room code. The members are overwritten even when a problem is returned.
Problem Connection::takeLogin(const Login& login, Intent newIntent, const std::string& code) {
    loginKind = login.kind;
    loginName = login.name;
    // Wiped before the assignment, because a shorter new secret would overwrite only the start of
    // the old one.
    wipeSecret(secret);
    secret.assign(login.secret);  // into the reserved buffer
    tokenRejected = false;
    intent = newIntent;
    pendingCode = proto::cleanRoomCode(code);
    if (login.kind == Login::Kind::Guest) {
        loginName = proto::cleanName(login.name);
        if (loginName.empty()) return Problem::NameRule;
    } else {
        loginName = proto::cleanAccountName(login.name);
        if (loginName.empty()) return Problem::AccountRule;
        // A Resume login carries a token in `secret`, so the password rule does not apply to it.
        if (login.kind != Login::Kind::Resume && !proto::validPassword(login.secret)) return Problem::PasswordRule;
    }
    // Tested on the cleaned code, and only for Join; the other intents may leave it empty.
    if (intent == Join && pendingCode.empty()) return Problem::RoomCodeRule;
    return Problem::None;
}

void Connection::open(const std::string& host, int port, bool tls) {
    // These belong to a single connection attempt: without the reset no greeting would go out on a
    // second one, and closeReason() could report the previous attempt's fatal code. The account's
    // fields are left to forgetAccount().
    helloSent = false;
    connectTime = 0;
    fatal = Problem::None;
    transport->connect(host, port, tls);
}

void Connection::greet() {
    // Can be called again and again: the greeting goes out once per open(), and not before the
    // transport is connected.
    if (helloSent || transport->state() != net::Connected) return;
    send(proto::hello());
    helloSent = true;
}

bool Connection::handleGreeting(const proto::Message& m) {
    switch (m.type) {
        case proto::Message::Welcome:
            // Identification happens once. A repeated Welcome is ignored, since identify() has
            // wiped the secret by then and a second try would send an empty one.
            if (loginName.empty() || !account.empty() || identified) return false;
            identified = true;
            identify();
            return false;
        case proto::Message::Me:
            account = m.text;
            guest = m.guest;
            token = m.extra;
            // True is returned for Me alone, the point at which the account's name and token are
            // known.
            return true;
        default:
            return false;
    }
}

void Connection::identify() {
    std::string text;
    switch (loginKind) {
        case Login::Kind::Guest: text = proto::guest(loginName); break;
        case Login::Kind::Login: text = proto::login(loginName, secret); break;
        case Login::Kind::Register: text = proto::registerAccount(loginName, secret); break;
        case Login::Kind::Resume: text = proto::resume(loginName, secret); break;
    }
    send(text);
    wipeSecret(text);  // the line holds the password or token as well
    // The secret serves one identification only; another one needs a new takeLogin().
    wipeSecret(secret);
}

Report Connection::refusedSignIn(const std::string& code) {
    // A rejected token is useless, so it is dropped, and the flag records why until takeLogin()
    // clears it.
    if (code == "badtoken") {
        tokenRejected = true;
        token.clear();
    }
    // `fatal` plays no part here: while signing in, "serverfull" and "badlogin" are both reported
    // straight from the table.
    const ServerCode* known = findCode(SIGN_IN_CODES, code);
    if (known) return Report{known->problem, {}};
    return Report{Problem::SignInFailed, code};
}

Report Connection::closeReason() const {
    // The most specific reason wins: a fatal code from the server, then the transport's own text,
    // then a plain Closed. After "shutdown" was noted, the player thus reads of a restart and not
    // of a broken connection.
    if (fatal != Problem::None) return Report{fatal, {}};
    std::string said = transport->error();
    if (said.empty()) return Report{Problem::Closed, {}};
    return Report{Problem::ConnectionFailed, std::move(said)};
}

void Connection::forgetAccount() {
    // handleGreeting() answers a Welcome only with `account` empty and `identified` false, so both
    // must be cleared before the next sign-in. The token is not touched here.
    account.clear();
    guest = false;
    loggedOut = false;
    identified = false;
    watchOffered = false;
    wins = losses = 0;
}

void Connection::send(const std::string& line) { transport->send(line); }

//------------------------------------------------------------------------------
// The account's lines and the clocks
//------------------------------------------------------------------------------
void Connection::handleAccountLine(const proto::Message& m) {
    using proto::Message;
    switch (m.type) {
        case Message::Pong:
            // Only the answer to the newest PING counts. A late one for an earlier id would be
            // measured against the wrong lastPing and make the latency look too short.
            if (!pingPending || m.value != pingId) break;
            pingPending = false;
            // Adding 0.5 rounds to the nearest millisecond: 40.3 becomes 40 and 40.6 becomes 41.
            latency = static_cast<int>(clock - lastPing + 0.5);
            break;
        case Message::Record:
            wins = m.wins;
            losses = m.losses;
            break;
        case Message::LoggedOut:
            loggedOut = true;
            break;
        case Message::Features:
            watchOffered = m.flag;
            break;
        default:
            break;
    }
}

// Runs one of two sets of limits: the wait for sign-in, or silence and pings afterwards. `clock`
// is only read here, not advanced.
Problem Connection::runClocks(double frameMs, bool signingIn) {
    if (signingIn) {
        connectTime += frameMs;  // real time: a slow machine does not wait longer
        return connectTime > CONNECT_LIMIT ? Problem::NoAnswer : Problem::None;
    }
    idleTime += std::min(frameMs, MAX_FRAME);  // a long stall of our own is no silence
    // Checked before the ping, so nothing more is sent on a connection already given up.
    if (idleTime > SILENCE_LIMIT) return Problem::Silence;
    // The next PING does not wait for the last answer. If that is still missing, the new id
    // replaces it and its PONG no longer counts.
    if (clock - lastPing >= PING_INTERVAL) {
        pingPending = true;
        lastPing = clock;
        ++pingId;
        send(proto::ping(pingId));
    }
    return Problem::None;
}

void Connection::startLobbyClocks() {
    // With `clock` at 0 the difference is exactly PING_INTERVAL, which the >= in runClocks()
    // accepts. pingId is not reset, so an old PONG cannot match a new PING.
    lastPing = -PING_INTERVAL;  // the first PING goes out at once
    pingPending = false;
    clock = 0;
    idleTime = 0;
}

}  // namespace online
