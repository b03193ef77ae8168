// The sign-in flood run of server_bench: many connections sending wrong
// passwords, from several loopback addresses, while a real player signs in
// once a second from an address of its own.
#pragma once

#include <string>

namespace serverbench {

struct FloodOptions {
    int connections = 1000;  // flood connections open at once
    int addresses = 20;      // loopback addresses they come from (127.0.1.1 and on)
    int seconds = 15;        // measured
    int serverCpu = -1;
};

// Prints the flood's answers, the player's sign-in times and the server's CPU and memory.
int signInFloodRun(const FloodOptions& options, const std::string& db);

}  // namespace serverbench
