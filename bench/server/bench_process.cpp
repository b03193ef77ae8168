// The server under measurement and what /proc tells about it.

#include "bench/server/bench_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace serverbench {

// Gives the benchmark runs a server process and the means to measure it. startServer forks the
// binary and waits for its first line of output, which tells the port; the pid then goes to the
// /proc readers and at last to stopServer, which reaps it. CPU figures are running totals, so
// callers subtract an earlier reading from a later one. Only serverBinary is shared state, and it
// must be set before startServer.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* serverBinary = STAPIX_SERVER_BINARY;

// A pid of 0 means the caller. Threads started later inherit the mask, so the audience shares the
// bots' core.
void pinTo(pid_t pid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(pid, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

pid_t startServer(const std::string& db, const std::vector<std::string>& extra, int cpu, int& port) {
    std::vector<std::string> args = {serverBinary, "--bind", "127.0.0.1", "--port", "0", "--db", db,
                                     "--max-connections", "100000", "--max-rooms", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here on.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        close(out[0]);
        pinTo(0, cpu);
        execv(serverBinary, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers that fork
        // copied from the parent.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and read would never see the end of
    // output if the child dies early.
    close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while (text.find('\n') == std::string::npos && (n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    close(out[0]);
    // Output ending in ":40123" gives 40123. No output gives 0, which is how callers notice a
    // failed exec although the pid is valid.
    port = std::atoi(text.substr(text.rfind(':') + 1).c_str());
    return pid;
}

double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The process name in parentheses may hold spaces, so counting starts behind the last ')', at
    // field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks: 250 ticks at 100 a second make
        // 2.5 s.
        if (i == 14) user = std::atoll(field.c_str());
        if (i == 15) system = std::atoll(field.c_str());
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Covers all threads of this process, so server_bench subtracts the audience's share to get the
// bots' own.
double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

namespace {

// The field name must include its colon. atol skips the blanks and stops at the unit; a missing
// file or field gives 0.
long statusKiB(pid_t pid, const char* field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

}  // namespace

long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }

long peakKiB(pid_t pid) { return statusKiB(pid, "VmHWM:"); }

double percentile(std::vector<double>& values, double share) {
    if (values.empty()) return 0;
    // With four values, a share of 0.5 picks index 2, and 1.0 is capped from 4 to 3, the maximum.
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()));
    // Reorders the caller's vector, which does not disturb further calls on it.
    std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
    return values[index];
}

void stopServer(pid_t server) {
    kill(server, SIGTERM);
    int status = 0;
    // Blocks until the server has exited, and reaps it.
    waitpid(server, &status, 0);
}

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}



int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Usually returns while the connection is still being made, so its result says little; a
    // failure shows in a later send or recv. The caller owns the descriptor.
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

}  // namespace serverbench
