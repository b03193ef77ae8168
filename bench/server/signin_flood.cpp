// The sign-in flood: every flood connection sends HELLO and then LOGIN with a
// wrong password for ever new names (so no limit per account stands in the
// way), the next one as soon as the answer is there but at most one every
// FLOOD_PACE_MS, and opens again whenever the server closes it. Meanwhile a
// real player signs in with the right password once a second from its own
// address; the time from its connect to its ME line is what a player waits.
// One epoll loop, no threads, like the match run.
//
// Index of this file
// - Peer, Due
// - Connections: openFrom, sendOut, openPeer, closePeer
// - The flood's and the player's steps: wrongLogin, step, handleLine, readPeer, signInAlone
// - signInFloodRun

#include "bench/server/signin_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <queue>
#include <vector>

#include "bench/server/bench_process.h"

namespace serverbench {

namespace {

constexpr double FLOOD_PACE_MS = 50;     // 20 lines a second: under the server's line rate
constexpr double PLAYER_EVERY_MS = 1000;
// The flood's first sign-ins, one from each fresh address, fill the hash
// queue like any burst of new players; the measurement starts after them.
constexpr double WARM_UP_MS = 5000;
const char* const PLAYER_ADDRESS = "127.0.0.250";
const char* const PLAYER_LOGIN = "LOGIN spieler richtig-123\n";

struct Peer {
    int fd = -1;
    std::string in, out;
    std::string from;      // source address
    bool player = false;
    double startedAt = 0;  // player: when its connect began
    double lastLogin = -FLOOD_PACE_MS;
};

struct Due {
    double at;
    std::uint32_t peer;
    bool operator>(const Due& other) const { return at > other.at; }
};

struct Flood {
    int port = 0;
    int poller = -1;
    std::vector<Peer> peers;  // the flood, then the player last
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> timetable;
    Clock::time_point start = Clock::now();
    bool measuring = false;
    long nameCounter = 0;
    long opened = 0;
    std::map<std::string, long> floodAnswers;   // while measuring
    std::map<std::string, long> playerRefusals;  // while measuring
    std::vector<double> signIns;                 // ms, while measuring
    std::string timeline;                        // every sign-in of the player: when, and how
};

//------------------------------------------------------------------------------
// Connections
//------------------------------------------------------------------------------

// A non-blocking connection from `from`, closed with a reset (no TIME_WAIT
// for the thousands of connections a flood opens).
int openFrom(int port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Writes what it can; the rest waits for EPOLLOUT.
void sendOut(Flood& flood, std::uint32_t index) {
    Peer& peer = flood.peers[index];
    while (!peer.out.empty()) {
        const ssize_t n = send(peer.fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        peer.out.erase(0, static_cast<std::size_t>(n));
    }
    epoll_event event{};
    event.events = EPOLLIN | (peer.out.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
    event.data.u32 = index;
    epoll_ctl(flood.poller, EPOLL_CTL_MOD, peer.fd, &event);
}

void openPeer(Flood& flood, std::uint32_t index, const std::string& firstLines) {
    Peer& peer = flood.peers[index];
    peer.fd = openFrom(flood.port, peer.from);
    peer.in.clear();
    peer.out = firstLines;
    ++flood.opened;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u32 = index;
    epoll_ctl(flood.poller, EPOLL_CTL_ADD, peer.fd, &event);
}

void closePeer(Flood& flood, std::uint32_t index, double nextAt) {
    Peer& peer = flood.peers[index];
    if (peer.fd < 0) return;
    epoll_ctl(flood.poller, EPOLL_CTL_DEL, peer.fd, nullptr);
    close(peer.fd);
    peer.fd = -1;
    flood.timetable.push({nextAt, index});
}

//------------------------------------------------------------------------------
// The flood's and the player's steps
//------------------------------------------------------------------------------

std::string wrongLogin(Flood& flood) {
    return "LOGIN opfer" + std::to_string(flood.nameCounter++) + " falsch-passwort\n";
}

// Due in the timetable: a flood connection opens or sends its next LOGIN; the player signs in.
void step(Flood& flood, std::uint32_t index, double now) {
    Peer& peer = flood.peers[index];
    if (peer.player) {
        peer.startedAt = now;
        return openPeer(flood, index, std::string("HELLO 2\n") + PLAYER_LOGIN);
    }
    peer.lastLogin = now;
    if (peer.fd < 0) return openPeer(flood, index, "HELLO 2\n" + wrongLogin(flood));
    peer.out += wrongLogin(flood);
    sendOut(flood, index);
}

void handleLine(Flood& flood, std::uint32_t index, const std::string& line, double now) {
    Peer& peer = flood.peers[index];
    if (line.rfind("WELCOME", 0) == 0 || line.rfind("FEATURES ", 0) == 0) return;  // the greeting
    if (peer.player) {
        const bool in = line.rfind("ME a ", 0) == 0;
        if (flood.measuring) {
            if (in)
                flood.signIns.push_back(now - peer.startedAt);
            else
                ++flood.playerRefusals[line];
        }
        char entry[64];
        std::snprintf(entry, sizeof entry, " %.0f:%s", peer.startedAt / 1000,
                      in ? (std::to_string(static_cast<int>(now - peer.startedAt)) + "ms").c_str()
                         : line.substr(line.rfind(' ') + 1).c_str());
        flood.timeline += entry;
        return closePeer(flood, index, std::max(now, peer.startedAt + PLAYER_EVERY_MS));
    }
    if (flood.measuring) ++flood.floodAnswers[line];
    if (line == "ERROR badlogin" || line == "ERROR loginrate")
        flood.timetable.push({std::max(now, peer.lastLogin + FLOOD_PACE_MS), index});
    // Any other ERROR closes the connection; it opens again when the close arrives.
}

void readPeer(Flood& flood, std::uint32_t index, double now) {
    Peer& peer = flood.peers[index];
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            peer.in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (flood.measuring) ++(peer.player ? flood.playerRefusals : flood.floodAnswers)["(closed)"];
            if (peer.player) flood.timeline += " " + std::to_string(static_cast<int>(peer.startedAt / 1000)) + ":closed";
            const double next = peer.player ? peer.startedAt + PLAYER_EVERY_MS : peer.lastLogin + FLOOD_PACE_MS;
            return closePeer(flood, index, std::max(now, next));
        }
        break;
    }
    std::size_t begin = 0, end;
    while (peer.fd >= 0 && (end = peer.in.find('\n', begin)) != std::string::npos) {
        handleLine(flood, index, peer.in.substr(begin, end - begin), now);
        begin = end + 1;
    }
    if (peer.fd >= 0) peer.in.erase(0, begin);
}

// One sign-in of the player without the event loop, before the flood: the
// milliseconds from connecting to ME, or -1.
double signInAlone(int port, const std::string& identification) {
    const int fd = openFrom(port, PLAYER_ADDRESS);
    const std::string lines = "HELLO 2\n" + identification;
    std::string in;
    const auto start = Clock::now();
    bool sent = false;
    while (msSince(start) < 60000 && in.find("ME a ") == std::string::npos) {
        if (!sent) sent = send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(lines.size());
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 10);
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) in.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    const double ms = msSince(start);
    close(fd);
    return in.find("ME a ") != std::string::npos ? ms : -1;
}

}  // namespace

//------------------------------------------------------------------------------
// signInFloodRun
//------------------------------------------------------------------------------

int signInFloodRun(const FloodOptions& options, const std::string& db) {
    Flood flood;
    const pid_t server = startServer(db, {}, options.serverCpu, flood.port);  // the server's own limits
    if (server <= 0 || flood.port <= 0 || signInAlone(flood.port, "REGISTER spieler richtig-123\n") < 0) {
        std::fprintf(stderr, "the server did not start or the player could not register\n");
        if (server > 0) stopServer(server);
        return 1;
    }
    const long idleKiB = residentKiB(server);
    const double alone = signInAlone(flood.port, PLAYER_LOGIN);
    std::printf("sign-in flood: %d connections from %d addresses sending wrong passwords, %d s measured, load %.2f\n",
                options.connections, options.addresses, options.seconds, loadAverage());
    flood.poller = epoll_create1(0);
    flood.peers.resize(static_cast<std::size_t>(options.connections) + 1);
    for (int i = 0; i < options.connections; ++i) {
        Peer& peer = flood.peers[static_cast<std::size_t>(i)];
        const int address = i % options.addresses;
        peer.from = "127.0." + std::to_string(1 + address / 250) + "." + std::to_string(1 + address % 250);
        flood.timetable.push({static_cast<double>(i % 100), static_cast<std::uint32_t>(i)});  // opened over 0.1 s
    }
    Peer& player = flood.peers.back();
    player.player = true;
    player.from = PLAYER_ADDRESS;
    flood.timetable.push({500, static_cast<std::uint32_t>(options.connections)});

    const double measureUntil = WARM_UP_MS + options.seconds * 1000.0;
    double cpuAtStart = 0;
    std::vector<epoll_event> events(1024);
    flood.start = Clock::now();
    for (;;) {
        double now = msSince(flood.start);
        if (!flood.measuring && now >= WARM_UP_MS) {
            flood.measuring = true;
            cpuAtStart = cpuSeconds(server);
        }
        if (now >= measureUntil) break;
        while (!flood.timetable.empty() && flood.timetable.top().at <= now) {
            const Due due = flood.timetable.top();
            flood.timetable.pop();
            step(flood, due.peer, now);
        }
        const double next = flood.timetable.empty() ? now + 10 : flood.timetable.top().at;
        const int timeout = static_cast<int>(std::ceil(std::clamp(next - now, 0.0, 10.0)));
        const int ready = epoll_wait(flood.poller, events.data(), static_cast<int>(events.size()), timeout);
        now = msSince(flood.start);
        for (int i = 0; i < ready; ++i) {
            const epoll_event& event = events[static_cast<std::size_t>(i)];
            const std::uint32_t index = event.data.u32;
            if (flood.peers[index].fd < 0) continue;
            if (event.events & EPOLLOUT) sendOut(flood, index);
            if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readPeer(flood, index, now);
        }
    }
    const double seconds = (measureUntil - WARM_UP_MS) / 1000.0;
    const double cpu = cpuSeconds(server) - cpuAtStart;
    const long endKiB = residentKiB(server), highKiB = peakKiB(server);

    long answers = 0;
    for (const auto& [line, count] : flood.floodAnswers) answers += count;
    std::printf("flood: %ld connections opened, %ld answers (%.0f a second):", flood.opened, answers, answers / seconds);
    for (const auto& [line, count] : flood.floodAnswers) std::printf(" %s %ld;", line.c_str(), count);
    std::printf("\nplayer's sign-in (connect to ME, right password): %.0f ms without the flood; during it %zu "
                "signed in, p50 %.0f ms, max %.0f ms",
                alone, flood.signIns.size(), percentile(flood.signIns, 0.5), percentile(flood.signIns, 1.0));
    for (const auto& [line, count] : flood.playerRefusals) std::printf("; %s %ld", line.c_str(), count);
    std::printf("\nplayer's sign-ins from the flood's start (second:result):%s", flood.timeline.c_str());
    std::printf("\nserver CPU: %.1f %% of one core; load %.2f\n", 100.0 * cpu / seconds, loadAverage());
    std::printf("server memory: %ld KiB idle, %ld KiB at the end, %ld KiB at most (two Argon2id runs of 64 MiB)\n",
                idleKiB, endKiB, highKiB);
    for (Peer& peer : flood.peers)
        if (peer.fd >= 0) close(peer.fd);
    close(flood.poller);
    stopServer(server);
    return 0;
}

}  // namespace serverbench
