// Winsock 2 behind net/socket.h: name lookup, non-blocking connect with a
// timeout, readiness waits and the plain send/receive of the transport.
//
// Index of this file
// - Helpers: remainingMs, selectOne, connectOne
// - Interface: startup, openSocket, waitFor, closeSocket, sendSome, receiveSome
//
// select() is fine here: Winsock's fd_set is a list of handles, not a bit
// field, so large handle values do not overflow it.

#include "net/socket.h"

#include <chrono>
#include <mutex>
#include <string>

#include <winsock2.h>
#include <ws2tcpip.h>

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

// One readiness wait. A failed connect shows up in the except set, so it
// counts as ready and the caller reads the error itself.
int selectOne(SOCKET socket, bool forWrite, int timeoutMs) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int result = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &timeout);
    return result == SOCKET_ERROR ? -1 : result;
}

void setNoDelay(SOCKET socket) {
    BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

enum class ConnectResult { Connected, Refused, TimedOut };

// Connects a fresh non-blocking socket to one address within timeoutMs.
ConnectResult connectOne(SOCKET socket, const addrinfo& address, int timeoutMs) {
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return ConnectResult::Refused;
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return ConnectResult::Connected;
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
        return ConnectResult::Refused;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = selectOne(socket, true, remainingMs(deadline));
    if (ready == 0)
        return ConnectResult::TimedOut;
    if (ready < 0)
        return ConnectResult::Refused;
    int socketError = 0;
    int length = sizeof socketError;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length) != 0 ||
        socketError != 0)
        return ConnectResult::Refused;
    return ConnectResult::Connected;
}

bool wouldBlock() {
    int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

}  // namespace

//------------------------------------------------------------------------------
// Interface
//------------------------------------------------------------------------------

// Winsock must be started once per process before the first socket call. It
// stays up until the process ends: the game connection and the updater may
// use sockets on different threads at any time.
void startup() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

long long openSocket(const std::string& host, int port, int timeoutMs, std::string& error) {
    startup();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        error = "Der Server \"" + host + "\" wurde nicht gefunden.";
        return -1;
    }
    bool timedOut = false;
    for (addrinfo* address = list; address; address = address->ai_next) {
        // Not inheritable: a program started meanwhile must not hold our connection.
        SOCKET socket = ::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET)
            continue;
        ConnectResult result = connectOne(socket, *address, timeoutMs);
        if (result == ConnectResult::Connected) {
            ::freeaddrinfo(list);
            setNoDelay(socket);
            return static_cast<long long>(socket);
        }
        timedOut = timedOut || result == ConnectResult::TimedOut;
        ::closesocket(socket);
    }
    ::freeaddrinfo(list);
    error = timedOut ? "Der Server antwortet nicht." : "Der Server ist nicht erreichbar.";
    return -1;
}

int waitFor(unsigned long long socket, bool forWrite, int timeoutMs) {
    return selectOne(static_cast<SOCKET>(socket), forWrite, timeoutMs);
}

void closeSocket(long long socket) {
    if (socket >= 0)
        ::closesocket(static_cast<SOCKET>(socket));
}

long long sendSome(long long socket, const char* data, unsigned long long length) {
    // Winsock never raises a signal for a closed peer; it reports an error.
    int chunk = length > 0x7fffffffull ? 0x7fffffff : static_cast<int>(length);
    int sent = ::send(static_cast<SOCKET>(socket), data, chunk, 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return wouldBlock() ? WOULD_BLOCK : FAILED;
}

long long receiveSome(long long socket, char* buffer, unsigned long long capacity) {
    int chunk = capacity > 0x7fffffffull ? 0x7fffffff : static_cast<int>(capacity);
    int received = ::recv(static_cast<SOCKET>(socket), buffer, chunk, 0);
    if (received != SOCKET_ERROR)
        return received;
    return wouldBlock() ? WOULD_BLOCK : FAILED;
}

}  // namespace net::sys
