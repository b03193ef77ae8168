// The line transport over TCP (optionally TLS).
//
// Index of this file
// - Attempt: the record shared with the connect worker
// - Impl: state, pump, flush, read, fail
// - TcpConnection: the Transport operations
//
// Only the connect runs on a worker thread (name lookup, TCP connect and TLS
// handshake may take seconds); everything else is pumped from the caller's
// thread and never blocks.

#include "net/connection.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "net/messages.h"
#include "net/socket.h"

namespace net {

namespace {

constexpr std::size_t WRITE_CHUNK = 16384;
constexpr std::size_t LINE_READ_CHUNK = 4096;
constexpr std::size_t MAX_UNFINISHED_LINE = 2048;
constexpr std::size_t MAX_OUTBOX = 1048576;

const char* const MSG_NO_WORKER = "Die Verbindung ließ sich nicht starten, weil dem System die Mittel fehlen.";

//------------------------------------------------------------------------------
// Attempt
//------------------------------------------------------------------------------

// One connect, owned jointly by the connection and its detached worker: neither
// waits for the other, and whoever lets go last frees it. The socket and the
// TLS session belong to the attempt until the connection takes them over.
struct Attempt {
    std::mutex mutex;  // guards every field below
    bool done = false;
    bool cancelled = false;
    long long socket = -1;
    std::unique_ptr<TlsSession> tls;
    std::string error;
};

// Frees the session before its socket is closed, as every owner must.
void releaseConnection(std::unique_ptr<TlsSession>& tls, long long& socket) {
    tls.reset();
    sys::closeSocket(socket);
    socket = -1;
}

void runConnectWorker(std::shared_ptr<Attempt> attempt, std::string host, int port, bool useTls,
                      TrustOptions trust, int timeoutMs) {
    std::string message;
    long long socket = sys::openSocket(host, port, timeoutMs, message);
    std::unique_ptr<TlsSession> session;
    if (socket >= 0 && useTls) {
        session = TlsSession::handshake(socket, host, trust, timeoutMs, message);
        if (!session) {
            sys::closeSocket(socket);
            socket = -1;
        }
    }
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->socket = socket;
    attempt->tls = std::move(session);
    attempt->error = message;
    attempt->done = true;
    if (attempt->cancelled)
        releaseConnection(attempt->tls, attempt->socket);
}

}  // namespace

//------------------------------------------------------------------------------
// Impl
//------------------------------------------------------------------------------

struct TcpConnection::Impl {
    int timeoutMs = 0;
    TrustOptions trust;
    int state = Idle;
    std::shared_ptr<Attempt> attempt;
    long long socket = -1;
    std::unique_ptr<TlsSession> tls;
    std::string inbox;               // bytes after the last newline
    std::string outbox;              // accepted by send, not yet written
    std::deque<std::string> lines;   // complete received lines, oldest first
    std::string error;
    // Length of a TLS write that would block. Mbed TLS has taken that record
    // already and counts the retry as written in full, so the retry must offer
    // exactly those bytes again, not the longer front of a grown outbox.
    std::size_t tlsRetryLength = 0;

