// Load benchmark of the game server: starts the real binary on 127.0.0.1 with
// a fresh database, connects bot players (one epoll loop, no threads) that
// pair up with QUICK and send IN lines at a steady pace, ask for a rematch
// when a match ends, and measures:
//   - concurrent matches running,
//   - the time from an IN line leaving the bot to the S line of its seat that
//     carries its sequence number (p50, p99, max),
//   - the same for PING to PONG, the road without any match work,
//   - the server's CPU share (user + system) and resident memory per connection.
// Loopback only. The bots share the machine with the server, so the figures
// include their own delays; --server-cpu and --bot-cpu pin both to separate
// cores. --tls-connections N instead opens N idle TLS connections (test CA)
// and reports the server's memory per TLS connection. --flood N instead runs
// N connections sending wrong passwords from --flood-addresses A loopback
// addresses (default 20) and reports how long a real player's sign-in takes
// meanwhile, and the server's CPU and memory (signin_flood.cpp).
// --postgres runs the instances on a private PostgreSQL; --instances 2 starts
// two on one database, and the bots pair by room code, one opening the room
// on the first instance and the other joining from the second, so every
// match runs across instances (--instances 1: the same pairing on one). The
// latency is told for the seat on the room's instance (seat 1) and the other
// seat. --signins N instead has N bots resume stored sign-ins through
// PostgreSQL as fast as they can (postgres_bench.cpp). --watchers N adds N
// guests to each match's room that WATCH it and only read (and ping), on a
// thread of their own below the player bots (audience.cpp): the players'
// latency with an audience, and the server's CPU for it.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/server/audience.h"
#include "bench/server/bench_process.h"
#include "bench/server/postgres_bench.h"
#include "bench/server/signin_flood.h"
#include "net/tls.h"
#include "tests/kit/certificates.h"
#include "tests/kit/temp_folder.h"

