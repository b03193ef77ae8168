// A private PostgreSQL for the tests of one program, started once by a
// GoogleTest environment: initdb into a temporary folder (as the `postgres`
// user when the tests run as root, since PostgreSQL refuses root), a Unix
// socket in that folder and no TCP port. The server process gets SIGQUIT
// when the test program ends, even when it dies. A program that needs it
// registers it before main runs:
//   const auto* const postgres = ::testing::AddGlobalTestEnvironment(new pgtest::Postgres);
// When PostgreSQL cannot start, every test of the program fails with the reason.
#pragma once

#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

namespace pgtest {

class Postgres : public ::testing::Environment {
public:
    Postgres();
    ~Postgres() override;
    void SetUp() override;
    void TearDown() override;

    // A new empty database (UTF8); its URI as the server takes it.
    std::string newDatabase();
    std::string uriOf(const std::string& database) const;  // "postgres": the one that always exists
    // Runs SQL in a database; false with `error` set when it fails.
    bool sql(const std::string& uri, const std::string& text, std::string& error);
    // One number a query returns; -1 when it fails.
    long long number(const std::string& uri, const std::string& query);

    bool stop();   // fast shutdown: sessions are ended, what was committed stays
    bool start();  // the same data folder again
    bool running() const { return pid > 0; }

    std::string folder;  // the data folder's parent, also the socket's folder
    std::string failure;  // why it did not start

private:
    bool initialise();
    bool waitReady(int timeoutMs);

    pid_t pid = -1;
    int databases = 0;
};

// The environment of this program.
Postgres& postgres();

}  // namespace pgtest
