// The game server: one libuv event loop, one record of everything it holds
// (the Server), one record per connection (Client) and per room (Room).
// Which file does what:
//   loop.cpp      listening, reading lines, writing, limits, timers, shut-down
//   session.cpp   the dispatch of client lines, identification as a guest, PING
//   address.cpp   what one address may hold and try: address keys, counting windows
//   accounts.cpp  sign-in, registration, resume tokens, password hashing off the loop
//   rooms.cpp     rooms by code, quick match, ready, the match's timing and lines
//   watch.cpp     watchers of a room: WATCH, WATCHFRIEND, the audience count
//   friends.cpp   friend links, presence and invitations
//   node.cpp      one instance of several sharing a PostgreSQL database:
//                 registration, heartbeats, dead instances, events (events.cpp)
//   link.cpp      the authenticated links between instances
//   remote.cpp    seats in another instance's rooms, QUICK across instances
//   remote_watch.cpp  watching a room another instance holds
//   proxy.cpp     the PROXY protocol header of a load balancer
//   match.cpp     one match: the game's match core and what changed (no time, no network)
//   web.cpp       the web port: the browser game's files, WebSocket connections
//   database.cpp  worker threads that run the storage off the loop
//   storage*.cpp  what is kept across restarts: SQLite or PostgreSQL
#pragma once

#include <uv.h>

#include <cstdint>
#include <cstdlib>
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
#include "server/web.h"
#include "proto/wire.h"

namespace server {

// The words of the messages between instances (links and database events).
// Splits off the first word of `text` (which loses it and its space).
inline std::string_view takeWord(std::string_view& text) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return word;
}
inline std::uint64_t unsignedIn(std::string_view word) { return std::strtoull(std::string(word).c_str(), nullptr, 10); }
inline std::int64_t signedIn(std::string_view word) { return std::strtoll(std::string(word).c_str(), nullptr, 10); }

// The server's side of the line protocol (proto/wire.h), spelled short here.
namespace wire = proto::wire;

struct Config {
    std::string bind;  // empty: every address, IPv6 and IPv4
    int port = DEFAULT_PORT;
    std::string db = "stapix-server.db";  // an SQLite file or a postgresql:// URI
    std::string tlsCert, tlsKey;
    int maxConnections = DEFAULT_MAX_CONNECTIONS;
    int maxRooms = DEFAULT_MAX_ROOMS;
    int maxWatchers = DEFAULT_MAX_WATCHERS;  // per room; 0: watching is not offered
    std::size_t maxOutbox = MAX_OUTBOX;  // unsent bytes of one connection before it is dropped
    int sendBuffer = 0;                  // SO_SNDBUF of accepted sockets; 0: the system's own sizing
    std::uint64_t silenceMs = SILENCE_MS;  // a connection that sends nothing this long is ended
    int maxPerAddress = DEFAULT_MAX_PER_ADDRESS;  // connections of one address (IPv6: one /64)
    std::uint64_t identifyMs = IDENTIFY_MS;       // from the connection to ME
    int accountsPerAddress = DEFAULT_ACCOUNTS_PER_ADDRESS;  // new accounts per address and hour
    // Connections from these address keys start with a PROXY protocol header
    // naming the player's address (a load balancer in front).
    std::vector<std::string> proxyFrom;
    // Several instances sharing one PostgreSQL database (node.h)
    std::string nodeBind;        // ADDR:PORT where the other instances connect
    std::string nodeAddress;     // HOST:PORT they are told; empty: the bound address
    std::string nodeSecret;      // the shared secret (from --node-secret-file)
    std::uint64_t nodeTimeoutMs = NODE_TIMEOUT_MS;  // an instance without heartbeat this long is dead
    bool fixedSeed = false;  // every match deals from `seed`: repeatable matches for tests
    std::uint32_t seed = 0;
    int webPort = -1;                      // the web port (HTTP and WebSocket); -1: none, 0: a free one
    std::string webRoot;                   // the browser game's files; empty: the web port has none
    std::vector<std::string> webOrigins;   // more origins whose pages may open the WebSocket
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

enum class RoomPhase { Waiting, Countdown, Playing };

struct Server;
struct Room;
struct Link;
struct Node;

// The player's seat in a room another instance holds, as the player's own
// instance knows it from the lines it carries (remote.cpp).
struct RemoteSeat {
    Link* link = nullptr;      // to the room's instance; null: no such seat
    std::uint64_t ticket = 0;  // names this seat on the link, new for each JOIN or pairing
    std::string code;
    int seat = 0;              // 1 or 2
    RoomPhase phase = RoomPhase::Waiting;
    bool otherSeated = false;
};

// Where a connection stands. Being in a match is the room's business.
enum class Phase {
    Greeting,        // waiting for HELLO
    Anonymous,       // WELCOME sent, waiting for the identification
    Authenticating,  // a password is being hashed or checked
    Lobby,
    Joining,         // JOIN of a room another instance holds, on its way
    Queued,          // QUICK: waiting for an opponent
    InRoom,
    Watching,        // a room's audience: its lines, no seat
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
    web::LinkPointer web;    // a connection of the web port: its HTTP request or WebSocket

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
    Room* watched = nullptr;              // the room it watches (Phase::Watching)
    RemoteSeat remote;                    // in a room of another instance instead
    std::vector<AccountId> invited;       // accounts invited into the current room
    Window joinFailures;                  // JOINs of codes that do not exist

