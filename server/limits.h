// Every limit of the game server in one place, with the reason for its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace server {

constexpr int SERVER_NUMBER = 1;            // sent in WELCOME; one instance per database
constexpr int DEFAULT_PORT = 7777;
constexpr int DEFAULT_MAX_CONNECTIONS = 10000;
constexpr int DEFAULT_MAX_ROOMS = 5000;
// Connections from one address (IPv4) or one /64 (IPv6, the size of one
// home or office network): a LAN party of 64 behind one router still fits.
constexpr int DEFAULT_MAX_PER_ADDRESS = 64;
// Rooms one address may hold open: one per pair of its connections, since a
// room seats two (32 by default), so one machine cannot fill --max-rooms.
constexpr int CONNECTIONS_PER_ROOM = 2;

// Connections
constexpr std::size_t MAX_LINE = 2048;          // unterminated input, the client's own limit too
constexpr std::size_t MAX_OUTBOX = 256 * 1024;  // unsent bytes before a slow reader is dropped
constexpr int LINES_PER_SECOND = 40;            // sustained; auto-repeat sends about 17 a second
constexpr int LINE_BURST = 80;                  // lines allowed at once before the rate applies
constexpr std::uint64_t SILENCE_MS = 30000;     // default; the client pings every 5 s
constexpr std::uint64_t CLOSE_GRACE_MS = 5000;  // a closing peer that takes nothing is cut off
constexpr int LISTEN_BACKLOG = 511;             // connections the kernel holds before accept
constexpr int EXTRA_REFUSALS = 64;              // connections beyond the limit told "serverfull"
constexpr std::uint64_t SWEEP_MS = 1000;        // silence, identification, closing and window checks
constexpr std::uint64_t SHUTDOWN_GRACE_MS = 2000;
// Time from the connection to ME (guest or account): the game identifies
// right after WELCOME, so 10 s leave room for a slow TLS handshake and a
// queued password hash, and a connection that only pings is gone soon.
constexpr std::uint64_t IDENTIFY_MS = 10000;

// Matches: the countdown, the drop interval and the garbage table are the
// game's rules (game/match.h).

// Rooms
constexpr int ROOM_CODE_LENGTH = 5;  // of proto::ROOM_CODE_ALPHABET
// A JOIN of a code that does not exist is a guess: 32^5 codes against at
// most a few thousand open rooms. A player mistypes a code a few times; a
// guesser needs hundreds of thousands of tries, so 5 a minute per connection
// and 20 a minute per address (a LAN party joining friends) stop guessing.
constexpr int JOIN_FAILURES_PER_CONNECTION = 5;  // within JOIN_WINDOW_MS, then "rate" and closed
constexpr int JOIN_FAILURES_PER_ADDRESS = 20;
constexpr std::uint64_t JOIN_WINDOW_MS = 60 * 1000;
// Watchers of one room: every line of the match is copied to each of them,
// so the audience is bounded per room; a WATCH of a code that does not exist
// counts as a failed JOIN. The connection limits hold for watchers as well.
constexpr int DEFAULT_MAX_WATCHERS = 32;
// Watchers written per loop turn at most (loop.cpp); the rest wait for the
// next turn, after the players' lines that came meanwhile.
constexpr std::size_t AUDIENCE_WRITES_PER_TURN = 16;

// The database
// Connections (each on its own worker thread) of one server. SQLite writes
// one at a time anyway; PostgreSQL answers a few at once, and one server per
// core with two each stays far below its default of 100 connections.
constexpr int SQLITE_CONNECTIONS = 1;
constexpr int POSTGRES_CONNECTIONS = 2;
// Requests waiting for the database in all; beyond, a request is answered
// with "internal" at once instead of queueing without end while it is slow.
constexpr int MAX_DATABASE_JOBS = 4096;

