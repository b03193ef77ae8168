// A private PostgreSQL in a temporary folder.

#include "tests/kit/postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"

namespace pgtest {

namespace {

using Clock = std::chrono::steady_clock;

const std::string BIN = STAPIX_POSTGRES_BINDIR;

// Settings for tests: no disk flushes (a power cut is not what is tested),
// room for three servers' connections, sessions ended quickly on shutdown.
const char* const SETTINGS[] = {"-c", "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off",
                                "-c", "max_connections=200", "-c", "shared_buffers=32MB"};

// Whose rights PostgreSQL runs with: the postgres user when we are root.
struct RunAs {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

RunAs runAs(std::string& error) {
    RunAs who;
    if (::geteuid() != 0) return who;
    const passwd* user = ::getpwnam("postgres");
    if (!user) {
        error = "running as root, and there is no user postgres to run PostgreSQL as (apt-get install postgresql-15)";
        return who;
    }
    who.change = true;
    who.uid = user->pw_uid;
    who.gid = user->pw_gid;
    return who;
}

// Starts `args` as that user with its output in `log`; the child gets SIGQUIT
// when this process ends. 0 when the fork failed.
pid_t spawn(const RunAs& who, std::vector<std::string> args, const std::string& log) {
    const pid_t child = ::fork();
    if (child != 0) return child < 0 ? 0 : child;
    if (who.change && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
        ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);  // after the user change, which clears it
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close(out);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// A fresh initdb costs seconds (it starts PostgreSQL several times to choose
// settings) and makes the same folder every time, so the first test program
// of a build keeps a copy in the build folder and the later ones copy that.
const std::string TEMPLATE = STAPIX_POSTGRES_TEMPLATE;

bool copyFolder(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    return !error;
}

bool giveTo(const RunAs& who, const std::string& folder) {
    if (!who.change) return true;
    if (::chown(folder.c_str(), who.uid, who.gid) != 0) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (::lchown(entry.path().c_str(), who.uid, who.gid) != 0) return false;
    return !error;
}

// The data folder from the build's copy; false when there is none (or it fails).
bool fromTemplate(const RunAs& who, const std::string& data) {
    if (!std::filesystem::exists(TEMPLATE + "/PG_VERSION")) return false;
    if (copyFolder(TEMPLATE, data) && giveTo(who, data)) return true;
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return false;
}

// Keeps a copy of a new data folder, made under another name and renamed, so
// that programs starting together never see half a copy.
void keepAsTemplate(const std::string& data) {
    const std::string partial = TEMPLATE + ".partial-" + std::to_string(::getpid());
    std::error_code ignored;
    if (!copyFolder(data, partial) || ::rename(partial.c_str(), TEMPLATE.c_str()) != 0)
        std::filesystem::remove_all(partial, ignored);
}

}  // namespace

PrivatePostgres::~PrivatePostgres() {
    disconnect();
    if (pid > 0) {
        ::kill(pid, SIGQUIT);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

void PrivatePostgres::remove() {
    stop();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    folder.clear();
}

std::string PrivatePostgres::log() const { return kit::readFile(folder + "/log"); }

bool PrivatePostgres::initialise() {
    if (!std::filesystem::exists(BIN + "/initdb")) {
        failure = "no " + BIN + "/initdb (tools/deps.sh installs postgresql-15)";
        return false;
    }
    RunAs who = runAs(failure);
    if (!failure.empty()) return false;
    // In /tmp, whatever TMPDIR says: the user postgres must reach it, and the
    // socket's path must stay short.
    folder = kit::makeFolder("stapix-pg", "/tmp").string();
    if (folder.empty()) {
        failure = "no temporary folder";
        return false;
    }
    if (who.change && ::chown(folder.c_str(), who.uid, who.gid) != 0) {
        failure = "cannot give " + folder + " to the user postgres";
        return false;
    }
    if (fromTemplate(who, folder + "/data")) return true;
    const pid_t child = spawn(who,
                              {BIN + "/initdb", "-D", folder + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8",
                               "--locale=C.UTF-8", "--no-sync"},
                              folder + "/log");
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "initdb failed";
        return false;
    }
    keepAsTemplate(folder + "/data");
    return true;
}

bool PrivatePostgres::start() {
    if (pid > 0) return true;
    std::string error;
    const RunAs who = runAs(error);
    std::vector<std::string> args = {BIN + "/postgres", "-D", folder + "/data", "-k", folder};
    args.insert(args.end(), std::begin(SETTINGS), std::end(SETTINGS));
    pid = spawn(who, args, folder + "/log");
    if (pid <= 0) {
        failure = "cannot start " + BIN + "/postgres";
        pid = -1;
        return false;
    }
    if (waitReady(30000)) return true;
    failure = "PostgreSQL did not answer within 30 s";
    return false;
}

bool PrivatePostgres::stop() {
    disconnect();
    if (pid <= 0) return true;
    ::kill(pid, SIGINT);  // fast shutdown
    int status = 0;
    const bool ended = ::waitpid(pid, &status, 0) == pid;
    pid = -1;
    return ended;
}

bool PrivatePostgres::waitReady(int timeoutMs) {
    const std::string uri = uriOf("postgres");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (PQping(uri.c_str()) == PQPING_OK) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string PrivatePostgres::uriOf(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + folder + "&user=postgres";
}

void PrivatePostgres::disconnect() {
    if (connection) PQfinish(connection);
    connection = nullptr;
    connectedUri.clear();
}

PGresult* PrivatePostgres::run(const std::string& uri, const std::string& text, std::string& error) {
    // The kept connection may have broken since the last call (PostgreSQL
    // was stopped and started again): then it is opened anew, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool kept = connection && connectedUri == uri && PQstatus(connection) == CONNECTION_OK;
        if (!kept) {
            disconnect();
            connection = PQconnectdb(uri.c_str());
            connectedUri = uri;
        }
        if (PQstatus(connection) != CONNECTION_OK) {
            error = PQerrorMessage(connection);
            disconnect();
            return nullptr;
        }
        PGresult* result = PQexec(connection, text.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        error = result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
        PQclear(result);
        if (!kept || PQstatus(connection) == CONNECTION_OK) return nullptr;  // a fault of the SQL itself
    }
    return nullptr;
}

bool PrivatePostgres::sql(const std::string& uri, const std::string& text, std::string& error) {
    PGresult* result = run(uri, text, error);
    const bool ok = result != nullptr;
    PQclear(result);
    return ok;
}

long long PrivatePostgres::number(const std::string& uri, const std::string& query) {
    std::string error;
    PGresult* result = run(uri, query, error);
    const long long value = result && PQntuples(result) == 1 ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    return value;
}

std::string PrivatePostgres::newDatabase() {
    const std::string name = "stapix_test_" + std::to_string(++databases);
    // Copied as files: the default strategy writes every page of the template
    // through the write-ahead log, about four times the work here.
    const std::string create = "CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0 STRATEGY FILE_COPY";
    if (!sql(uriOf("postgres"), create, failure)) return "";
    return uriOf(name);
}

}  // namespace pgtest