namespace {

using namespace serverbench;

struct Options {
    int matches = 2000;
    int seconds = 20;
    double inputsPerSecond = 5;
    int serverCpu = -1;  // pin the server to this core (-1: the scheduler decides)
    int botCpu = -1;     // pin the bots to this core
    int tlsConnections = 0;  // > 0: the TLS memory run instead of matches
    FloodOptions flood{0};   // connections > 0: the sign-in flood run instead of matches
    bool postgres = false;   // instances on a private PostgreSQL, bots paired by room code
    int instances = 1;
    int signIns = 0;         // > 0: the sign-in run instead of matches
    int watchers = 0;        // per match: guests that WATCH its room and only read
};

// Pairing by code: the joiner's JOIN waits this long after the room opened,
// as the code reaches the other instances a moment after its player.
constexpr double JOIN_DELAY_MS = 300;
constexpr std::uint32_t JOIN_DUE = 0xFFFFFFFF;  // a Due that is a JOIN

struct Bot {
    int fd = -1;
    std::string in, out;
    int slot = 0;
    bool playing = false;
    std::uint32_t seq = 0;
    std::uint32_t match = 0;  // counts GO lines: inputs planned for an earlier match are dropped
    std::deque<std::pair<std::uint32_t, double>> pending;  // IN lines sent, waiting for their S
    double pingSentAt = -1;  // a PING on its way
    bool host = false;       // pairing by code: opens the room; its partner is the next bot
    bool joiner = false;     // ... or joins the room of the bot before it
    bool joined = false;     // the host saw its partner in the room
    std::string code;        // the partner's room, to join
};

// The bots' timetable: the next IN line or PING of each bot, earliest first,
// so a loop turn touches only the bots that are due.
struct Due {
    double at;  // ms since the start
    std::uint32_t bot;
    std::uint32_t match;  // 0: a PING
    bool operator>(const Due& other) const { return at > other.at; }
};
using Timetable = std::priority_queue<Due, std::vector<Due>, std::greater<Due>>;

//------------------------------------------------------------------------------
// Bots
//------------------------------------------------------------------------------

void flushBot(Bot& bot) {
    while (!bot.out.empty()) {
        const ssize_t n = send(bot.fd, bot.out.data(), bot.out.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bot.out.erase(0, static_cast<std::size_t>(n));
    }
}

struct Figures {
    std::vector<double> latencies;
    std::vector<double> latencyOfSeat[2];  // seat 1: on the room's instance
    std::vector<double> pings;  // PING to PONG: the same road without match work
    bool measuring = false;
    long lines = 0;
    int playing = 0;  // bots between GO and END
    Audience* audience = nullptr;  // the watchers of every new room (--watchers)
};

const char* const ACTIONS[] = {"0", "1", "5", "0", "1", "4", "2"};  // moves, turns, a soft drop now and then

void handleLine(Bot& bot, std::uint32_t index, const char* line, std::size_t length, double now, Figures& figures,
                Timetable& timetable) {
    ++figures.lines;
    if (length > 2 && line[0] == 'S' && line[1] == ' ') {
        if (line[2] - '0' != bot.slot) return;
        const std::uint32_t seq = static_cast<std::uint32_t>(std::strtoul(line + 4, nullptr, 10));
        while (!bot.pending.empty() && bot.pending.front().first <= seq) {
            if (figures.measuring && bot.pending.front().first == seq) {
                figures.latencies.push_back(now - bot.pending.front().second);
                figures.latencyOfSeat[bot.slot == 1 ? 0 : 1].push_back(now - bot.pending.front().second);
            }
            bot.pending.pop_front();
        }
        return;
    }
    const std::string text(line, length);
    if (text.rfind("PONG ", 0) == 0) {
        if (figures.measuring && bot.pingSentAt >= 0) figures.pings.push_back(now - bot.pingSentAt);
        bot.pingSentAt = -1;
    } else if (text.rfind("ROOM ", 0) == 0) {
        bot.slot = text.back() - '0';
        if (bot.slot == 1 && figures.audience->total > 0) addRoom(*figures.audience, text.substr(5, 5));
        if (bot.host && bot.code.empty()) {  // the code, passed on to the partner
            bot.code = text.substr(5, 5);
            timetable.push({now + JOIN_DELAY_MS, index + 1, JOIN_DUE});
        }
        if (bot.joiner) bot.out += "READY 1\n";
    } else if (bot.host && !bot.joined && text.rfind("PLAYER 2 ", 0) == 0) {
        bot.joined = true;
        bot.out += "READY 1\n";
    } else if (text == "GO") {
        bot.playing = true;
        ++figures.playing;
        bot.seq = 0;
        bot.pending.clear();
        timetable.push({now + std::rand() % 200, index, ++bot.match});
    } else if (text.rfind("END ", 0) == 0) {
        if (bot.playing) --figures.playing;
        bot.playing = false;
        bot.out += "READY 1\n";  // a rematch keeps the match count up
    } else if (text.rfind("ERROR", 0) == 0) {
        std::fprintf(stderr, "bot got %s\n", text.c_str());
    }
}

bool readOptions(int argc, char** argv, Options& options) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--matches") options.matches = std::atoi(argv[i + 1]);
        else if (name == "--seconds") options.seconds = std::atoi(argv[i + 1]);
        else if (name == "--inputs-per-second") options.inputsPerSecond = std::atof(argv[i + 1]);
        else if (name == "--server-cpu") options.serverCpu = std::atoi(argv[i + 1]);
        else if (name == "--bot-cpu") options.botCpu = std::atoi(argv[i + 1]);
        else if (name == "--tls-connections") options.tlsConnections = std::atoi(argv[i + 1]);
        else if (name == "--flood") options.flood.connections = std::atoi(argv[i + 1]);
        else if (name == "--flood-addresses") options.flood.addresses = std::atoi(argv[i + 1]);
        else if (name == "--server") serverBinary = argv[i + 1];
        else if (name == "--postgres") options.postgres = std::string(argv[i + 1]) == "1";
        else if (name == "--instances") options.instances = std::atoi(argv[i + 1]);
        else if (name == "--signins") options.signIns = std::atoi(argv[i + 1]);
        else if (name == "--watchers") options.watchers = std::atoi(argv[i + 1]);
        else return false;
    }
    return options.matches > 0 && options.seconds > 0 && options.inputsPerSecond > 0 && options.instances >= 1 &&
           (options.postgres || options.instances == 1);
}

