// The game server: one libuv event loop, one record of everything it holds
// (the Server), one record per connection (Client) and per room (Room).
// Which file does what:
//   loop.cpp      listening, reading lines, writing, limits, timers, shut-down
//   session.cpp   the dispatch of client lines, identification as a guest, PING
//   address.cpp   what one address may hold and try: address keys, counting windows
//   accounts.cpp  sign-in, registration, resume tokens, password hashing off the loop
//   rooms.cpp     rooms by code, quick match, ready, the match's timing and lines
//   friends.cpp   friend links, presence and invitations
//   match.cpp     the rules of one match (no time, no network)
//   database.cpp  worker threads that run the storage off the loop
//   storage*.cpp  what is kept across restarts: SQLite or PostgreSQL
#pragma once

#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/database.h"
#include "server/limits.h"
#include "server/match.h"
#include "server/storage.h"
#include "server/tls_server.h"
#include "server/wire.h"

namespace server {

struct Config {
    std::string bind;  // empty: every address, IPv6 and IPv4
    int port = DEFAULT_PORT;
    std::string db = "stapix-server.db";  // an SQLite file or a postgresql:// URI
    std::string tlsCert, tlsKey;
    int maxConnections = DEFAULT_MAX_CONNECTIONS;
    int maxRooms = DEFAULT_MAX_ROOMS;
    std::size_t maxOutbox = MAX_OUTBOX;  // unsent bytes of one connection before it is dropped
    int sendBuffer = 0;                  // SO_SNDBUF of accepted sockets; 0: the system's own sizing
    std::uint64_t silenceMs = SILENCE_MS;  // a connection that sends nothing this long is ended
    int maxPerAddress = DEFAULT_MAX_PER_ADDRESS;  // connections of one address (IPv6: one /64)
    std::uint64_t identifyMs = IDENTIFY_MS;       // from the connection to ME
    int accountsPerAddress = DEFAULT_ACCOUNTS_PER_ADDRESS;  // new accounts per address and hour
};

// Events of one key (an account name, an address) counted in a fixed window
// that starts with its first event.
struct Window {
    int count = 0;
    std::uint64_t since = 0;
};

// Windows of one length, per key; old ones are swept once a second.
struct WindowTable {
    std::uint64_t lengthMs = 0;
    std::unordered_map<std::string, Window> windows;
};

// What one address holds now.
struct AddressUse {
    int connections = 0;  // counted connections
    int rooms = 0;        // open rooms it opened
    int hashes = 0;       // its sign-ins waiting for or in a password hash
};

struct Server;
struct Room;

// Where a connection stands. Being in a match is the room's business.
enum class Phase {
    Greeting,        // waiting for HELLO
    Anonymous,       // WELCOME sent, waiting for the identification
    Authenticating,  // a password is being hashed or checked
    Lobby,
    Queued,          // QUICK: waiting for an opponent
    InRoom,
    Closing,         // told why, writing its last lines; reads are ignored
};

struct Client {
    std::uint64_t id = 0;
    Server* server = nullptr;
    uv_tcp_t handle{};
    std::string address;     // peer IP, for logs
    std::string addressKey;  // what the limits per address count by (IPv6: the /64)
    std::uint64_t openedAt = 0;  // loop time of the accept, for the identification deadline
    std::unique_ptr<TlsEndpoint> tls;

    Phase phase = Phase::Greeting;
    std::string inbox;     // received text without its line end yet
    std::string outbox;    // lines waiting for the next flush
    bool dirty = false;    // listed in Server::dirty
    bool counted = true;   // counts against the connection limit (false: told "serverfull")
    bool closeAfterHandshake = false;  // TLS: the closing line waits for the handshake
    std::uint64_t lastHeard = 0;     // loop time of the last received bytes
    std::uint64_t closingSince = 0;
    double lineTokens = LINE_BURST;  // rate limit: lines that may come now
    std::uint64_t tokensAt = 0;

    // Identity
    bool guest = false;
    std::string name;          // guest display name or account name
    AccountId account = 0;
    std::uint64_t lane = 0;    // the database lane of its account's requests (laneOf)
    TokenDigest token{};       // the resume token of this device, ended by LOGOUT
    int wins = 0, losses = 0;  // accounts only

    Room* room = nullptr;
    int seat = 0;                         // 1 or 2 in a room
    std::vector<AccountId> invited;       // accounts invited into the current room
    Window joinFailures;                  // JOINs of codes that do not exist
};

enum class RoomPhase { Waiting, Countdown, Playing };

struct Room {
    Server* server = nullptr;
    std::string code;
    std::string addressKey;  // of the connection that opened it, counted there while it is open
    Client* seats[2] = {};
    bool ready[2] = {};
    RoomPhase phase = RoomPhase::Waiting;
    Match match;
    std::uint64_t lastTick = 0;  // loop time the match was last advanced to
    uv_timer_t timer{};          // GO after the countdown, then the next gravity step
};

struct HashJob;

struct Server {
    Config config;
    uv_loop_t* loop = nullptr;
    uv_tcp_t listener{};
    uv_signal_t signals[2]{};
    uv_timer_t sweep{};
    uv_timer_t shutdownTimer{};
    uv_prepare_t flushBeforePoll{};
    uv_check_t flushAfterPoll{};
    Database database;
    std::unique_ptr<TlsIdentity> tls;
    bool stopping = false;

