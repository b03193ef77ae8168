// The server under measurement: the real binary started on 127.0.0.1 with a
// fresh database, and what /proc tells about it. Shared by the runs of
// server_bench (matches, idle TLS connections, a sign-in flood).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace serverbench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

extern const char* serverBinary;  // --server: another build to compare

void pinTo(pid_t pid, int cpu);  // cpu < 0: the scheduler decides
// Starts the server with --bind 127.0.0.1 --port 0, a high --max-connections
// and --max-rooms and `extra`; `port` is what it listens on.
pid_t startServer(const std::string& db, const std::vector<std::string>& extra, int cpu, int& port);
void stopServer(pid_t server);  // SIGTERM, and waits for its end

double cpuSeconds(pid_t pid);  // user plus system time of a process
double ownCpuSeconds();
long residentKiB(pid_t pid);   // VmRSS
long peakKiB(pid_t pid);       // VmHWM: the most it held so far
double loadAverage();          // of the last minute
double percentile(std::vector<double>& values, double share);
// A non-blocking TCP connection to 127.0.0.1:port without Nagle's delay, still connecting.
int connectLoopback(int port);

}  // namespace serverbench
