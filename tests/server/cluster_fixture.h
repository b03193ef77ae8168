// Several instances of the real server binary sharing one new database of
// the program's private PostgreSQL (postgres_fixture.h), with a shared
// secret in an owner-only file, and HAProxy on 127.0.0.1 in front of them,
// configured as the README shows (TCP, balance by source address, PROXY
// headers sent from 127.0.0.9, which the instances trust with --proxy-from).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/postgres.h"
#include "tests/server/server_fixture.h"

namespace servertest {

// The heartbeat timeout of test instances: a dead one is gone in about 2 s.
constexpr int TEST_NODE_TIMEOUT_MS = 1500;

class ClusterFixture {
public:
    ~ClusterFixture();

    // A new database and `count` instances on it; false with `failure` set.
    bool start(int count, const std::vector<std::string>& extra = {});
    bool startInstance(std::size_t index);  // again, after it was stopped or killed
    bool startBalancer();                    // HAProxy in front of every instance
    std::vector<std::string> argsOf() const;  // the command line of an instance (without --bind, --port)

    // The instance whose log shows `text` within the deadline; -1 when none.
    int instanceLogging(const std::string& text, int timeoutMs = 5000) const;
    // A guest line client through HAProxy, from a loopback address chosen so
    // that it lands on an instance other than those in `not` (as HAProxy
    // hashes addresses); `landed` is that instance.
    LineClient guestThroughBalancer(const std::string& name, const std::vector<int>& notOn, int& landed);

    // The PostgreSQL to make the database in; null: the test program's (postgres_fixture.h).
    pgtest::PrivatePostgres* postgres = nullptr;
    std::string db;
    TempFolder folder;
    std::string secretFile;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<std::int64_t> ids;  // the instance id of each, from its log
    int balancerPort = 0;
    std::string failure;
    std::vector<std::string> extraArgs;

private:
    bool launch(std::size_t index, std::string& why);  // startInstance, its failure in `why`

    pid_t balancer = -1;
    int nextSource = 1;
};

}  // namespace servertest
