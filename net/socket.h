// The few socket calls the network code needs; the platform files implement them.
#pragma once

#include <string>

namespace net::sys {

// Once per process: whatever the platform needs before the first socket.
void startup();
// A connected, non-blocking socket with TCP_NODELAY, or -1 with a German `error`.
long long openSocket(const std::string& host, int port, int timeoutMs, std::string& error);
// Waits until the socket is readable (or writable); >0 ready, 0 timed out, <0 error.
int waitFor(unsigned long long socket, bool forWrite, int timeoutMs);
void closeSocket(long long socket);

// Plain non-blocking I/O: bytes moved (>0), 0 (peer closed on receive),
// WOULD_BLOCK, or FAILED.
constexpr long long WOULD_BLOCK = -2;
constexpr long long FAILED = -1;
long long sendSome(long long socket, const char* data, unsigned long long length);
long long receiveSome(long long socket, char* buffer, unsigned long long capacity);

// The system's trusted root certificates: see net/trust_store.h.

}  // namespace net::sys
