// Instances on one database, and HAProxy in front of them.

#include "tests/server/cluster_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/server/postgres_fixture.h"

namespace servertest {

namespace {

using Clock = std::chrono::steady_clock;

// Used in two places that must agree: argsOf() passes it as --proxy-from, and the HAProxy
// configuration sends from it. With different values the instances would not take HAProxy's PROXY
// headers.
constexpr const char* BALANCER_SOURCE = "127.0.0.9";

// A port that was free a moment ago.
int freePort() {
    // The address is zeroed, so bind() asks for port 0 and the kernel picks an unused one, which
    // getsockname() reads back. The result stays 0 if either call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// True once something listens on that loopback port. The connection is closed at once, as
// startBalancer() only needs to know that HAProxy accepts.
bool connects(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

ClusterFixture::~ClusterFixture() {
    // The check matters because the initial -1 would make kill() signal every process this user
    // may signal. The waitpid() reaps the child so that no zombie stays behind.
    if (balancer > 0) {
        ::kill(balancer, SIGKILL);
        ::waitpid(balancer, nullptr, 0);
    }
}

// Reads db and secretFile, so both must be set before, by start() or by the test itself. Node port
// 0 lets instances on the same machine each get a port of their own.
std::vector<std::string> ClusterFixture::argsOf() const {
    std::vector<std::string> args = {"--db", db, "--node-bind", "127.0.0.1:0", "--node-secret-file", secretFile,
                                     "--node-timeout-ms", std::to_string(TEST_NODE_TIMEOUT_MS), "--proxy-from",
                                     BALANCER_SOURCE};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
}

bool ClusterFixture::start(int count, const std::vector<std::string>& extra) {
    extraArgs = extra;
    pgtest::PrivatePostgres& database = postgres ? *postgres : pgtest::postgres();
    db = database.newDatabase();
    if (db.empty()) {
        failure = "no database: " + database.failure;
        return false;
    }
    secretFile = folder.file("secret");
    // The stream is a temporary that ends with this statement, so the secret is on file before the
    // mode changes and an instance reads it.
    std::ofstream(secretFile) << "ein-gemeinsames-geheimnis-der-instanzen-0123456789\n";
    ::chmod(secretFile.c_str(), 0600);
    // All at once, as a service's instances come up: most of a start is
    // waiting for the database, and the first ones make the schema together.
    std::vector<std::string> failures(static_cast<std::size_t>(count));
    std::vector<std::thread> starting;
    // Both vectors reach their full size before a thread runs: launch() indexes into them, and
    // growing them meanwhile would move their elements. Each thread then writes just its own
    // slots, so no lock is needed.
    for (std::size_t i = 0; i < failures.size(); ++i) {
        servers.push_back(std::make_unique<ServerProcess>());
        ids.push_back(0);
    }
    for (std::size_t i = 0; i < failures.size(); ++i)
        starting.emplace_back([this, i, &failures] { launch(i, failures[i]); });
    for (std::thread& thread : starting) thread.join();
    // Read only after every join. One failed instance makes the whole start fail, and the texts of
    // all that failed are put together.
    for (const std::string& why : failures) failure += why;
    return failure.empty();
}

// The index must already have its slot in servers and ids. The id is read anew from the log, since
// a restarted instance may register under another one.
bool ClusterFixture::startInstance(std::size_t index) { return launch(index, failure); }

bool ClusterFixture::launch(std::size_t index, std::string& why) {
    ServerProcess& server = *servers[index];
    if (!server.start(argsOf())) {
        why = "instance " + std::to_string(index) + " did not start:\n" + server.log();
        return false;
    }
    static const std::regex INSTANCE("instance ([0-9]+), reached by the others");
    std::smatch match;
    // Kept in a named string because the match points into it until the id is read. A log with
    // "instance 7, reached by the others" puts 7 into ids.
    const std::string log = server.log();
    if (!std::regex_search(log, match, INSTANCE)) {
        why = "instance " + std::to_string(index) + " did not register:\n" + log;
        return false;
    }
    ids[index] = std::stoll(match[1]);
    return true;
}

// Call it after the instances have started, since their ports go into the configuration.
bool ClusterFixture::startBalancer() {
    balancerPort = freePort();
    const std::string config = folder.file("haproxy.cfg");
    std::ofstream file(config);
    file << "global\n"
            "    maxconn 1000\n"
            "defaults\n"
            "    mode tcp\n"
            "    timeout connect 5s\n"
            "    timeout client 1h\n"
            "    timeout server 1h\n"
            "frontend stapix\n"
            "    bind 127.0.0.1:"
         << balancerPort
         << "\n"
            "    default_backend instances\n"
            "backend instances\n"
            "    balance source\n"
            "    hash-type consistent\n";
    for (std::size_t i = 0; i < servers.size(); ++i)
        file << "    server instance" << i << " 127.0.0.1:" << servers[i]->port << " check inter 1s send-proxy source "
             << BALANCER_SOURCE << "\n";
    // Closing flushes the configuration, which HAProxy reads as soon as it is executed.
    file.close();
    const std::string log = folder.file("haproxy.log");
    balancer = ::fork();
    // The child asks to be killed when its parent dies, so an aborted test leaves no HAProxy
    // running. With -db it stays in the foreground and keeps the pid that the destructor kills.
    if (balancer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        FILE* out = std::fopen(log.c_str(), "w");
        if (out) {
            ::dup2(fileno(out), STDOUT_FILENO);
            ::dup2(fileno(out), STDERR_FILENO);
        }
        ::execl("/usr/sbin/haproxy", "haproxy", "-f", config.c_str(), "-db", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (connects(balancerPort)) return true;
        int status = 0;
        // A child that has already ended, for example with 127 because the binary is absent, ends
        // the wait early instead of using up the ten seconds.
        if (::waitpid(balancer, &status, WNOHANG) == balancer) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(log);
    failure = "HAProxy did not start (apt-get install haproxy): " +
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
}

int ClusterFixture::instanceLogging(const std::string& text, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The logs are searched before the deadline is checked, so a timeout of 0 still looks once.
    // Text logged before the call counts too, and the lowest matching index wins.
    do {
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (servers[i]->log().find(text) != std::string::npos) return static_cast<int>(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return -1;
}

LineClient ClusterFixture::guestThroughBalancer(const std::string& name, const std::vector<int>& notOn, int& landed) {
    for (int tries = 0; tries < 60; ++tries) {
        const std::string source = "127.0.1." + std::to_string(nextSource++);
        LineClient client;
        if (!client.connect(balancerPort, 0, source.c_str())) continue;
        client.line("HELLO 2");
        client.line("GUEST " + name);
        if (client.waitFor("ME ").empty()) continue;
        // The instance logs the player's own address, which the PROXY header told it.
        landed = instanceLogging("(" + source + ") is guest " + name);
        if (landed >= 0 && std::find(notOn.begin(), notOn.end(), landed) == notOn.end()) return client;
    }
    // After 60 tries the caller gets -1 and a client that was never connected, so it must check
    // landed first.
    landed = -1;
    return LineClient();
}

}  // namespace servertest