// Several instances sharing one PostgreSQL database
// An instance without a heartbeat this long is dead for the others (default
// of --node-timeout-ms): a few seconds, so that its players' opponents and
// friends hear of it soon, and far beyond a busy loop's pause. Heartbeats
// come five times in that time, so one late one is no death.
constexpr std::uint64_t NODE_TIMEOUT_MS = 5000;
constexpr int HEARTBEATS_PER_TIMEOUT = 5;
// The shared secret: at least 32 characters (openssl rand -base64 32 makes 44).
constexpr std::size_t MIN_NODE_SECRET = 32;
// A link between instances that has not authenticated itself by then is cut.
constexpr std::uint64_t LINK_HANDSHAKE_MS = 5000;
constexpr std::size_t MAX_LINK_FRAME = 1 << 20;     // plain bytes in one frame between instances
// Messages for another instance wait this long for others to share a frame.
constexpr std::uint64_t LINK_FLUSH_MS = 1;
constexpr std::size_t MAX_LINK_OUTBOX = 64 << 20;   // unsent bytes to an instance before the link is cut
// A WATCH or WATCHFRIEND asked of another instance that has not answered by
// then (an instance of an earlier build, which does not watch over links) is
// answered "noroom".
constexpr std::uint64_t WATCH_ANSWER_MS = 5000;
// The PROXY protocol header (version 1) of a load balancer: at most 107 bytes.
constexpr std::size_t MAX_PROXY_HEADER = 107;

// Accounts
constexpr int MAX_FRIENDS = 100;                     // friends and open requests together
constexpr int MAX_PARALLEL_HASHES = 2;               // Argon2id runs, 64 MiB each
// Sign-ins waiting for a hash. One Argon2id run takes about 0.1 s on an idle
// core, so a full queue drains in about a second; beyond it the answer is
// "loginrate" at once instead of a wait past the game's 12 s connect limit.
constexpr int MAX_WAITING_HASHES = 16;
// Addresses with a failed sign-in in the current window, or one waiting for
// its hash, share half of the queue; the other half, served first, stays for
// addresses without failures, so a flood of wrong passwords cannot keep a
// real player out of the queue or behind it.
constexpr int MAX_WAITING_HASHES_SUSPECT = MAX_WAITING_HASHES / 2;
// ... and one worker less: a real player's sign-in waits for its own hash,
// not for a flood's, and a flood gets half the hashing it would.
constexpr int MAX_PARALLEL_SUSPECT_HASHES = MAX_PARALLEL_HASHES - 1;
// Sign-ins of one address in the queue or being hashed: more than players at
// one router type their password in the same second.
constexpr int MAX_HASHES_PER_ADDRESS = 4;
constexpr int TOKEN_BYTES = 24;                      // 192 random bits, 32 characters
constexpr std::int64_t TOKEN_IDLE_SECONDS = 30LL * 24 * 3600;  // an unused device signs in again
// Resume tokens of one account, one per device; the least recently used goes
// beyond that. Ten covers a player's computers without keeping stale ones.
constexpr int MAX_TOKENS_PER_ACCOUNT = 10;
// Failed sign-ins (a wrong password or resume token), reserved when a LOGIN
// is queued and given back when it succeeds, so parallel guesses count too.
// Five mistypes per account; twenty per address for the players behind one
// router. A locked account waits for the window, the stored token too.
constexpr int LOGIN_FAILURES_PER_ACCOUNT = 5;        // within LOGIN_WINDOW_MS
constexpr int LOGIN_FAILURES_PER_ADDRESS = 20;
constexpr std::uint64_t LOGIN_WINDOW_MS = 15 * 60 * 1000;
// New accounts per address and REGISTRATION_WINDOW_MS (default of
// --accounts-per-address): a family or a class signs up in an hour; a script
// filling the database with names does not.
constexpr int DEFAULT_ACCOUNTS_PER_ADDRESS = 10;
constexpr std::uint64_t REGISTRATION_WINDOW_MS = 60 * 60 * 1000;

}  // namespace server
