// POSIX sockets behind net/socket.h: name lookup, non-blocking connect with a
// timeout, readiness waits and the plain send/receive of the transport.
//
// Index of this file
// - Helpers: remainingMs, pollOne, setNonBlocking, connectOne
// - Interface: startup, openSocket, waitFor, closeSocket, sendSome, receiveSome
//
// Waits use poll() instead of select(): select() cannot take descriptors at or
// above FD_SETSIZE, which a long-running process may well reach.

#include "net/socket.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net::sys {

namespace {

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One readiness wait; an interrupted poll continues with the time that is left.
// POLLERR and POLLHUP count as ready so that the caller reads the error itself.
int pollOne(int fd, short events, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry{fd, events, 0};
    int waitMs = timeoutMs;
    for (;;) {
        int result = ::poll(&entry, 1, waitMs);
        if (result >= 0 || errno != EINTR)
            return result;
        waitMs = remainingMs(deadline);
    }
}

bool setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void setNoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

enum class ConnectResult { Connected, Refused, TimedOut };

// Connects a fresh non-blocking socket to one address within timeoutMs.
ConnectResult connectOne(int fd, const addrinfo& address, int timeoutMs) {
    if (!setNonBlocking(fd))
        return ConnectResult::Refused;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return ConnectResult::Connected;
    // An interrupted non-blocking connect goes on in the background like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
        return ConnectResult::Refused;
    int ready = pollOne(fd, POLLOUT, timeoutMs);
    if (ready == 0)
        return ConnectResult::TimedOut;
    if (ready < 0)
        return ConnectResult::Refused;
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0)
        return ConnectResult::Refused;
    return ConnectResult::Connected;
}

int newSocket(const addrinfo& address) {
#ifdef SOCK_CLOEXEC
    // Close-on-exec keeps our sockets out of processes started meanwhile.
    return ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
#else
    return ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
#endif
}

}  // namespace

//------------------------------------------------------------------------------
// Interface
//------------------------------------------------------------------------------

// POSIX sockets need no start-up; the function exists for the platforms that do.
void startup() {}

long long openSocket(const std::string& host, int port, int timeoutMs, std::string& error) {
    startup();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        error = "Der Server \"" + host + "\" wurde nicht gefunden.";
        return -1;
    }
    bool timedOut = false;
    for (addrinfo* address = list; address; address = address->ai_next) {
        int fd = newSocket(*address);
        if (fd < 0)
            continue;
        ConnectResult result = connectOne(fd, *address, timeoutMs);
        if (result == ConnectResult::Connected) {
            ::freeaddrinfo(list);
            setNoDelay(fd);
            return fd;
        }
        timedOut = timedOut || result == ConnectResult::TimedOut;
        ::close(fd);
    }
    ::freeaddrinfo(list);
    error = timedOut ? "Der Server antwortet nicht." : "Der Server ist nicht erreichbar.";
    return -1;
}

int waitFor(unsigned long long socket, bool forWrite, int timeoutMs) {
    return pollOne(static_cast<int>(socket), forWrite ? POLLOUT : POLLIN, timeoutMs);
}

void closeSocket(long long socket) {
    if (socket >= 0)
        ::close(static_cast<int>(socket));
}

long long sendSome(long long socket, const char* data, unsigned long long length) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, never SIGPIPE.
        ssize_t sent = ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : FAILED;
    }
}

long long receiveSome(long long socket, char* buffer, unsigned long long capacity) {
    for (;;) {
        ssize_t received = ::recv(static_cast<int>(socket), buffer, capacity, 0);
        if (received >= 0)
            return received;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : FAILED;
    }
}

}  // namespace net::sys
