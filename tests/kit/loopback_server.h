// Scripted peers on 127.0.0.1 for the network tests: a listener on a free port,
// the server side of one connection (plain or TLS) with blocking reads bounded
// by deadlines, and a server thread that runs a test's script.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tests/kit/host_platform.h"

namespace nettest {

// The certificate chain and private key a TLS peer presents, PEM text.
struct ServerIdentity {
    std::string certificatePem;
    std::string keyPem;
};

// The server side of one accepted connection. Blocking; every read has a deadline.
class Peer {
public:
    Peer();
    explicit Peer(long long socket);
    Peer(Peer&& other) noexcept;
    Peer& operator=(Peer&& other) noexcept;
    ~Peer();

    bool valid() const { return fd >= 0; }
    // Runs the server half of a TLS handshake; later reads and writes go through it.
    bool startTls(const ServerIdentity& identity, int timeoutMs);
    bool sendAll(std::string_view data);
    // Up to `count` bytes; fewer if the deadline passes or the client closes.
    std::string receive(std::size_t count, int timeoutMs);
    // Everything up to and including `marker`, or what came before the deadline.
    std::string receiveUntil(std::string_view marker, int timeoutMs);
    // True once the client has closed its end; data on the way is discarded.
    bool waitClosed(int timeoutMs);
    void close();

    struct Tls;

private:
    // >0 bytes, 0 closed, -1 deadline passed or error.
    long long readSome(char* buffer, std::size_t capacity, int timeoutMs);

    long long fd = -1;  // a socket of tests/kit/host_platform.h
    std::unique_ptr<Tls> tls;
};

// A listening socket on 127.0.0.1.
class Listener {
public:
    // port 0 picks a free port; a fixed port may be taken already (see listening()).
    explicit Listener(int backlog = 16, int port = 0);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool listening() const { return fd >= 0; }
    int port() const { return boundPort; }
    // The next connection, or an invalid Peer when none comes before the deadline.
    Peer accept(int timeoutMs);

private:
    int boundPort = 0;
    long long fd = -1;
};

// Runs `script` on its own thread against the first connection to port().
// The destructor waits for the script.
class ScriptedServer {
public:
    using Script = std::function<void(Peer&)>;
    ScriptedServer(Script script, const ServerIdentity* tls = nullptr, int port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool listening() const { return listener.listening(); }
    int port() const { return listener.port(); }

private:
    Listener listener;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A port on 127.0.0.1 where nobody listens, for as long as the object lives:
// its socket is bound but never listens, so connections are refused and no
// other test can take the port meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    bool held() const { return fd >= 0; }
    int port() const { return boundPort; }

private:
    int boundPort = 0;
    long long fd = -1;
};

// A port on 127.0.0.1 that was free a moment ago, for a server that binds it
// itself; another program may take it first, so such a start is retried.
int freePort();

}  // namespace nettest