    void pump();
    void takeOverAttempt();
    void flush();
    void read();
    void splitLines();
    void fail(const char* message);
};

void TcpConnection::Impl::pump() {
    if (state == Connecting)
        takeOverAttempt();
    if (state == Connected)
        flush();
    if (state == Connected)
        read();
}

void TcpConnection::Impl::takeOverAttempt() {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    if (!attempt->done)
        return;
    socket = std::exchange(attempt->socket, -1);
    tls = std::move(attempt->tls);
    error = attempt->error;
    state = socket < 0 ? Failed : Connected;
}

void TcpConnection::Impl::flush() {
    while (!outbox.empty()) {
        std::size_t length = tlsRetryLength > 0 ? tlsRetryLength : std::min(outbox.size(), WRITE_CHUNK);
        long long written = tls ? tls->write(outbox.data(), length)
                                : sys::sendSome(socket, outbox.data(), length);
        if (written > 0) {
            outbox.erase(0, static_cast<std::size_t>(written));
            tlsRetryLength = 0;
            continue;
        }
        if (written == 0 || written == sys::WOULD_BLOCK) {
            if (tls && written == sys::WOULD_BLOCK)
                tlsRetryLength = length;
            if (outbox.size() > MAX_OUTBOX)
                fail(MSG_REFUSES_DATA);
            return;
        }
        fail(MSG_BROKEN);
        return;
    }
}

void TcpConnection::Impl::read() {
    char buffer[LINE_READ_CHUNK];
    for (;;) {
        long long received = tls ? tls->read(buffer, sizeof buffer)
                                 : sys::receiveSome(socket, buffer, sizeof buffer);
        if (received == sys::WOULD_BLOCK)
            return;
        if (received == 0) {
            fail(MSG_PEER_CLOSED);
            return;
        }
        if (received < 0) {
            fail(MSG_BROKEN);
            return;
        }
        inbox.append(buffer, static_cast<std::size_t>(received));
        splitLines();
        if (inbox.size() > MAX_UNFINISHED_LINE) {
            fail(MSG_GARBLED);
            return;
        }
    }
}

// Moves every complete line out of the inbox; a CR before the LF is dropped.
void TcpConnection::Impl::splitLines() {
    std::size_t start = 0;
    for (std::size_t end; (end = inbox.find('\n', start)) != std::string::npos; start = end + 1) {
        std::size_t length = end - start;
        if (length > 0 && inbox[end - 1] == '\r')
            --length;
        lines.emplace_back(inbox, start, length);
    }
    inbox.erase(0, start);
}

// The lines already received stay available to receive().
void TcpConnection::Impl::fail(const char* message) {
    releaseConnection(tls, socket);
    tlsRetryLength = 0;
    state = Failed;
    error = message;
    outbox.clear();
}

//------------------------------------------------------------------------------
// TcpConnection
//------------------------------------------------------------------------------

TcpConnection::TcpConnection(int timeoutMs, TrustOptions trust) : impl(std::make_unique<Impl>()) {
    impl->timeoutMs = timeoutMs;
    impl->trust = std::move(trust);
}

TcpConnection::~TcpConnection() {
    close();
}

void TcpConnection::connect(const std::string& host, int port, bool tls) {
    close();
    impl->state = Connecting;
    impl->attempt = std::make_shared<Attempt>();
    // std::thread throws when the system has no thread to give. Nobody would
    // then finish the attempt, and the exception would cross the interface;
    // the connection fails instead, like any other failed connect.
    try {
        std::thread(runConnectWorker, impl->attempt, host, port, tls, impl->trust, impl->timeoutMs).detach();
    } catch (const std::exception&) {
        impl->attempt.reset();
        impl->state = Failed;
        impl->error = MSG_NO_WORKER;
    }
}

int TcpConnection::state() {
    impl->pump();
    return impl->state;
}

void TcpConnection::send(const std::string& line) {
    if (impl->state != Connected)
        return;
    impl->outbox += line;
    impl->outbox += '\n';
    impl->flush();
}

bool TcpConnection::receive(std::string& line) {
    impl->pump();
    if (impl->lines.empty())
        return false;
    line = std::move(impl->lines.front());
    impl->lines.pop_front();
    return true;
}

void TcpConnection::close() {
    if (impl->attempt) {
        Attempt& attempt = *impl->attempt;
        {
            std::lock_guard<std::mutex> lock(attempt.mutex);
            attempt.cancelled = true;
            releaseConnection(attempt.tls, attempt.socket);
        }
        impl->attempt.reset();
    }
    releaseConnection(impl->tls, impl->socket);
    impl->tlsRetryLength = 0;
    impl->state = Idle;
    impl->inbox.clear();
    impl->outbox.clear();
    impl->lines.clear();
    impl->error.clear();
}

std::string TcpConnection::error() const {
    return impl->error;
}

bool TcpConnection::secure() const {
    return impl->tls != nullptr;
}

std::size_t TcpConnection::pending() const {
    return impl->outbox.size();
}

}  // namespace net