    // A stand-in for a player of another instance seated in a room here
    // (remote.cpp): its lines go over the link, with its seat's ticket.
    Link* link = nullptr;
    std::uint64_t ticket = 0;
    // What its lines are sent as: "to" for a seat; "show" for a watching
    // instance's audience of a room, "view" for the first lines of one of its
    // watchers (remote_watch.cpp).
    const char* relayKind = "to";
    std::vector<std::uint64_t> viewers;  // an audience stand-in: the watchers it stands for
    bool replaced = false;      // signed in again on another instance: no presence "off"
    bool awaitingProxyHeader = false;  // from a load balancer: the PROXY header comes first
};

struct Room {
    Server* server = nullptr;
    std::string code;
    std::string addressKey;  // of the connection that opened it, counted there while it is open
    Client* seats[2] = {};
    bool ready[2] = {};
    std::vector<Client*> watchers;  // in the order they came; they get every line the seats get
    RoomPhase phase = RoomPhase::Waiting;
    Match match;
    std::uint64_t lastTick = 0;  // loop time the match was last advanced to
    uv_timer_t timer{};          // GO after the countdown, then the next gravity step
    // Not 0: no room of this instance but the watchers here of a room another
    // instance holds, fed by this stream of the link (remote_watch.cpp).
    std::uint64_t stream = 0;
};

struct HashJob;

struct Server {
    Config config;
    uv_loop_t* loop = nullptr;
    uv_tcp_t listener{};
    uv_tcp_t webListener{};
    bool webListening = false;
    std::unique_ptr<web::Site> site;  // the files of --web-root
    uv_signal_t signals[2]{};
    uv_timer_t sweep{};
    uv_timer_t shutdownTimer{};
    uv_prepare_t flushBeforePoll{};
    uv_check_t flushAfterPoll{};
    uv_idle_t audienceBacklog{};  // active while watchers wait for their slice: the poll does not wait
    Database database;
    std::unique_ptr<TlsIdentity> tls;
    bool stopping = false;

    std::unordered_map<std::uint64_t, Client*> clients;
    std::unordered_map<std::uint64_t, Client*> standIns;  // players of other instances seated here
    std::uint64_t nextClientId = 1;  // also the tickets of remote seats
    int connections = 0;  // counted clients
    int refusals = 0;     // clients being told "serverfull"
    std::vector<Client*> dirty;          // connections with lines to write at the end of the loop's turn
    std::deque<Client*> dirtyAudience;   // ... of watchers, written after the players' a slice per turn

