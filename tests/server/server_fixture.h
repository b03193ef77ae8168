// The real stapix-server binary for tests and the benchmark: started with a
// free port on 127.0.0.1 and a database in a temporary folder, stopped with
// SIGTERM or killed midway. A raw line client that checks every line the
// server sends with the client's own parser, and two-player helpers around
// online::Session over net::TcpConnection.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "tests/online/report_print.h"
#include "tests/kit/temp_folder.h"

namespace servertest {

using kit::TempFolder;

class ServerProcess {
public:
    ~ServerProcess();  // kills a server still running

    // Starts the binary with --bind 127.0.0.1 --port 0 and `args`, waits for
    // "listening on ADDR:PORT" and reads the port from it; with --web-port
    // in `args` also for "web on ADDR:PORT".
    bool start(const std::vector<std::string>& args);
    int stop();          // SIGTERM, then the exit status (-1 when it did not end in time)
    void kill();         // SIGKILL, waits for the end
    bool running();
    int openDescriptors() const;  // of the server process
    std::string log() const;      // what it wrote to standard error

    int port = 0;
    int webPort = 0;
    pid_t pid = -1;
    std::string listeningLine;

private:
    std::string logFile;
};

// Runs the binary to completion with `input` on its standard input; returns the exit status.
int runServerCommand(const std::vector<std::string>& args, const std::string& input);

// A plain TCP client speaking raw lines. Every received line must pass proto::parse.
class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(LineClient&& other) noexcept;
    LineClient& operator=(LineClient&&) = delete;

    // receiveBuffer: SO_RCVBUF in bytes before connecting (0: the system's own sizing);
    // from: the loopback address to connect from ("127.0.0.2"; every 127.x.y.z is
    // this machine), so that tests of limits per address can play several machines.
    bool connect(int port, int receiveBuffer = 0, const char* from = nullptr);
    bool send(const std::string& text);           // sent as it is (add "\n" yourself)
    bool line(const std::string& text) { return send(text + "\n"); }
    bool readLine(std::string& line, int timeoutMs);
    // Reads until a line starting with `prefix` (returned) or the deadline ("").
    std::string waitFor(const std::string& prefix, int timeoutMs = 5000);
    bool waitClosed(int timeoutMs = 5000);       // the server closed; lines before are kept
    void close();
    // Every line read so far.
    std::vector<std::string> received;

    int fd = -1;

private:
    std::string buffer;
    bool eof = false;
};

// A guest line client after HELLO and GUEST.
LineClient guestClient(int port, const std::string& name, const char* from = nullptr);
// A line client of a new account (password 12345678) after HELLO and REGISTER.
LineClient registeredClient(int port, const std::string& name);
// A line client after HELLO and the greeting (WELCOME, FEATURES), connected from `from` (a 127.x.y.z address).
LineClient greeted(int port, const std::string& from);

// The first ERROR or ME line of each client (empty after the deadline).
std::vector<std::string> answers(std::vector<LineClient>& clients, int timeoutMs = 60000);
// One wrong password for `account` from each of the greeted clients, all sent
// before any answer is read; the answers as answers() gives them.
std::vector<std::string> wrongPasswordsAtOnce(std::vector<LineClient>& guessers, const std::string& account);
long countOf(const std::vector<std::string>& lines, const std::string& line);

// Sessions over real TCP (TLS trusting the test CA when `tls`).
std::unique_ptr<online::Session> newSession();
// Updates every session with the time that passed until `done` holds or the deadline.
bool pump(std::initializer_list<online::Session*> sessions, const std::function<bool()>& done,
          int timeoutMs = 10000);

}  // namespace servertest
