// A verified TLS 1.2 client session over an already connected non-blocking socket.
#pragma once

#include <memory>
#include <string>

namespace net {

struct TrustOptions {
    bool systemRoots = true;   // the system's trusted roots and BUILTIN_ROOTS
    std::string extraRoots;    // more roots: PEM text (several blocks) or one DER certificate
};

// ISRG Root X1 and X2 in PEM, NUL-terminated.
extern const char BUILTIN_ROOTS[];
extern const unsigned long BUILTIN_ROOTS_SIZE;  // including the terminating NUL

class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    static std::unique_ptr<TlsSession> handshake(long long socket, const std::string& host,
                                                 const TrustOptions& trust, int timeoutMs,
                                                 std::string& error);
    // > 0 bytes accepted, -2 would block, -1 any other result.
    long long write(const char* data, unsigned long long length);
    // > 0 bytes read, -2 nothing available now, 0 the peer closed, -1 error.
    long long read(char* buffer, unsigned long long capacity);

    struct Context;

private:
    std::unique_ptr<Context> context;
};

// Number of trusted certificates loaded by the most recent handshake.
int lastRootCount();

}  // namespace net
