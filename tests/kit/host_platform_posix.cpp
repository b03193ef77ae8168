// The network test kit on Linux: POSIX sockets, and programs started with
// fork and exec as our own children.

#include "tests/kit/host_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nettest {

//------------------------------------------------------------------------------
// Sockets
//------------------------------------------------------------------------------

namespace testsock {

long long listenOnLoopback(int backlog, int port, int& boundPort) {
    // SOCK_CLOEXEC keeps the socket out of programs started later, which would otherwise hold the
    // port open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NONE;
    // SO_REUSEADDR lets a test take a fixed port again while old connections to it are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return NONE;
    }
    // Port 0 lets the kernel choose, so the real port is read back into `address` after the bind.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

long long bindOnLoopback(int& boundPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NONE;
    // The port stays 0 from the zero initialization, so the kernel picks a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return NONE;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

long long acceptFrom(long long listener) {
    // An accepted socket does not inherit the close-on-exec flag from the listener, so it is
    // requested again.
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? fd : NONE;
}

bool waitReadable(long long socket, int timeoutMs) {
    for (;;) {
        pollfd entry{static_cast<int>(socket), POLLIN, 0};
        int result = ::poll(&entry, 1, timeoutMs);
        // 0 means the time ran out. A closed or failed connection also gives a positive result,
        // since poll reports those states unasked.
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            return false;
    }
}

long long sendSome(long long socket, const char* data, std::size_t length) {
    // Without MSG_NOSIGNAL, writing to a closed peer raises SIGPIPE, which by default ends the
    // test process. The result may be smaller than `length`.
    return ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
}

long long receiveSome(long long socket, char* buffer, std::size_t capacity) {
    ssize_t received = ::recv(static_cast<int>(socket), buffer, capacity, 0);
    if (received < 0 && errno == ECONNRESET)
        return 0;
    return received;
}

void close(long long socket) {
    if (socket >= 0)
        ::close(static_cast<int>(socket));
}

}  // namespace testsock

int openDescriptorCount() {
    int count = 0;
    std::error_code error;
    // The iterator's own descriptor on /proc/self/fd is counted too, so the number serves for
    // comparing two calls.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

//------------------------------------------------------------------------------
// Programs
//------------------------------------------------------------------------------

std::string temporaryBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

std::string hostPath(const std::string& path) {
    return path;
}

int runHostShell(const std::string& command, const std::string& folder, int /*timeoutMs*/) {
    // The parentheses apply the empty input to the whole command, and && skips it when the folder
    // cannot be entered. Folder /tmp/a with command ls gives: cd '/tmp/a' && (ls) </dev/null
    std::string line = "cd " + shellQuoted(folder) + " && (" + command + ") </dev/null";
    int status = std::system(line.c_str());
    // A shell ended by a signal has no exit status and gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HostProcess::~HostProcess() {
    stop();
}

// The child gets SIGTERM when the thread that started it ends, so that a test
// process that is killed leaves no server behind; `timeout` is the second
// guard. Only async-signal-safe calls after fork.
bool HostProcess::start(const std::vector<std::string>& args, const std::string& logFile, int lifetimeSeconds) {
    // The object follows one program only, so an earlier one is ended before its id is
    // overwritten.
    stop();
    // execve does not search PATH, hence the full path here; `timeout` then looks up the program
    // itself. With args {"nginx"} the command is /usr/bin/timeout 600 nginx.
    std::vector<std::string> words = {"/usr/bin/timeout", std::to_string(lifetimeSeconds)};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer into `words`, which must not change from here on. All of it is built
    // before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Both files close by themselves on exec; the dup2 copies on 0, 1 and 2 do not carry that flag
    // and stay open.
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int output = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Taken before the fork so the child can tell whether its parent died before prctl took
    // effect, in which case the death signal would never come.
    pid_t parent = ::getpid();
    pid_t child = input < 0 || output < 0 ? -1 : ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);  // the parent is gone already
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (input >= 0)
        ::close(input);
    if (output >= 0)
        ::close(output);
    pid = child;
    // True means that the fork worked. If execve fails, the child exits with 127 and running()
    // reports it as ended.
    return pid > 0;
}

bool HostProcess::running() {
    if (pid <= 0)
        return false;
    int status = 0;
    // WNOHANG returns 0 while the child lives. Once it is reaped its id may be reused, so the id
    // is forgotten and stop() cannot signal a stranger.
    if (::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

void HostProcess::stop() {
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // SIGTERM reaches `timeout`, which passes it on; this wait then blocks until `timeout` has
    // ended and leaves no zombie.
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
    pid = -1;
}

}  // namespace nettest