// Idle TLS connections after HELLO and GUEST: the server's memory for each.
int tlsMemoryRun(const Options& options, const std::string& db) {
    const testcerts::Certificates& certs = testcerts::certificates();
    if (!certs.ok) {
        std::fprintf(stderr, "no test certificates: %s\n", certs.error.c_str());
        return 1;
    }
    int port = 0;
    const pid_t server = startServer(
        db, {"--max-per-address", "100000", "--tls-cert", certs.localhost.certFile, "--tls-key", certs.localhost.keyFile}, options.serverCpu, port);
    if (server <= 0 || port <= 0) return 1;
    const long idleKiB = residentKiB(server);
    net::TrustOptions trust;
    trust.systemRoots = false;
    trust.extraRoots = certs.caPem;
    std::vector<std::unique_ptr<net::TlsSession>> sessions;
    std::vector<int> sockets;
    std::string error;
    for (int i = 0; i < options.tlsConnections; ++i) {
        const int fd = connectLoopback(port);
        pollfd wait{fd, POLLOUT, 0};
        poll(&wait, 1, 5000);
        auto session = net::TlsSession::handshake(fd, "localhost", trust, 5000, error);
        if (!session) {
            std::fprintf(stderr, "TLS connection %d: %s\n", i, error.c_str());
            close(fd);
            break;
        }
        const std::string hello = "HELLO 2\nGUEST tls" + std::to_string(i) + "\n";
        session->write(hello.data(), hello.size());
        sessions.push_back(std::move(session));
        sockets.push_back(fd);
    }
    // The server has read every greeting once the last connection has its ME line.
    char buffer[4096];
    std::string last;
    const auto start = Clock::now();
    while (!sessions.empty() && last.find("ME ") == std::string::npos && msSince(start) < 10000) {
        const long long n = sessions.back()->read(buffer, sizeof buffer);
        if (n > 0) last.append(buffer, static_cast<std::size_t>(n));
        else poll(nullptr, 0, 1);
    }
    const long busyKiB = residentKiB(server);
    std::printf("server memory: %ld KiB idle, %ld KiB with %zu TLS connections: %.1f KiB per TLS connection\n",
                idleKiB, busyKiB, sessions.size(),
                static_cast<double>(busyKiB - idleKiB) / static_cast<double>(std::max<std::size_t>(1, sessions.size())));
    sessions.clear();
    for (int fd : sockets) close(fd);
    stopServer(server);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: server_bench [--matches N] [--seconds S] [--inputs-per-second R]\n"
                     "                    [--server-cpu C] [--bot-cpu C] [--tls-connections N] [--server PATH]\n"
                     "                    [--flood N [--flood-addresses A]]\n"
                     "                    [--postgres 1 [--instances N] [--signins N]] [--watchers N]\n");
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);
    pinTo(0, options.botCpu);

    const kit::TempFolder temp("stapix-server-bench", "/tmp");  // short Unix socket paths for PostgreSQL
    if (temp.path.empty()) return 1;
    const std::string folder = temp.path.string();
    const std::string db = temp.file("bench.db");
    if (options.tlsConnections > 0) return tlsMemoryRun(options, db);
    if (options.flood.connections > 0) {
        options.flood.seconds = options.seconds;
        options.flood.serverCpu = options.serverCpu;
        return signInFloodRun(options.flood, db);
    }
    if (options.signIns > 0) {
        if (!options.postgres) return std::fprintf(stderr, "--signins needs --postgres 1\n"), 2;
        return signInRun({options.signIns, options.seconds, options.instances, options.serverCpu}, folder);
    }
    // Every bot comes from 127.0.0.1, and 4,000 connect at once, faster than the
    // kernel's accept queue takes them: a greeting held back by that may come
    // seconds after the accept. The run measures matches, not the limits.
    const std::vector<std::string> limits = {"--max-per-address", "100000", "--identify-seconds", "120"};
    Instances instances;
    if (options.postgres) {
        if (!startInstances(instances, options.instances, limits, options.serverCpu, folder)) {
            stopInstances(instances);
            return 1;
        }
    } else {
        int port = 0;
        const pid_t server = startServer(db, limits, options.serverCpu, port);
        if (server <= 0 || port <= 0) {
            std::fprintf(stderr, "the server did not start\n");
            return 1;
        }
        instances.pids.push_back(server);
        instances.ports.push_back(port);
    }
    auto memoryKiB = [&] {
        long total = 0;
        for (pid_t pid : instances.pids) total += residentKiB(pid);
        return total;
    };
    const long idleKiB = memoryKiB();
    const int botCount = options.matches * 2;
    const int watcherCount = options.matches * options.watchers;
    const double interval = 1000.0 / options.inputsPerSecond;
    std::printf("server_bench: %d matches, %d bots, %.1f inputs a second each, %d s measured, load %.2f\n",
                options.matches, botCount, options.inputsPerSecond, options.seconds, loadAverage());
    if (options.postgres)
        std::printf("%d instance(s) on PostgreSQL, bots paired by room code%s\n", options.instances,
                    options.instances > 1 ? ": every match across two instances" : "");
    if (options.serverCpu >= 0 || options.botCpu >= 0)
        std::printf("server on core %d, bots on core %d\n", options.serverCpu, options.botCpu);
    if (watcherCount > 0)
        std::printf("%d watchers of each match: %d more connections\n", options.watchers, watcherCount);

    const int poller = epoll_create1(0);
    std::vector<Bot> bots(static_cast<std::size_t>(botCount));  // never grows: bots hold references
    Timetable timetable;
    const auto start = Clock::now();
    Audience audience;
    audience.port = instances.ports.front();
    audience.perRoom = options.watchers;
    audience.total = watcherCount;
    startAudience(audience);
    Figures figures;
    figures.audience = &audience;
    int connected = 0;
    double measureFrom = -1, measureUntil = -1;
    double cpuAtStart = 0, botCpuAtStart = 0, audienceCpuAtStart = 0;
    long busyKiB = 0;
    std::vector<epoll_event> events(1024);
    char buffer[65536];
    for (;;) {
        double now = msSince(start);
        // Connect in batches, so the listen queue never overflows.
        for (int i = 0; i < 200 && connected < botCount; ++i, ++connected) {
            Bot& bot = bots[static_cast<std::size_t>(connected)];
            bot.host = options.postgres && connected % 2 == 0;
            bot.joiner = options.postgres && !bot.host;
            bot.fd = connectLoopback(bot.joiner ? instances.ports.back() : instances.ports.front());
            bot.out = "HELLO 2\nGUEST bot" + std::to_string(connected) + "\n" +
                      (bot.host ? "CREATE\n" : bot.joiner ? "" : "QUICK\n");
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<std::uint32_t>(connected);
            epoll_ctl(poller, EPOLL_CTL_ADD, bot.fd, &event);
            timetable.push({now + std::rand() % 1000, static_cast<std::uint32_t>(connected), 0});
            flushBot(bot);
        }
        while (!timetable.empty() && timetable.top().at <= now) {
            const Due due = timetable.top();
            timetable.pop();
            Bot& bot = bots[due.bot];
            if (due.match == JOIN_DUE) {
                bot.out += "JOIN " + bots[due.bot - 1].code + "\n";
            } else if (due.match == 0) {
                if (bot.pingSentAt < 0) {
                    bot.out += "PING 1\n";
                    bot.pingSentAt = msSince(start);
                }
                timetable.push({due.at + 1000, due.bot, 0});
            } else if (bot.playing && due.match == bot.match) {
                ++bot.seq;
                bot.out += "IN " + std::to_string(bot.seq) + " " + ACTIONS[bot.seq % 7] + "\n";
                bot.pending.emplace_back(bot.seq, msSince(start));
                timetable.push({std::max(due.at + interval, now), due.bot, due.match});
            }
            flushBot(bot);
            now = msSince(start);
        }
        const int playing = figures.playing;
        const bool audienceIn = audience.watching >= watcherCount;
        if (measureFrom < 0 && connected == botCount && playing >= botCount * 9 / 10 && audienceIn) {
            measureFrom = now + 2000;  // let the first lines settle
            measureUntil = measureFrom + options.seconds * 1000.0;
        }
        if (measureFrom > 0 && !figures.measuring && now >= measureFrom) {
            figures.measuring = true;
            cpuAtStart = cpuSecondsOf(instances);
            botCpuAtStart = ownCpuSeconds();
            audienceCpuAtStart = audienceCpuSeconds(audience);
            audience.measuring = true;
            busyKiB = memoryKiB();
        }
        if (figures.measuring && now >= measureUntil) {
            const double cpu = cpuSecondsOf(instances) - cpuAtStart;
            const double audienceCpu = audienceCpuSeconds(audience) - audienceCpuAtStart;
            const double botCpu = ownCpuSeconds() - botCpuAtStart - audienceCpu;
            const long endKiB = memoryKiB();
            const double seconds = (now - measureFrom) / 1000.0;
            std::printf("concurrent matches playing at the end: %d (of %d)\n", playing / 2, options.matches);
            std::printf("IN lines answered: %zu (%.0f a second); server lines read: %ld\n", figures.latencies.size(),
                        figures.latencies.size() / seconds, figures.lines);
            std::printf("IN -> S latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                        percentile(figures.latencies, 0.50), percentile(figures.latencies, 0.99),
                        percentile(figures.latencies, 1.0));
            for (int seat = 0; seat < 2 && options.postgres; ++seat)
                std::printf("  seat %d (%s): p50 %.3f ms, p99 %.3f ms\n", seat + 1,
                            seat == 0 || options.instances == 1 ? "on the room's instance" : "on the other instance",
                            percentile(figures.latencyOfSeat[seat], 0.50), percentile(figures.latencyOfSeat[seat], 0.99));
            if (watcherCount > 0)
                std::printf("watchers: %d watching; lines they read: %ld (%.0f a second), %.1f %% of one core\n",
                            audience.watching.load(), audience.lines.load(), audience.lines / seconds,
                            100.0 * audienceCpu / seconds);
            std::printf("PING -> PONG (no match work): p50 %.3f ms, p99 %.3f ms\n", percentile(figures.pings, 0.50),
                        percentile(figures.pings, 0.99));
            std::printf("server CPU: %.1f %% of one core (%.1f %% per 1,000 matches playing); bots: %.1f %% of one "
                        "core; load %.2f\n",
                        100.0 * cpu / seconds, 100.0 * cpu / seconds * 1000.0 / std::max(1, playing / 2),
                        100.0 * botCpu / seconds, loadAverage());
            std::printf("server memory: %ld KiB idle, %ld KiB with %d connections: %.1f KiB per connection\n",
                        idleKiB, std::max(busyKiB, endKiB), botCount + watcherCount,
                        static_cast<double>(std::max(busyKiB, endKiB) - idleKiB) / (botCount + watcherCount));
            break;
        }
        if (now > 120000 && !figures.measuring) {
            std::fprintf(stderr, "only %d of %d bots playing after two minutes\n", playing, botCount);
            break;
        }
        // Sleep until the next bot is due or a line comes.
        int timeout = 1;
        if (connected == botCount) {
            const double next = timetable.empty() ? now + 10 : timetable.top().at;
            timeout = static_cast<int>(std::ceil(std::clamp(next - msSince(start), 0.0, 10.0)));
        }
        auto readBots = [&](int ready, double received) {
            for (int i = 0; i < ready; ++i) {
                const std::uint32_t index = events[static_cast<std::size_t>(i)].data.u32;
                Bot& bot = bots[index];
                for (;;) {
                    const ssize_t n = recv(bot.fd, buffer, sizeof buffer, 0);
                    if (n > 0) bot.in.append(buffer, static_cast<std::size_t>(n));
                    if (n < static_cast<ssize_t>(sizeof buffer)) break;
                }
                std::size_t begin = 0, end;
                while ((end = bot.in.find('\n', begin)) != std::string::npos) {
                    handleLine(bot, index, bot.in.data() + begin, end - begin, received, figures, timetable);
                    begin = end + 1;
                }
                bot.in.erase(0, begin);
                if (!bot.out.empty()) flushBot(bot);
            }
        };
        const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), timeout);
        readBots(ready, msSince(start));
    }
    stopAudience(audience);
    for (Bot& bot : bots)
        if (bot.fd >= 0) close(bot.fd);
    if (options.postgres)
        stopInstances(instances);
    else
        stopServer(instances.pids.front());
    return 0;
}
