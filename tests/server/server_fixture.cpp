// The real server binary for tests, a raw line client and session helpers.

#include "tests/server/server_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "net/connection.h"
#include "proto/protocol.h"
#include "tests/net/test_certs.h"

namespace servertest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The pointers lead into the strings of args, which must stay alive and unchanged until execv. The
// null at the end is how execv finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// waitpid has no timeout of its own, so it is asked every 5 milliseconds without blocking. True
// means that the child has been reaped and its pid must not be used again; false means that time
// ran out or waitpid failed.
bool waitExit(pid_t pid, int timeoutMs, int& status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 || Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TempFolder::TempFolder() {
    // mkdtemp writes the real name over the X's, so this must be a writable array. On failure the
    // path stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/stapix-server-test-XXXXXX";
    path = ::mkdtemp(pattern) ? pattern : "";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

//------------------------------------------------------------------------------
// ServerProcess
//------------------------------------------------------------------------------

ServerProcess::~ServerProcess() {
    if (pid > 0) kill();
    if (!logFile.empty()) ::unlink(logFile.c_str());
}

// Starts the binary and waits until it has printed its port; port 0 lets the system pick a free
// one. The options of the caller come after the fixture's own. An earlier process must have ended
// before a new start, since pid is overwritten. After a false return the process may still run,
// and the destructor kills it.
bool ServerProcess::start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {STAPIX_SERVER_BINARY, "--bind", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    char pattern[] = "/tmp/stapix-server-log-XXXXXX";
    // Close-on-exec, so that a server started at the same time from another
    // thread does not hold this one's pipe open (its end would never come).
    const int logFd = ::mkostemp(pattern, O_CLOEXEC);
    if (logFd < 0) return false;
    // A restart drops the log of the run before, so log() shows the latest run.
    if (!logFile.empty()) ::unlink(logFile.c_str());
    logFile = pattern;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(logFd);
        auto argv = argvOf(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(logFd);
    // The first line on standard output tells the port, the next one the web port.
    const bool web = std::find(extra.begin(), extra.end(), "--web-port") != extra.end();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string text;
    const auto linesRead = [&] { return std::count(text.begin(), text.end(), '\n'); };
    while (linesRead() < (web ? 2 : 1) && msLeft(deadline) > 0) {
        pollfd wait{out[0], POLLIN, 0};
        if (::poll(&wait, 1, msLeft(deadline)) <= 0) break;
        char chunk[256];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        // A server that exits early ends the loop here at once: the parent has closed its copy of
        // the write end, so read returns 0 instead of waiting for the deadline. The check of the
        // first line then fails.
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    listeningLine = text.substr(0, text.find('\n'));
    if (listeningLine.rfind("listening on ", 0) != 0) return false;
    // The port follows the last colon, which also holds for IPv6: "listening on [::1]:5000" gives
    // 5000.
    port = std::atoi(listeningLine.substr(listeningLine.rfind(':') + 1).c_str());
    if (web) {
        // The newline in the search text ties the match to the start of a line after the first.
        const std::size_t webLine = text.find("\nweb on ");
        if (webLine == std::string::npos) return false;
        const std::string line = text.substr(webLine + 1, text.find('\n', webLine + 1) - webLine - 1);
        webPort = std::atoi(line.substr(line.rfind(':') + 1).c_str());
        if (webPort <= 0) return false;
    }
    return port > 0;
}

// Asks the server to end and returns its exit code. The result is -1 when no process is running,
// when a signal ended it, or when it had to be killed after 10 seconds.
int ServerProcess::stop() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!waitExit(pid, 10000, status)) {
        kill();
        return -1;
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    // The wait reaps the child, so that no zombie stays behind. Setting pid to -1 afterwards keeps
    // a later call from signalling another process that was given the same number.
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool ServerProcess::running() {
    if (pid <= 0) return false;
    int status = 0;
    // A child found dead is reaped here and its exit code is lost, so a later stop() returns -1.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

// Counts the entries of the process's descriptor folder in Linux's /proc, leaving out "." and
// "..". It returns -1 when the folder cannot be opened, for example because the process is gone.
int ServerProcess::openDescriptors() const {
    int count = 0;
    DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!folder) return -1;
    while (dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count;
}

std::string ServerProcess::log() const {
    std::ifstream file(logFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the binary once to its end with the input on its standard input and its output thrown away.
// The write end is closed after the input, so the child meets the end of its input. The result is
// the exit code, 127 if the binary could not be executed, or -1 on a signal or after 20 seconds.
int runServerCommand(const std::vector<std::string>& extra, const std::string& input) {
    std::vector<std::string> args = {STAPIX_SERVER_BINARY};
    args.insert(args.end(), extra.begin(), extra.end());
    int in[2];
    if (::pipe(in) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        auto argv = argvOf(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) { /* the child reads what it gets */ }
    ::close(in[1]);
    int status = 0;
    if (!waitExit(child, 20000, status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

//------------------------------------------------------------------------------
// LineClient
//------------------------------------------------------------------------------

LineClient::~LineClient() { close(); }

LineClient::LineClient(LineClient&& other) noexcept
    : received(std::move(other.received)), fd(other.fd), buffer(std::move(other.buffer)), eof(other.eof) {
    // Two clients with the same descriptor would both close it, so the one moved from gives it up.
    // This lets clients be returned from functions and kept in vectors.
    other.fd = -1;
}

bool LineClient::connect(int port, int receiveBuffer, const char* from) {
    close();
    buffer.clear();
    eof = false;
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
            return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without this the system could hold back a small piece of text and join it with the next, and
    // the server would see fewer split lines.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connecting, because the receive window is negotiated while the connection is
    // made.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool LineClient::send(const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // The flag turns a write to a closed connection into an error result; otherwise SIGPIPE
        // would end the whole test program. A partial write goes on from the offset.
        const ssize_t n = ::send(fd, text.data() + offset, text.size() - offset, MSG_NOSIGNAL);
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

// Serves complete lines from the buffer first, even after the server has closed, and reads from
// the socket when there is none. False means that time ran out or the connection ended, and eof
// tells which. With a timeout of 0 it takes what has already arrived.
bool LineClient::readLine(std::string& line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto end = buffer.find('\n');
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            proto::Message message;
            EXPECT_TRUE(proto::parse(line, message)) << "the client cannot parse: " << line;
            received.push_back(line);
            return true;
        }
        if (eof || fd < 0) return false;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, msLeft(deadline)) <= 0) return false;
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof = true;
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Lines that do not match are consumed, but stay in received. An empty prefix takes the next line
// whatever it is, and the result is empty when time runs out or the connection closes.
std::string LineClient::waitFor(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (readLine(line, msLeft(deadline)))
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

// Reads away whatever still arrives until the server closes. With a timeout of 0 the loop does not
// run, and the answer is whether a close was met earlier.
bool LineClient::waitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (!eof && msLeft(deadline) > 0)
        if (!readLine(line, msLeft(deadline)) && !eof) return false;
    return eof;
}

void LineClient::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Returns once the server has confirmed the guest, so the caller can go on with a signed-in
// player. The checks are EXPECTs because an ASSERT cannot be used in a function that returns a
// value; callers look at HasFailure instead.
LineClient guestClient(int port, const std::string& name, const char* from) {
    LineClient client;
    EXPECT_TRUE(client.connect(port, 0, from));
    client.line("HELLO 2");
    client.line("GUEST " + name);
    EXPECT_NE(client.waitFor("ME "), "");
    return client;
}

LineClient registeredClient(int port, const std::string& name) {
    LineClient client;
    EXPECT_TRUE(client.connect(port));
    client.line("HELLO 2");
    client.line("REGISTER " + name + " 12345678");
    EXPECT_NE(client.waitFor("ME a "), "");
    return client;
}

//------------------------------------------------------------------------------
// Sessions
//------------------------------------------------------------------------------

std::unique_ptr<online::Session> newSession() {
    const testcerts::Certificates& certificates = testcerts::certificates();
    net::TrustOptions trust;
    // The system's roots are left out and the test authority is put in their place, so a session
    // accepts certificates issued by the test authority.
    trust.systemRoots = false;
    trust.extraRoots = certificates.caPem;
    return std::make_unique<online::Session>(std::make_unique<net::TcpConnection>(5000, trust));
}

// Updates the sessions in turn with the real time passed since the last round, then asks the
// condition. It is asked at least once, even with a timeout of 0, and once more in the round that
// finds the deadline passed.
bool pump(std::initializer_list<online::Session*> sessions, const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto last = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        const double frameMs = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        for (online::Session* session : sessions) session->update(frameMs);
        if (done()) return true;
        if (now > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace servertest
