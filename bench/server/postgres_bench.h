// server_bench with PostgreSQL: a private PostgreSQL (the tests' own,
// tests/kit/postgres.h), one or more server instances on one
// database of it, and the sign-in run: resumptions with stored sign-ins as
// fast as a number of bots can go, each of which reads and writes the
// database (account, token, sign-in place, friends).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/kit/postgres.h"

namespace serverbench {

struct Instances {
    pgtest::PrivatePostgres postgres;
    std::string db;
    std::vector<pid_t> pids;
    std::vector<int> ports;
};

// PostgreSQL and `count` instances with `extra` options, pinned to `cpu`;
// false with a message on standard error.
bool startInstances(Instances& instances, int count, const std::vector<std::string>& extra, int cpu,
                    const std::string& folder);
void stopInstances(Instances& instances);
double cpuSecondsOf(const Instances& instances);  // all instances together

struct SignInOptions {
    int bots = 50;      // connections signing in again and again
    int seconds = 15;
    int instances = 1;
    int serverCpu = -1;
};

// Prints the sign-ins a second, their time from connect to ME, and the CPU of the instances.
int signInRun(const SignInOptions& options, const std::string& folder);

}  // namespace serverbench
