// A private PostgreSQL for tests and benchmarks: initdb into a temporary
// folder (as the `postgres` user when run as root, since PostgreSQL refuses
// root; a copy of the build's first one after that), a Unix socket in that
// folder and no TCP port. The server process
// gets SIGQUIT when the process that started it ends, even when it dies.
#pragma once

#include <sys/types.h>

#include <string>

struct pg_conn;
struct pg_result;

namespace pgtest {

class PrivatePostgres {
public:
    PrivatePostgres() = default;
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;
    ~PrivatePostgres();

    bool initialise();  // a data folder in a new temporary folder; false with `failure`
    bool start();       // the server on that folder; false with `failure`
    bool stop();        // fast shutdown: sessions are ended, what was committed stays
    bool running() const { return pid > 0; }
    void remove();      // stops it and removes its folder

    // A new empty database (UTF8); its URI as the server takes it. Empty with `failure`.
    std::string newDatabase();
    std::string uriOf(const std::string& database) const;  // "postgres": the one that always exists
    // Runs SQL in a database; false with `error` set when it fails. The
    // connection stays open for the next call on the same database (tests
    // poll a database every few milliseconds, and each new connection costs
    // PostgreSQL a process); not for use from several threads at once.
    bool sql(const std::string& uri, const std::string& text, std::string& error);
    // One number a query returns; -1 when it fails.
    long long number(const std::string& uri, const std::string& query);
    std::string log() const;

    std::string folder;   // the data folder's parent, also the socket's folder
    std::string failure;  // why it did not start

private:
    bool waitReady(int timeoutMs);
    // `text` run in that database, its result for the caller to clear; null with `error`.
    pg_result* run(const std::string& uri, const std::string& text, std::string& error);
    void disconnect();

    pg_conn* connection = nullptr;  // to `connectedUri`, kept between calls
    std::string connectedUri;

    pid_t pid = -1;
    int databases = 0;
};

}  // namespace pgtest
