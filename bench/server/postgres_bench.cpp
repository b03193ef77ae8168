// Instances on a private PostgreSQL, and the sign-in run.
//
// Index of this file
// - startInstances, stopInstances, cpuSecondsOf
// - The sign-in run: Signer, connectSigner, signInRun

#include "bench/server/postgres_bench.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "bench/server/bench_process.h"

namespace serverbench {

//------------------------------------------------------------------------------
// startInstances, stopInstances, cpuSecondsOf
//------------------------------------------------------------------------------

bool startInstances(Instances& instances, int count, const std::vector<std::string>& extra, int cpu,
                    const std::string& folder) {
    pgtest::PrivatePostgres& postgres = instances.postgres;
    // Each step needs the one before it, and an empty database name counts as a failure. After
    // false the caller still calls stopInstances, since some parts may already be running.
    if (!postgres.initialise() || !postgres.start() || (instances.db = postgres.newDatabase()).empty()) {
        std::fprintf(stderr, "PostgreSQL did not start: %s\n", postgres.failure.c_str());
        return false;
    }
    const std::string secret = folder + "/secret";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // any instance starts.
    std::ofstream(secret) << "ein-gemeinsames-geheimnis-fuer-den-benchmark-0123456789\n";
    ::chmod(secret.c_str(), 0600);
    // Port 0 lets each instance get a free node port, so several fit on one machine.
    std::vector<std::string> args = {"--node-bind", "127.0.0.1:0", "--node-secret-file", secret};
    args.insert(args.end(), extra.begin(), extra.end());
    for (int i = 0; i < count; ++i) {
        int port = 0;
        const pid_t pid = startServer(instances.db, args, cpu, port);
        // A valid pid only proves that fork worked; a port shows that the server came up and
        // spoke.
        if (pid <= 0 || port <= 0) {
            std::fprintf(stderr, "instance %d did not start\n", i);
            return false;
        }
        // pids and ports grow together, so one index means the same instance in both.
        instances.pids.push_back(pid);
        instances.ports.push_back(port);
    }
    return true;
}

void stopInstances(Instances& instances) {
    // The servers end first, while their database is still there.
    for (pid_t pid : instances.pids) stopServer(pid);
    instances.postgres.remove();
}

// A total since the instances started; signInRun takes it twice and uses the difference.
double cpuSecondsOf(const Instances& instances) {
    double total = 0;
    for (pid_t pid : instances.pids) total += cpuSeconds(pid);
    return total;
}

//------------------------------------------------------------------------------
// The sign-in run
//------------------------------------------------------------------------------

namespace {

// Sign-ins begun in this time are not counted, and the CPU baseline is taken at its end.
constexpr double WARM_UP_MS = 2000;

// One bot. It keeps its place in the vector for the whole run, while its connection is replaced
// after every sign-in.
struct Signer {
    int fd = -1;
    // token is what the next RESUME sends, and in holds received text up to a line's end.
    std::string name, token, in;
    double startedAt = 0;
};

}  // namespace

// Makes the accounts, then keeps every bot in a cycle of connecting, RESUME, waiting for ME and
// closing, until the time is up. One thread serves all bots, so the times include its own delays.
int signInRun(const SignInOptions& options, const std::string& folder) {
    Instances instances;
    if (!startInstances(instances, options.instances, {"--max-per-address", "100000"}, options.serverCpu, folder)) {
        stopInstances(instances);
        return 1;
    }
    // Accounts made straight in the database, each with one stored sign-in
    // ("bench-token-N", as the server keeps it: its SHA-256), and a friend each.
    std::string error;
    const std::string bots = std::to_string(options.bots);
    // A signer pairs spielerN with bench-token-N, so account ids must match the numbers in the
    // names. The links form a ring: with 50 bots, 1 links to 2 and 50 to 50 % 50 + 1 = 1. The last
    // insert adds the opposite direction; with two bots those rows exist already, hence ON
    // CONFLICT. A single bot gets no link.
    const bool made =
        instances.postgres.sql(instances.db,
                               "INSERT INTO accounts (name, name_key, password) SELECT 'spieler' || i, 'spieler' || i, 'x'"
                               " FROM generate_series(1, " + bots + ") i;"
                               "INSERT INTO device_tokens (account, digest, last_used) SELECT id,"
                               " sha256(convert_to('bench-token-' || id, 'UTF8')), extract(epoch FROM now())::bigint"
                               " FROM accounts;"
                               "INSERT INTO links SELECT a.id, b.id, 0 FROM accounts a JOIN accounts b"
                               " ON b.id = a.id % " + bots + " + 1 WHERE a.id <> b.id;"
                               "INSERT INTO links SELECT b.id, a.id, 0 FROM accounts a JOIN accounts b"
                               " ON b.id = a.id % " + bots + " + 1 WHERE a.id <> b.id ON CONFLICT DO NOTHING;",
                               error);
    if (!made) {
        std::fprintf(stderr, "cannot make the accounts: %s\n", error.c_str());
        stopInstances(instances);
        return 1;
    }
    std::printf("sign-in run: %d bots resuming stored sign-ins on %d instance(s) with PostgreSQL, %d s measured, "
                "load %.2f\n",
                options.bots, options.instances, options.seconds, loadAverage());
    const int poller = epoll_create1(0);
    std::vector<Signer> signers(static_cast<std::size_t>(options.bots));
    const auto start = Clock::now();
    // Opens the next connection of one bot. The index modulo the instance count keeps a bot on the
    // same instance: with two, even indexes use the first.
    auto begin = [&](std::size_t index) {
        Signer& signer = signers[index];
        signer.fd = connectLoopback(instances.ports[index % instances.ports.size()]);
        signer.startedAt = msSince(start);
        // Drops what the previous connection left behind, which would otherwise be read as an
        // answer to this one.
        signer.in.clear();
        const std::string lines = "HELLO 2\nRESUME " + signer.name + " " + signer.token + "\n";
        send(signer.fd, lines.data(), lines.size(), MSG_NOSIGNAL);  // a fresh socket takes these few bytes
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = index;
        epoll_ctl(poller, EPOLL_CTL_ADD, signer.fd, &event);
    };
    for (std::size_t i = 0; i < signers.size(); ++i) {
        signers[i].name = "spieler" + std::to_string(i + 1);
        signers[i].token = "bench-token-" + std::to_string(i + 1);
        begin(i);
    }
    std::vector<double> times;
    long errors = 0;
    // Below 0 means that the baseline has not been taken yet.
    double cpuAtStart = -1;
    const double until = WARM_UP_MS + options.seconds * 1000.0;
    std::vector<epoll_event> events(256);
    char buffer[4096];
    while (msSince(start) < until) {
        if (cpuAtStart < 0 && msSince(start) >= WARM_UP_MS) cpuAtStart = cpuSecondsOf(instances);
        // Waits at most 10 ms, so the deadline and the baseline are checked even when no answers
        // come.
        const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 10);
        for (int e = 0; e < ready; ++e) {
            const std::size_t index = events[static_cast<std::size_t>(e)].data.u64;
            Signer& signer = signers[index];
            const ssize_t n = recv(signer.fd, buffer, sizeof buffer, 0);
            if (n > 0) signer.in.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // A closed or failed connection ends the attempt at once; it adds neither a time nor
            // an error.
            bool done = n <= 0;
            while (!done && (end = signer.in.find('\n')) != std::string::npos) {
                const std::string line = signer.in.substr(0, end);
                signer.in.erase(0, end + 1);
                if (line.rfind("ME a ", 0) == 0) {
                    // Takes the text between "ME a " and the last space: "ME a abc 7" has that
                    // space at 8, so 8 - 5 = 3 characters give "abc". begin sends it in the next
                    // RESUME.
                    signer.token = line.substr(5, line.rfind(' ') - 5);
                    // Judged by the start: an attempt from 1990 ms to 2010 ms is left out, as part
                    // of it lies in the warm-up.
                    if (signer.startedAt >= WARM_UP_MS) times.push_back(msSince(start) - signer.startedAt);
                    done = true;
                } else if (line.rfind("ERROR", 0) == 0) {
                    // Every error is counted, but only the first five are printed.
                    if (++errors <= 5) std::fprintf(stderr, "%s got %s\n", signer.name.c_str(), line.c_str());
                    done = true;
                }
            }
            if (!done) continue;
            // Must come before close, while the number still means this connection; the socket
            // that begin opens may get the same number again.
            epoll_ctl(poller, EPOLL_CTL_DEL, signer.fd, nullptr);
            close(signer.fd);
            begin(index);  // signs in again at once: the server ends the old session
        }
    }
    const double cpu = cpuSecondsOf(instances) - cpuAtStart;
    const double seconds = options.seconds;
    std::printf("sign-ins: %zu in %.0f s: %.0f a second; connect to ME p50 %.2f ms, p99 %.2f ms; errors %ld\n",
                times.size(), seconds, times.size() / seconds, percentile(times, 0.5), percentile(times, 0.99), errors);
    std::printf("server CPU: %.1f %% of one core (all instances); load %.2f\n", 100.0 * cpu / seconds, loadAverage());
    // Each bot still has an attempt open when the time runs out; those are dropped uncounted.
    for (Signer& signer : signers) close(signer.fd);
    close(poller);
    stopInstances(instances);
    return 0;
}

}  // namespace serverbench
