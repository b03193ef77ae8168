// The server half of TLS 1.2 with Mbed TLS, over memory buffers: the event
// loop hands in the bytes it read and sends the bytes collected in `out`, so
// TLS never touches the socket and never blocks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace server {

// Certificate chain, key and random generator shared by every connection.
class TlsIdentity {
public:
    TlsIdentity();
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // Reads PEM files; false with an English sentence in `error`.
    bool load(const std::string& certFile, const std::string& keyFile, std::string& error);

    struct State;
    std::unique_ptr<State> state;
};

// One connection's TLS session.
class TlsEndpoint {
public:
    explicit TlsEndpoint(TlsIdentity& identity);
    ~TlsEndpoint();
    TlsEndpoint(const TlsEndpoint&) = delete;
    TlsEndpoint& operator=(const TlsEndpoint&) = delete;

    // Takes received bytes; decrypted text is appended to `plain`. False when
    // the session failed or the peer closed it; then nothing more is read.
    bool receive(const char* data, std::size_t length, std::string& plain);
    // Encrypts text into `out`; before the handshake ends it waits in `early`.
    bool send(std::string_view plain);
    // Adds the close notification to `out`.
    void close();
    bool established() const { return handshaken; }

    std::string out;  // encrypted bytes for the socket

    struct State;

private:
    bool flushEarly();

    std::unique_ptr<State> state;
    std::string in;     // received bytes Mbed TLS has not read yet
    std::string early;  // text sent before the handshake ended
    bool handshaken = false;
    bool failed = false;
};

}  // namespace server
