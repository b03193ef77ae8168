// The game server: one libuv event loop, one record of everything it holds
// (the Server), one record per connection (Client) and per room (Room).
// Which file does what:
//   loop.cpp      listening, reading lines, writing, limits, timers, shut-down
//   session.cpp   the dispatch of client lines, identification as a guest, PING
//   accounts.cpp  sign-in, registration, resume tokens, password hashing off the loop
//   rooms.cpp     rooms by code, quick match, ready, the match's timing and lines
//   friends.cpp   friend links, presence and invitations
//   match.cpp     one match: the game's match core and what changed (no time, no network)
//   storage_*.cpp what is kept across restarts
#pragma once

#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/limits.h"
#include "server/match.h"
#include "server/storage.h"
#include "server/tls_server.h"
#include "server/wire.h"

namespace server {

struct Config {
    std::string bind;  // empty: every address, IPv6 and IPv4
    int port = DEFAULT_PORT;
    std::string db = "stapix-server.db";
    std::string tlsCert, tlsKey;
    int maxConnections = DEFAULT_MAX_CONNECTIONS;
    int maxRooms = DEFAULT_MAX_ROOMS;
    std::size_t maxOutbox = MAX_OUTBOX;  // unsent bytes of one connection before it is dropped
    int sendBuffer = 0;                  // SO_SNDBUF of accepted sockets; 0: the system's own sizing
    std::uint64_t silenceMs = SILENCE_MS;  // a connection that sends nothing this long is ended
    bool fixedSeed = false;  // every match deals from `seed`: repeatable matches for tests
    std::uint32_t seed = 0;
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
    std::string address;  // peer IP, for logs and the sign-in limit per address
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
    int wins = 0, losses = 0;  // accounts only

    Room* room = nullptr;
    int seat = 0;                         // 1 or 2 in a room
    std::vector<AccountId> invited;       // accounts invited into the current room
};

enum class RoomPhase { Waiting, Countdown, Playing };

struct Room {
    Server* server = nullptr;
    std::string code;
    Client* seats[2] = {};
    bool ready[2] = {};
    RoomPhase phase = RoomPhase::Waiting;
    Match match;
    std::uint64_t lastTick = 0;  // loop time the match was last advanced to
    uv_timer_t timer{};          // GO after the countdown, then the next gravity step
};

// Sign-in attempts that failed within the current window, per key.
struct FailureWindow {
    int count = 0;
    std::uint64_t since = 0;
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
    std::unique_ptr<Storage> storage;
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

    int hashesRunning = 0;
    std::deque<HashJob*> hashQueue;
    std::unordered_map<std::string, FailureWindow> failuresByAccount, failuresByAddress;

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

// session.cpp
void handleLine(Client& client, std::string_view line);
void enterLobbyAsGuest(Client& client, std::string_view name);
void clientGone(Client& client, const char* reason);  // out of rooms, queue and presence

// accounts.cpp
void signIn(Client& client, const wire::ClientLine& line);  // LOGIN, REGISTER, RESUME
void signOut(Client& client);
void finishHashJob(Server& server, HashJob* job);
void discardHashJobs(Server& server);
void forgetOldFailures(Server& server);
int resetPassword(const std::string& dbPath, const std::string& account);  // exit status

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
void sendFriendList(Client& client);
void pushPresence(Client& client);  // to its online friends
void addFriend(Client& client, std::string_view name);
void removeFriend(Client& client, std::string_view name);
void inviteFriend(Client& client, std::string_view name);
void rejectInvitation(Client& client, std::string_view name);

}  // namespace server