    std::unordered_map<std::string, Room*> rooms;
    Client* waiting = nullptr;  // QUICK: at most one player waits at a time
    std::unordered_map<AccountId, Client*> online;
    std::unique_ptr<Node> node;  // one of several instances; null: alone
    std::unordered_map<std::uint64_t, std::uint64_t> remoteSeats;  // ticket -> client id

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
// The shared secret of the instances from its file: refused when anyone but
// the file's owner may read it, or when it is shorter than MIN_NODE_SECRET.
bool readNodeSecret(const std::string& path, std::string& secret, std::string& error);

// loop.cpp
int serve(const Config& config);  // until SIGTERM or SIGINT; the exit status
void shutDown(Server& server, const char* why);  // as on SIGTERM
void sendLine(Client& client, std::string_view line);
void closeClient(Client& client, std::string_view errorCode);  // ERROR code (if any), then close
Client* findClient(Server& server, std::uint64_t id);  // a connection or a stand-in, not closing
void logEvent(const char* format, ...);
// Hands bytes to a stream: what the socket takes at once, the rest queued in
// libuv (the caller watches write_queue_size); false when libuv refuses the write.
bool writeStream(uv_stream_t* stream, const std::string& bytes);
// For the web port (web.cpp), which stands between a connection's bytes and
// the line handling: received text (every complete line is handled, with the
// limits of line length and rate), one line of the rate, a flush at the end
// of the loop's turn, and the end of a connection without a word.
void takeLines(Client& client, const char* data, std::size_t length);
bool takeToken(Client& client, std::uint64_t time);
void markDirty(Client& client);
void dropClient(Client& client, const char* why);

// proxy.cpp
// Takes a PROXY protocol header (version 1) off the start of `bytes`: false
// while it is incomplete (all kept), true once it is taken, with the peer's
// address in `address` (empty for "UNKNOWN") and the rest left in `bytes`;
// `valid` false for anything else.
bool takeProxyHeader(std::string& bytes, sockaddr_storage& address, bool& valid);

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
// Used by remote.cpp: the second seat of a room taken by a joiner; a waiting
// player paired (it gets seat 1 of a new room); whether it may be; a player
// whose pairing elsewhere fell through waits again; a room of another
// instance that went kept here with its code and the player's seat; a room
// whose code another instance holds gets a new one.
void takeSeat(Room& room, Client& client);
void pairWithWaiter(Client& waiter, Client& other);
bool mayPair(Client& waiter);
void waitAgain(Client& client);
void adoptRoom(Client& client, const std::string& code, int seat, std::int64_t previousOwner);
void renameRoom(Room& room);
// watch.cpp: a room's audience
void watchRoom(Client& client, Room& room);                // from the lobby; "roomfull" for a full audience
void watchCode(Client& client, std::string_view code);     // WATCH
void stopWatching(Client& client);                         // LEAVE, or the connection ends; no LEFT line
void toWatchers(Room& room, std::string_view line);
void closeAudience(Room& room);                            // the room goes: every watcher hears LEFT
// Watchers of other instances count as well: each audience stand-in for all it stands for.
int audienceSize(const Room& room);
void startWatcher(Client& watcher, Room& room);  // WATCHING and the room as it stands, to one watcher
void announceAudience(Room& room);               // AUDIENCE to the seats and the watchers

// friends.cpp
// A player's presence as its friends see it: 0 off, 1 on, 2 play.
int presenceOf(const Client* client);
// At sign-in: the list read with it to the client, its presence to its online friends.
void welcomeFriends(Client& client, const std::vector<FriendEntry>& list);
void pushPresence(Client& client);  // to its online friends
void addFriend(Client& client, std::string_view name);
void removeFriend(Client& client, std::string_view name);
void inviteFriend(Client& client, std::string_view name);
void rejectInvitation(Client& client, std::string_view name);
void watchFriend(Client& client, std::string_view name);  // WATCHFRIEND: the room of a friend in a match here
// An event of another instance for friends here: invite, refused, reject, unfriend.
void friendEvent(Server& server, std::string_view kind, std::string_view rest);
// On a database worker: sends `line` to the friends in `list` signed in on
// other instances than `self`, one event per instance.
void lineToRemoteFriends(Storage& storage, std::int64_t self, const std::vector<FriendEntry>& list,
                         const std::string& line);

// remote.cpp: seats in rooms of other instances (several instances only)
// Which instance holds a room code, at which address (on a database worker).
struct RoomPlace {
    Found found = Found::Failed;
    std::int64_t instance = 0;
    std::string address;
};
RoomPlace findRoomPlace(Storage& storage, const std::string& code);
void joinElsewhere(Client& client, const std::string& code);  // a JOIN of a code no room here has
void seekRemoteWaiter(Client& client);  // the waiting player: paired elsewhere, or listed as waiting
void unlistWaiter(Server& server, std::uint64_t clientId);
void forwardToRoom(Client& client, const wire::ClientLine& line);  // READY or IN
void leaveRemoteRoom(Client& client, const char* reason);          // "left" or "gone"
void relayLine(Client& standIn, std::string_view line);           // sendLine of a stand-in
void listRoom(Room& room, std::int64_t replacing);
void unlistRoom(Server& server, const std::string& code);

// remote_watch.cpp: watchers here of rooms other instances hold (several instances only)
void watchElsewhere(Client& client, const std::string& code);  // a WATCH of a code no room here has
// WATCHFRIEND of a friend signed in on another instance, in a match there or elsewhere.
void watchFriendElsewhere(Client& client, std::int64_t instance, AccountId account);
void stopWatchingElsewhere(Client& client);  // LEAVE or the connection ends, also while asked
void forgetWatchAsk(Client& client);         // LEAVE while another instance is asked for a friend's room

}  // namespace server
