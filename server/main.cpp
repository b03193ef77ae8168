// stapix-server: the game server of Velbrin Stapix. Reads its command line,
// then either serves until SIGTERM or resets one account's password.

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/server.h"

namespace {

// Turns the command line into a server::Config and hands it to one of two ends: serving, or
// resetting one account's password. The loop in main takes the options in whatever order they come
// and checks each number or address as it is read. Rules that span several options wait until the
// loop is done, because only then is the whole set known. A rejected command line leaves through
// usageError with status 2, and libsodium is started before either end is reached.
const char* const USAGE =
    "usage: stapix-server [--bind ADDR] [--port N] [--db FILE|URI] [--tls-cert PEM --tls-key PEM]\n"
    "                     [--max-connections N] [--max-rooms N] [--max-per-address N]\n"
    "                     [--max-watchers N] [--identify-seconds S] [--accounts-per-address N]\n"
    "                     [--max-outbox BYTES] [--send-buffer BYTES] [--silence SECONDS]\n"
    "                     [--proxy-from ADDR]...\n"
    "                     [--node-bind ADDR:PORT --node-secret-file FILE [--node-address HOST:PORT]\n"
    "                      [--node-timeout-ms MS]]   (with a PostgreSQL --db)\n"
    "                     [--seed N]\n"
    "                     [--web-port N [--web-root DIR] [--web-origin ORIGIN]...]\n"
    "       stapix-server --db FILE|URI --reset-password ACCOUNT   (new password on standard input)\n"
    "\n"
    "  --bind ADDR            address to listen on (default: every IPv6 and IPv4 address)\n"
    "  --port N               TCP port, 0 picks a free one (default 7777)\n"
    "  --db FILE|URI          where accounts, friends and records are kept: an SQLite file,\n"
    "                         created when missing (default stapix-server.db), or a\n"
    "                         PostgreSQL database as a postgresql:// or postgres:// URI\n"
    "                         (libpq's form); either is brought up to date when made by\n"
    "                         an earlier version\n"
    "  --tls-cert PEM         certificate chain; with --tls-key the server speaks TLS 1.2 only\n"
    "  --tls-key PEM          private key of the certificate\n"
    "  --max-connections N    connections at once (default 10000); more are told \"serverfull\"\n"
    "  --max-rooms N          rooms at once (default 5000); more are told \"roomsfull\"\n"
    "  --max-watchers N       watchers of one room at once (default 32); more are told\n"
    "                         \"roomfull\"; 0 offers no watching\n"
    "  --max-per-address N    connections from one address, IPv6 counted per /64 (default 64,\n"
    "                         a LAN party behind one router); more are told \"serverfull\";\n"
    "                         one address holds at most N/2 open rooms\n"
    "  --identify-seconds S   a connection that has not signed in (as a guest or with an\n"
    "                         account) S seconds after it opened is ended with \"timeout\",\n"
    "                         pings or not (default 10)\n"
    "  --accounts-per-address N  new accounts one address may register in an hour\n"
    "                         (default 10, 0: none); more are told \"loginrate\"\n"
    "  --max-outbox BYTES     unsent bytes of one connection beyond what its socket holds; a\n"
    "                         player that does not read more is dropped (default 262144)\n"
    "  --send-buffer BYTES    socket send buffer of each connection (default: the system's\n"
    "                         own sizing); small values find slow readers sooner\n"
    "  --silence SECONDS      a connection that sends nothing this long is ended with\n"
    "                         \"timeout\" (default 30; the game pings every 5 seconds)\n"
    "  --proxy-from ADDR      connections from this address (a load balancer such as HAProxy\n"
    "                         with send-proxy) start with a PROXY protocol header (version 1)\n"
    "                         that names the player's address, which the limits then count;\n"
    "                         may be given several times\n"
    "  --seed N               every match deals its pieces and garbage holes from seed N\n"
    "                         (0 to 2147483647) instead of a fresh random one: repeatable\n"
    "                         matches for tests; never on a public server\n"
    "  --web-port N           the port for browsers, 0 picks a free one: the files of --web-root\n"
    "                         over HTTP and the game over a WebSocket at /ws, with every limit\n"
    "                         above; with --tls-cert and --tls-key HTTPS and WSS\n"
    "  --web-root DIR         the browser game's files (build/web/site of tools/web.sh)\n"
    "  --web-origin ORIGIN    a further page origin (\"https://spiel.example.org\") allowed to\n"
    "                         open the WebSocket besides the server's own; may be repeated\n"
    "\n"
    "Several instances sharing one PostgreSQL database (required with a PostgreSQL --db):\n"
    "  --node-bind ADDR:PORT  where this instance listens for the other instances' links\n"
    "                         (port 0 picks a free one)\n"
    "  --node-address HOST:PORT  how the other instances reach it (default: the bound address)\n"
    "  --node-secret-file FILE   the secret all instances share, at least 32 characters;\n"
    "                         refused when anyone but its owner may read the file\n"
    "  --node-timeout-ms MS   an instance without a heartbeat this long is taken for dead by\n"
    "                         the others, its rooms and sign-ins removed (default 5000)\n"
    "\n"
    "  --reset-password NAME  read a new password from standard input, set it for the account\n"
    "                         and end its stored sign-ins on every device\n"
    "  --help                 this text\n"
    "\n"
    "Prints \"listening on ADDR:PORT\" (and \"web on ADDR:PORT\") once it accepts connections;\n"
    "logs go to standard error.\n"
    "SIGTERM or SIGINT tells every player and closes cleanly.\n";

// The fixed limits, from the constants the server uses.
void printLimits(std::FILE* out) {
    using namespace server;
    // The ten %d and the ten arguments pair up by position alone, so moving a phrase means moving
    // its argument too. The time constants are cast because a variadic call converts nothing to
    // fit %d, and a wider integer there would be undefined behaviour. The divisions turn
    // milliseconds into minutes or seconds and seconds into days, rounding down: a window of 90000
    // ms would print as 1 minute.
    std::fprintf(out,
                 "\nFixed limits: %d failed sign-ins (a wrong password or resume token) per account and %d\n"
                 "per address in %d minutes, counted as soon as a sign-in is queued, then \"loginrate\";\n"
                 "%d sign-ins wait for a password hash in all (half of them and one of the two\n"
                 "workers for addresses with failures) and %d per address, more are told \"loginrate\"\n"
                 "at once; %d JOINs of rooms that do not exist per connection and %d per\n"
                 "address in %d seconds, then \"rate\" and the connection is closed; %d stored sign-ins\n"
                 "per account (one per device, the least recently used goes), each void after %d unused\n"
                 "days. A match that ends before GO changes no record.\n",
                 LOGIN_FAILURES_PER_ACCOUNT, LOGIN_FAILURES_PER_ADDRESS, static_cast<int>(LOGIN_WINDOW_MS / 60000),
                 MAX_WAITING_HASHES, MAX_HASHES_PER_ADDRESS, JOIN_FAILURES_PER_CONNECTION, JOIN_FAILURES_PER_ADDRESS,
                 static_cast<int>(JOIN_WINDOW_MS / 1000), MAX_TOKENS_PER_ACCOUNT,
                 static_cast<int>(TOKEN_IDLE_SECONDS / 86400));
}

// Accepts text only when the whole of it is one decimal number from lo to hi, both included. On
// failure value keeps what it held, so a caller may pass a Config field directly.
bool readCount(const char* text, int lo, int hi, int& value) {
    char* end = nullptr;
    // strtol leaves end at the first character it could not use: "77x" stops at the x and "abc" at
    // its start, so a nonzero *end means leftovers.
    const long number = std::strtol(text, &end, 10);
    // Empty text needs its own test, since there end points at the terminator and the result is 0,
    // which would pass as a valid 0. A number too large for long comes back clamped to the largest
    // long, so 99999999999999999999 for a port still fails against 65535.
    if (!*text || *end || number < lo || number > hi) return false;
    value = static_cast<int>(number);
    return true;
}

// Returns the exit status instead of exiting, so main can write "return usageError(...)" and its
// locals are destroyed normally.
int usageError(const std::string& message) {
    // The reason comes first and the full usage after it, on standard error, so standard output
    // stays free of it. Both texts go in as %s arguments, so a percent sign in an option the user
    // typed is printed and not read as a format.
    std::fprintf(stderr, "stapix-server: %s\n\n%s", message.c_str(), USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Starts with the defaults of Config, and each option overwrites its own field. A
    // single-valued option given twice keeps the last value, while --proxy-from and --web-origin
    // append.
    server::Config config;
    // Empty means not given for both. They stay outside Config because they steer main itself:
    // which end to run, and which file to read the secret from.
    std::string resetAccount, secretFile;
    for (int i = 1; i < argc; ++i) {
        // Copied into a std::string so that == below compares the characters and not two pointers.
        const std::string option = argv[i];
        // Tested before the value check because it is the one option without a value. It ends the
        // program at once, so options after it are not looked at, but a wrong option before it is
        // reported first.
        if (option == "--help" || option == "-h") {
            std::fputs(USAGE, stdout);
            printLimits(stdout);
            return 0;
        }
        // The name has not been compared with the known ones yet, so a last word such as "--port"
        // and a last word such as "--prot" get the same message.
        if (i + 1 >= argc) return usageError("unknown option or missing value: " + option);
        // Steps i past the value, so the loop's own ++i lands on the next option. A value is taken
        // whatever it looks like: "--bind --port" binds to the text "--port".
        const char* value = argv[++i];
        if (option == "--bind") {
            config.bind = value;
        } else if (option == "--port") {
            if (!readCount(value, 0, 65535, config.port)) return usageError("--port takes 0 to 65535");
        } else if (option == "--db") {
            config.db = value;
        } else if (option == "--tls-cert") {
            config.tlsCert = value;
        } else if (option == "--tls-key") {
            config.tlsKey = value;
        } else if (option == "--max-connections") {
            if (!readCount(value, 1, 1000000, config.maxConnections))
                return usageError("--max-connections takes 1 to 1000000");
        } else if (option == "--max-rooms") {
            if (!readCount(value, 1, 1000000, config.maxRooms)) return usageError("--max-rooms takes 1 to 1000000");
        } else if (option == "--max-watchers") {
            if (!readCount(value, 0, 100000, config.maxWatchers)) return usageError("--max-watchers takes 0 to 100000");
        } else if (option == "--max-outbox") {
            // readCount fills an int while the field is a std::size_t, so the number passes
            // through a local. The upper bound 1 << 30 still fits a 32-bit int.
            int bytes = 0;
            if (!readCount(value, 1024, 1 << 30, bytes)) return usageError("--max-outbox takes 1024 to 1073741824");
            config.maxOutbox = static_cast<std::size_t>(bytes);
        } else if (option == "--send-buffer") {
            if (!readCount(value, 1024, 1 << 26, config.sendBuffer))
                return usageError("--send-buffer takes 1024 to 67108864");
        } else if (option == "--silence") {
            int seconds = 0;
            if (!readCount(value, 1, 86400, seconds)) return usageError("--silence takes 1 to 86400");
            // Widened before the multiplication, so the product is computed in 64 bits: 86400
            // seconds become 86400000 ms.
            config.silenceMs = static_cast<std::uint64_t>(seconds) * 1000;
        } else if (option == "--seed") {
            int seed = 0;
            if (!readCount(value, 0, 2147483647, seed)) return usageError("--seed takes 0 to 2147483647");
            // A separate flag is needed because 0 is itself a valid seed, so the number alone
            // could not tell "--seed 0" from no seed.
            config.fixedSeed = true;
            config.seed = static_cast<std::uint32_t>(seed);
        } else if (option == "--max-per-address") {
            if (!readCount(value, 1, 1000000, config.maxPerAddress))
                return usageError("--max-per-address takes 1 to 1000000");
        } else if (option == "--identify-seconds") {
            int seconds = 0;
            if (!readCount(value, 1, 3600, seconds)) return usageError("--identify-seconds takes 1 to 3600");
            config.identifyMs = static_cast<std::uint64_t>(seconds) * 1000;
        } else if (option == "--accounts-per-address") {
            if (!readCount(value, 0, 1000000, config.accountsPerAddress))
                return usageError("--accounts-per-address takes 0 to 1000000");
        } else if (option == "--proxy-from") {
            // sockaddr_storage is large enough for either address family, so one buffer serves
            // both attempts.
            sockaddr_storage address{};
            // IPv6 is tried only after the IPv4 parse fails, and the error is given only when both
            // fail. These libuv calls parse numeric addresses and look up no names, so a host name
            // is refused. The port is 0 because only the address matters.
            if (uv_ip4_addr(value, 0, reinterpret_cast<sockaddr_in*>(&address)) != 0 &&
                uv_ip6_addr(value, 0, reinterpret_cast<sockaddr_in6*>(&address)) != 0)
                return usageError("--proxy-from takes an IP address");
            // Kept in the form addressKey produces, so whatever is compared with this list has to
            // go through the same function.
            config.proxyFrom.push_back(server::addressKey(reinterpret_cast<sockaddr*>(&address)));
        } else if (option == "--node-bind") {
            config.nodeBind = value;
        } else if (option == "--node-address") {
            config.nodeAddress = value;
        } else if (option == "--node-secret-file") {
            // Only the path is noted here. The file is read after the loop, once it is known
            // whether a password reset was asked for.
            secretFile = value;
        } else if (option == "--node-timeout-ms") {
            int ms = 0;
            if (!readCount(value, 200, 600000, ms)) return usageError("--node-timeout-ms takes 200 to 600000");
            // Already in milliseconds, so unlike --silence and --identify-seconds nothing is
            // multiplied.
            config.nodeTimeoutMs = static_cast<std::uint64_t>(ms);
        } else if (option == "--web-port") {
            if (!readCount(value, 0, 65535, config.webPort)) return usageError("--web-port takes 0 to 65535");
        } else if (option == "--web-root") {
            config.webRoot = value;
        } else if (option == "--web-origin") {
            const std::string origin = value;
            // rfind with position 0 can match only at the very start, which makes it a prefix
            // test. It also guarantees that origin is not empty, which the back() below relies on.
            if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0)
                return usageError("--web-origin takes an origin such as https://spiel.example.org");
            // Browsers send an origin without a trailing slash, so one typed at the end is cut
            // off. Only a single slash is removed.
            config.webOrigins.push_back(origin.back() == '/' ? origin.substr(0, origin.size() - 1) : origin);
        } else if (option == "--reset-password") {
            resetAccount = value;
        } else {
            return usageError("unknown option: " + option);
        }
    }
    // The two sides differ exactly when one of the pair was given without the other. Both or
    // neither passes.
    if (config.tlsCert.empty() != config.tlsKey.empty())
        return usageError("--tls-cert and --tls-key go together");
    // Decided after the loop so that --db may stand before or after the --node-* options. Without
    // --db this looks at the default of Config.
    const bool postgres = server::isPostgresUri(config.db);
    const bool nodeOptions = !config.nodeBind.empty() || !config.nodeAddress.empty() || !secretFile.empty();
    // A password reset is exempt: it goes to the database and returns without calling serve, so it
    // needs no link to other instances.
    if (resetAccount.empty() && postgres && (config.nodeBind.empty() || secretFile.empty()))
        return usageError("with a PostgreSQL --db, --node-bind and --node-secret-file are required");
    if (!postgres && nodeOptions) return usageError("--node-* options need a PostgreSQL --db");
    // Skipped for a password reset, so a secret file that cannot be read does not stop one. On
    // failure the text readNodeSecret puts in error becomes the usage message.
    if (!secretFile.empty() && resetAccount.empty()) {
        std::string error;
        if (!server::readNodeSecret(secretFile, config.nodeSecret, error)) return usageError(error);
    }
    // A negative webPort stands for no web port: --web-port accepts only 0 and up, and 0 is a real
    // choice that asks for a free port.
    if ((!config.webRoot.empty() || !config.webOrigins.empty()) && config.webPort < 0)
        return usageError("--web-root and --web-origin need --web-port");
    // libsodium has to be initialised before its other functions are used. sodium_init returns 1
    // when it was already done, so only a negative result is a failure. Status 1 sets this apart
    // from the 2 of a wrong command line.
    if (sodium_init() < 0) {
        std::fputs("stapix-server: libsodium cannot start\n", stderr);
        return 1;
    }
    // Returns here, so a reset never goes on to serve, and the result of resetPassword becomes the
    // exit status. The other options have been parsed and checked by now, so a bad one stops a
    // reset as well.
    if (!resetAccount.empty()) return server::resetPassword(config.db, resetAccount);
    // Runs only on the serving path and has to stay ahead of serve, whose result is the exit
    // status of the program.
    server::prepareProcess();
    return server::serve(config);
}
