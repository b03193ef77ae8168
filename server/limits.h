// Every limit of the game server in one place, with the reason for its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace server {

constexpr int SERVER_NUMBER = 1;            // sent in WELCOME; one instance per database
constexpr int DEFAULT_PORT = 7777;
constexpr int DEFAULT_MAX_CONNECTIONS = 10000;
constexpr int DEFAULT_MAX_ROOMS = 5000;

// Connections
constexpr std::size_t MAX_LINE = 2048;          // unterminated input, the client's own limit too
constexpr std::size_t MAX_OUTBOX = 256 * 1024;  // unsent bytes before a slow reader is dropped
constexpr int LINES_PER_SECOND = 40;            // sustained; auto-repeat sends about 17 a second
constexpr int LINE_BURST = 80;                  // lines allowed at once before the rate applies
constexpr std::uint64_t SILENCE_MS = 30000;     // default; the client pings every 5 s
constexpr std::uint64_t CLOSE_GRACE_MS = 5000;  // a closing peer that takes nothing is cut off
constexpr int LISTEN_BACKLOG = 511;             // connections the kernel holds before accept
constexpr int EXTRA_REFUSALS = 64;              // connections beyond the limit told "serverfull"
constexpr std::uint64_t SWEEP_MS = 1000;        // silence, closing and login-window checks
constexpr std::uint64_t SHUTDOWN_GRACE_MS = 2000;

// Matches: the countdown, the drop interval and the garbage table are the
// game's rules (game/match.h).

// Rooms
constexpr int ROOM_CODE_LENGTH = 5;  // of proto::ROOM_CODE_ALPHABET

// Accounts
constexpr int MAX_FRIENDS = 100;                     // friends and open requests together
constexpr int MAX_PARALLEL_HASHES = 2;               // Argon2id runs, 64 MiB each
constexpr int TOKEN_BYTES = 24;                      // 192 random bits, 32 characters
constexpr std::int64_t TOKEN_IDLE_SECONDS = 30LL * 24 * 3600;
constexpr int LOGIN_FAILURES_PER_ACCOUNT = 5;        // within LOGIN_WINDOW_MS
constexpr int LOGIN_FAILURES_PER_ADDRESS = 20;
constexpr std::uint64_t LOGIN_WINDOW_MS = 15 * 60 * 1000;

}  // namespace server