    std::unordered_map<std::uint64_t, Client*> clients;
    std::uint64_t nextClientId = 1;
    int connections = 0;  // counted clients
    int refusals = 0;     // clients being told "serverfull"
    std::vector<Client*> dirty;

    std::unordered_map<std::string, Room*> rooms;
    Client* waiting = nullptr;  // QUICK: at most one player waits at a time
    std::unordered_map<AccountId, Client*> online;

    std::unordered_map<std::string, AddressUse> addresses;  // by address key; gone when all is zero

    int hashesRunning = 0, suspectHashesRunning = 0;
    int hashJobsReading = 0, suspectHashJobsReading = 0;  // sign-ins reading their account before the hash
    // Sign-ins waiting for a hash: addresses without failed sign-ins first.
    std::deque<HashJob*> hashQueue, suspectHashQueue;
    WindowTable failuresByAccount{LOGIN_WINDOW_MS, {}}, failuresByAddress{LOGIN_WINDOW_MS, {}};
    WindowTable registrations{REGISTRATION_WINDOW_MS, {}};      // new accounts per address
    WindowTable joinFailuresByAddress{JOIN_WINDOW_MS, {}};

    char readBuffer[65536];
    std::string lineBuffer;  // S lines are built here, one after another
};

// process_posix.cpp
void prepareProcess();  // signals and descriptor limit of the serving process
// One line of standard input; from a terminal after `prompt` and without echo.
bool readSecretLine(const std::string& prompt, std::string& line);

// loop.cpp
int serve(const Config& config);  // until SIGTERM or SIGINT; the exit status
void sendLine(Client& client, std::string_view line);
void closeClient(Client& client, std::string_view errorCode);  // ERROR code (if any), then close
Client* findClient(Server& server, std::uint64_t id);
void logEvent(const char* format, ...);

// address.cpp
// The key an address counts under: an IPv4 address (also mapped into IPv6)
// as it is, an IPv6 address by its first 64 bits ("2001:db8:0:1::/64").
std::string addressKey(const sockaddr* address);
AddressUse& useOf(Server& server, const std::string& key);
// One less of `field` for the address; the entry goes when nothing is left.
void release(Server& server, const std::string& key, int AddressUse::*field);
int countIn(WindowTable& table, const std::string& key, std::uint64_t now);  // events in the current window
// Counts one event; returns the window's start, so the event can be given back.
std::uint64_t addTo(WindowTable& table, const std::string& key, std::uint64_t now);
void giveBack(WindowTable& table, const std::string& key, std::uint64_t since);  // only into the same window
void forgetOldWindows(Server& server);
// Counts one failed JOIN; false when the connection is closed with "rate" for it.
bool noteJoinFailure(Client& client);
bool joinsBlocked(Client& client);  // the address guessed too often; the connection is closed

// session.cpp
bool identified(const Client& client);  // answered with ME (guest or account)
void handleLine(Client& client, std::string_view line);
void enterLobbyAsGuest(Client& client, std::string_view name);
void clientGone(Client& client, const char* reason);  // out of rooms, queue and presence

// accounts.cpp
void signIn(Client& client, const wire::ClientLine& line);  // LOGIN, REGISTER, RESUME
void signOut(Client& client);
void discardHashJobs(Server& server);
void cancelSignIn(Client& client);  // a connection that ends while its password waits for a hash
int resetPassword(const std::string& db, const std::string& account);  // exit status
// The database lane of an account's requests, by its name's key, so that the
// requests of one account (whoever asks) are answered in order.
std::uint64_t laneOf(const std::string& nameKey);

// rooms.cpp
void createRoom(Client& client);
Room* openRoom(Client& client);  // a new room with the client in seat 1, or null (roomsfull sent)
void joinRoom(Client& client, std::string_view code);
void quickMatch(Client& client);
void leaveRoom(Client& client, const char* reason);  // "left" or "gone"; no LEFT line
void setReady(Client& client, bool ready);
void input(Client& client, std::uint32_t seq, std::int64_t action);
bool inMatch(const Client& client);

// friends.cpp
// At sign-in: the list read with it to the client, its presence to its online friends.
void welcomeFriends(Client& client, const std::vector<FriendEntry>& list);
void pushPresence(Client& client);  // to its online friends
void addFriend(Client& client, std::string_view name);
void removeFriend(Client& client, std::string_view name);
void inviteFriend(Client& client, std::string_view name);
void rejectInvitation(Client& client, std::string_view name);

}  // namespace server
