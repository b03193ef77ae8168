// The watchers of server_bench on their own thread (audience.h).

#include "bench/server/audience.h"

#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/server/bench_process.h"

namespace serverbench {

namespace {

// Runs a crowd of reading guests on a thread of its own. startAudience launches runAudience, which
// owns the sockets and serves them from one loop; addRoom feeds it room codes through a queue
// under the mutex, and each code serves perRoom connections in a row. The thread reports back
// through atomics: accepted watchers, and line ends read while measuring is set. port, perRoom and
// total are read without a lock, so they must be set before startAudience. stopAudience raises a
// flag that the loop checks once a round, then joins.
constexpr int CONNECTS_PER_ROUND = 200;  // the listen queue never overflows
constexpr long ROUND_PAUSE_NS = 1000000;  // 1 ms between rounds: a read takes what a round brought
constexpr double PING_EVERY_MS = 1000;    // keeps the connection within the server's silence limit

// One connection, touched by the audience thread alone, so it needs no lock.
struct Watcher {
    int fd = -1;
    std::string out;   // what the socket did not take yet (it may still be connecting)
    std::string head;  // text before WATCHING, read line by line
    bool watching = false;
    // Stops pings and sends; the descriptor itself stays open until the thread ends.
    bool closed = false;
    double nextPing = 0;
};

// One real-time step below the player bots when they run under chrt, else a
// few nice levels: the players' thread always goes first on the shared core.
void yieldToPlayers() {
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    // Real-time priorities start at 1, so a step down needs a higher value: 10 becomes 9, while 1
    // takes the other branch.
    if ((policy == SCHED_FIFO || policy == SCHED_RR) && param.sched_priority > 1) {
        --param.sched_priority;
        pthread_setschedparam(pthread_self(), policy, &param);
    } else {
        // Linux keeps the nice value per thread, so the thread id slows this thread and not the
        // player bots.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    }
}

// Whatever the socket refuses stays in out, and runAudience tries again every round. MSG_NOSIGNAL
// turns a broken connection into an error result instead of a SIGPIPE.
void sendPending(Watcher& watcher) {
    while (!watcher.out.empty()) {
        const ssize_t n = ::send(watcher.fd, watcher.out.data(), watcher.out.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        watcher.out.erase(0, static_cast<std::size_t>(n));
    }
}

// A line split over two reads counts once, in the read that brings its end, so nothing has to be
// carried over.
long lineEnds(const char* data, std::size_t length) {
    return std::count(data, data + length, '\n');
}

// The greeting up to WATCHING, line by line; anything after it is counted.
void readHead(Audience& audience, Watcher& watcher, const char* data, std::size_t length) {
    watcher.head.append(data, length);
    std::size_t begin = 0, end;
    // Stops right after the WATCHING line, which leaves begin at the first byte to be counted.
    while (!watcher.watching && (end = watcher.head.find('\n', begin)) != std::string::npos) {
        const std::string_view line(watcher.head.data() + begin, end - begin);
        begin = end + 1;
        if (line.rfind("WATCHING ", 0) == 0) {
            watcher.watching = true;
            ++audience.watching;
        } else if (line.rfind("ERROR ", 0) == 0) {
            std::fprintf(stderr, "watcher got %.*s\n", static_cast<int>(line.size()), line.data());
        }
    }
    if (watcher.watching && audience.measuring)
        audience.lines += lineEnds(watcher.head.data() + begin, watcher.head.size() - begin);
    // Once watching, later reads bypass head, so all of it goes; before that the unfinished last
    // line stays for the next read to complete.
    watcher.head.erase(0, watcher.watching ? std::string::npos : begin);
}

void drainWatcher(Audience& audience, Watcher& watcher, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t n = recv(watcher.fd, buffer.data(), buffer.size(), 0);
        if (n == 0) {
            if (!watcher.closed) std::fprintf(stderr, "a watcher was closed by the server\n");
            watcher.closed = true;
        }
        if (n <= 0) return;
        const auto length = static_cast<std::size_t>(n);
        if (!watcher.watching) readHead(audience, watcher, buffer.data(), length);
        else if (audience.measuring) audience.lines += lineEnds(buffer.data(), length);
        // A short read means the socket was emptied, which saves one recv; epoll is
        // level-triggered and reports whatever comes later.
        if (length < buffer.size()) return;
    }
}

void runAudience(Audience& audience) {
    yieldToPlayers();
    std::vector<Watcher> watchers(static_cast<std::size_t>(audience.total));
    std::vector<epoll_event> events(4096);
    std::vector<char> buffer(256 * 1024);
    const int poller = epoll_create1(0);
    const auto start = Clock::now();
    int opened = 0, ofRoom = 0;
    std::string room;
    while (!audience.stopping) {
        const double now = msSince(start);
        for (int i = 0; i < CONNECTS_PER_ROUND && opened < audience.total; ++i) {
            // ofRoom counts the watchers already opened for the current room: with perRoom 3 it
            // runs 0, 1, 2, 0, so every third connection takes a new code.
            if (ofRoom == 0) {
                const std::lock_guard lock(audience.mutex);
                // No room is waiting: connecting goes on in a later round, and the watchers
                // already open are still served.
                if (audience.rooms.empty()) break;
                room = audience.rooms.front();
                audience.rooms.pop_front();
            }
            Watcher& watcher = watchers[static_cast<std::size_t>(opened)];
            watcher.fd = connectLoopback(audience.port);
            watcher.out = "HELLO 2\nGUEST watcher" + std::to_string(opened) + "\nWATCH " + room + "\n";
            // Spreads the first pings over a second, so they do not all fall into one round.
            watcher.nextPing = now + std::rand() % 1000;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<std::uint32_t>(opened);
            epoll_ctl(poller, EPOLL_CTL_ADD, watcher.fd, &event);
            sendPending(watcher);
            ++opened;
            ofRoom = (ofRoom + 1) % audience.perRoom;
        }
        const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 0);
        for (int i = 0; i < ready; ++i) drainWatcher(audience, watchers[events[static_cast<std::size_t>(i)].data.u32], buffer);
        for (int i = 0; i < opened; ++i) {
            Watcher& watcher = watchers[static_cast<std::size_t>(i)];
            if (watcher.closed) continue;
            if (now >= watcher.nextPing) {
                watcher.out += "PING 1\n";
                // Counted from now and not from the missed time, so a late round causes no burst
                // of pings.
                watcher.nextPing = now + PING_EVERY_MS;
            }
            // Also retries the greeting: the poller watches for input only and never tells when a
            // socket becomes writable.
            if (!watcher.out.empty()) sendPending(watcher);
        }
        const timespec pause{0, ROUND_PAUSE_NS};
        nanosleep(&pause, nullptr);
    }
    for (Watcher& watcher : watchers)
        if (watcher.fd >= 0) close(watcher.fd);
    close(poller);
}

}  // namespace

void startAudience(Audience& audience) {
    // std::ref hands over the caller's own struct, which must outlive the thread.
    if (audience.total > 0) audience.thread = std::thread(runAudience, std::ref(audience));
}

void addRoom(Audience& audience, const std::string& code) {
    const std::lock_guard lock(audience.mutex);
    audience.rooms.push_back(code);
}

// Reads the thread's CPU clock while it runs. After stopAudience the thread is no longer joinable
// and the result is 0, so the last reading must come before that.
double audienceCpuSeconds(Audience& audience) {
    if (!audience.thread.joinable()) return 0;
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(audience.thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void stopAudience(Audience& audience) {
    audience.stopping = true;
    if (audience.thread.joinable()) audience.thread.join();
}

}  // namespace serverbench
