// The connection half of the online session: the transport, the greeting
// (HELLO, WELCOME, FEATURES), the player's identification (guest, sign-in,
// new account, a stored resume token), the account's own lines, the ping and
// the connect and silence limits, and what the server's error codes mean.
//
// A plain record with public data that online::Session joins with the
// mirrored room (online/match_mirror.h); the session decides the phase and
// calls the steps below. It never sees a room or a match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/transport.h"
#include "online/problems.h"
#include "proto/protocol.h"

namespace online {

// Used when the `server` setting is blank; chosen at build time (CMake cache
// variable STAPIX_DEFAULT_SERVER_HOST).
extern const char* const DEFAULT_SERVER_HOST;

// The `server` setting: "[plain:]host[:port]"; blank means the default host.
// TLS unless "plain:"; port 7777 unless given. False if the text is not an address.
bool parseServerAddress(const std::string& text, std::string& host, int& port, bool& tls);

struct Login {
    enum class Kind : int { Guest = 0, Login = 1, Register = 2, Resume = 3 };
    Kind kind = Kind::Guest;
    std::string name;
    std::string secret;  // password; the resume token for Resume; empty for Guest
};

// Room for the longest secret without growing (and so copying) the string:
// a password of 64 characters of up to two bytes each, or a resume token.
inline constexpr std::size_t SECRET_CAPACITY = 256;

// Overwrites every byte of the string's buffer with a write the compiler may
// not drop (mbedtls_platform_zeroize; explicit_bzero in the browser, which has
// no Mbed TLS), also the bytes past its end that shorter contents left behind, then
// empties it. clear() alone leaves a password in memory. The buffer and its
// capacity stay, so that a string reserved once never moves its bytes.
void wipeSecret(std::string& text);

// What a server ERROR line means once signed in: refusals are told in the
// lobby or the room; the fatal codes are told when the server then closes.
// `answersWatch`: the code answers WATCH or WATCHFRIEND, whose refusals read
// differently.
Report serverRefusal(const std::string& code, bool answersWatch);
// The fatal code's problem, or Problem::None for any other code.
Problem fatalProblem(const std::string& code);

struct Connection {
    // What to do as soon as the lobby is reached.
    enum Intent : int { None = 0, Create, Join, Quick };

    // Limits of the clocks, in ms.
    static constexpr double CONNECT_LIMIT = 12000;  // real frame time until ME
    static constexpr double SILENCE_LIMIT = 15000;  // capped frame time without a line
    static constexpr double PING_INTERVAL = 5000;
    static constexpr double MAX_FRAME = 250;        // a stall counts at most this much

    explicit Connection(std::unique_ptr<net::Transport> transport);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::unique_ptr<net::Transport> transport;
    Login::Kind loginKind = Login::Kind::Guest;
    std::string loginName;
    std::string secret;   // wiped right after the identification line is sent
    std::string account;  // the name the server confirmed (ME)
    bool guest = false;
    std::string token;    // resume token from ME; empty for guests
    bool tokenRejected = false;
    bool loggedOut = false;   // a sign-out is under way or confirmed
    bool identified = false;  // the identification line went out on this connection
    Intent intent = None;
    std::string pendingCode;
    bool helloSent = false;
    double connectTime = 0;
    Problem fatal = Problem::None;  // told when the server closes after a fatal error
    bool watchOffered = false;      // the server announced watching (FEATURES) on this connection
    int wins = 0, losses = 0;
    double clock = 0;
    double idleTime = 0;
    double lastPing = 0;
    std::uint32_t pingId = 0;  // never reset, runs across connections
    bool pingPending = false;
    int latency = -1;

protected:
    // Takes the login, intent and room code of a new connection; the first
    // rule they break (nothing will be sent then), or Problem::None.
    Problem takeLogin(const Login& login, Intent newIntent, const std::string& code);
    // The transport connects; the greeting starts once it is up.
    void open(const std::string& host, int port, bool tls);
    // HELLO, once per connection, as soon as the transport is up.
    void greet();
    // While signing in: WELCOME sends the identification (once); ME makes
    // the player known. True for ME: the lobby is reached.
    bool handleGreeting(const proto::Message& message);
    // The account's lines in every state: PONG, RECORD, LOGGEDOUT, FEATURES.
    void handleAccountLine(const proto::Message& message);
    // An ERROR line while signing in: why the attempt ends (a refused resume
    // token is forgotten and marked for the settings).
    Report refusedSignIn(const std::string& code);
    // The clocks of one frame: the connect limit while signing in, else the
    // silence limit and the ping. The problem that ends the connection, or None.
    Problem runClocks(double frameMs, bool signingIn);
    // The lobby is reached: the first PING goes out at once.
    void startLobbyClocks();
    // Why the transport ended: the fatal code's problem if one came, else the transport's sentence.
    Report closeReason() const;
    void forgetAccount();
    void send(const std::string& line);

private:
    void identify();
};

}  // namespace online
