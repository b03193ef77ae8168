// One instance of several that share one PostgreSQL database. What is kept
// (accounts, friends, records) is there for all; what lives (rooms, matches,
// connections) belongs to one instance. The instances meet in three ways:
//   - the database's tables instances, rooms, online and quick_waiting
//     (storage.h, Cluster): who is alive, who holds which room code, who is
//     signed in where, who waits for a random opponent;
//   - PostgreSQL's LISTEN/NOTIFY for events to one instance or all (events.cpp):
//     presence and friend lines, invitations, "elsewhere", dead instances;
//   - a link (link.cpp) from a player's instance to the instance that holds
//     its room, which carries the player's lines there and the room's lines
//     back (remote.cpp). One match core drives each match, on the instance
//     that holds the room.
// Each instance writes a heartbeat into its row; one that misses them for
// --node-timeout-ms is removed by the others with everything it held.
#pragma once

#include <sodium.h>
#include <uv.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/database.h"

namespace server {

struct Server;
struct Client;
struct Room;

using NodeKey = std::array<unsigned char, crypto_auth_KEYBYTES>;
using Nonce = std::array<unsigned char, 32>;

// A TCP connection to another instance, authenticated by a challenge and
// response on the shared secret, then encrypted and authenticated frame by
// frame (link.cpp).
struct Link {
    enum class State { Connecting, AwaitHello, AwaitWelcome, AwaitAuth, AwaitHeader, Ready, Closed };

    Server* server = nullptr;
    uv_tcp_t handle{};
    bool outgoing = false;     // this instance connected (to a room's instance)
    std::int64_t peer = 0;     // the other instance; known after the greeting when incoming
    std::string address;       // where it was reached (outgoing)
    State state = State::Connecting;
    std::uint64_t openedAt = 0;
    std::string inbox;         // received bytes not yet a whole frame
    std::string outbox;        // messages for the next frame
    bool dirty = false;        // listed in Node::dirtyLinks
    Nonce ownNonce{}, peerNonce{};
    crypto_secretstream_xchacha20poly1305_state sending{}, receiving{};
    // The owner's side: the other instance's players seated here, by ticket.
    std::unordered_map<std::uint64_t, Client*> standIns;
    bool heard = false;        // a message of the other side came
    bool peerWatches = false;  // ... and it said it carries watchers ("speaks watch")
};

// The watchers of one room of another instance on this one: one stream over
// the link, whatever their number (remote_watch.cpp).
struct WatchStream {
    Link* link = nullptr;
    std::uint64_t id = 0;   // names the stream on the link
    std::string code;
    Room* mirror = nullptr;  // its watchers, as a room's watchers are
    int asked = 0;           // watchers whose WATCH waits for the answer
    bool ended = false;      // the room went (LEFT)
};

// A question to another instance for one watcher: its WATCH, or the room of a
// friend signed in there.
struct WatchAsk {
    Link* link = nullptr;
    std::uint64_t since = 0;  // loop time it was asked
};

// The events for this instance: its own channel and the channel of all, on a
// connection of their own on a thread of their own (made again when lost);
// each payload is handed to the loop.
class EventListener {
public:
    EventListener() = default;
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;
    ~EventListener();

    void start(uv_loop_t* loop, std::string uri, std::vector<std::string> channels,
               std::function<void(const std::string&)> onEvent);
    void stop();  // on the loop, before it ends

private:
    void run();
    void deliver();

    std::string uri;
    std::vector<std::string> channels;
    std::function<void(const std::string&)> onEvent;
    std::thread thread;
    int wakeFd = -1;  // an eventfd that ends the thread's wait
    std::atomic<bool> stopping{false};
    uv_async_t ready{};
    std::mutex mutex;
    std::deque<std::string> events;
    bool started = false;
};

struct Node {
    std::int64_t id = 0;
    std::string address;           // HOST:PORT the others reach this instance at
    NodeKey key{};                 // derived from the shared secret
    uv_tcp_t listener{};
    Database housekeeping;         // heartbeats and the reaper, on a connection of their own
    uv_timer_t heartbeatTimer{};
    bool heartbeatWaiting = false;
    bool reaping = false;
    std::uint64_t healthySince = 0;  // loop time since which every heartbeat went through; 0: failing
    EventListener events;
    std::unordered_map<std::int64_t, Link*> outgoing;  // by the other instance
    std::vector<Link*> links;                          // all, incoming and outgoing
    std::vector<Link*> dirtyLinks;
    uv_timer_t flushTimer{};  // sends the dirty links (LINK_FLUSH_MS)
    std::unordered_map<std::uint64_t, WatchStream*> watchStreams;  // by id
    std::unordered_map<std::uint64_t, WatchAsk> watchAsks;         // by the asking watcher's id
    bool stopping = false;
};

// node.cpp
// This instance's id in the shared database; 0 when it runs alone.
std::int64_t ownInstanceId(const Server& server);
// Before the server accepts players: listens for links, registers this
// instance, starts the heartbeats and the events. False with `error`.
bool startNode(Server& server, std::string& error);
void stopNode(Server& server);    // at the shutdown signal, after the players were told
void finishNode(Server& server);  // after the loop: leaves the table, ends the threads
// Sends an event to one instance (0: to all) through the database.
void notifyInstance(Server& server, std::int64_t instance, const std::string& payload);
// Sends a server line to an account signed in on another instance.
void lineToInstance(Server& server, std::int64_t instance, std::int64_t account, const std::string& line);

// link.cpp
bool listenForLinks(Server& server, std::string& shown);
// The link to the instance that holds a room: the open one, or a new one
// (messages wait until it is authenticated); null when it cannot be opened.
Link* linkTo(Server& server, std::int64_t instance, const std::string& address);
void sendOnLink(Link& link, std::string_view message);  // one message, without its line end
void sendOnLink(Link& link, std::string_view kind, std::uint64_t ticket, std::string_view rest);  // KIND TICKET REST
void flushLinks(Server& server);
void closeLink(Link& link, const char* why);  // what went over it ends as on a dropped connection
void closeLinksOf(Server& server, std::int64_t instance);
void checkLinkHandshakes(Server& server);  // once a second: slow ones are cut

// remote.cpp
void handleLinkMessage(Link& link, std::string_view message);
void linkLost(Link& link);
void dropAudienceStandIn(Client& standIn);  // a watching instance's stand-in, out of its room

// remote_watch.cpp
// The first message on a ready link: what this build carries besides seats.
void announceFeatures(Link& link);
// A message about watching (either side); false when `kind` is none.
bool handleWatchMessage(Link& link, std::string_view kind, std::string_view rest);
void watchLinkLost(Link& link);             // its watchers here hear LEFT
void expireWatchAsks(Server& server);       // once a second: unanswered questions are "noroom"

}  // namespace server
