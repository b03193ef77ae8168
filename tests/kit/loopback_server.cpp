/*
 * Gives network tests a scriptable server end of a loopback connection, with plain sockets and
 * Mbed TLS behind the same Peer calls. A ScriptedServer thread takes one connection from its
 * Listener, makes the TLS handshake if an identity was given, then hands the Peer to the script.
 * The public reads of Peer go through readSome, which turns both transports into one result:
 * bytes, closed or failed. Each of them fixes one deadline at its start and passes on what is left
 * of it. Once startTls has created the Tls object, reads and writes no longer use the socket
 * directly.
 */
#include "tests/kit/loopback_server.h"

#include <chrono>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include "tests/kit/host_platform.h"

namespace nettest {

namespace {

using Clock = std::chrono::steady_clock;

// Set up before main: PSA's first initialisation must not race with the
// client's own when a test server and a client shake hands at the same time.
const bool gCryptoReady = (psa_crypto_init(), true);

// Rounds down and stops at zero: 1.9 ms left gives 1, and a deadline 30 ms past gives 0, not a
// negative timeout.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True when the socket becomes readable before the deadline.
bool waitReadable(long long socket, Clock::time_point deadline) {
    return testsock::waitReadable(socket, msLeft(deadline));
}

}  // namespace

//------------------------------------------------------------------------------
// Peer::Tls: the server half of a TLS connection, Mbed TLS over a blocking socket
//------------------------------------------------------------------------------

struct Peer::Tls {
    // Borrowed from the Peer, which closes it; the destructor here leaves it open.
    long long fd = -1;
    Clock::time_point deadline;  // of the read in progress
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;
    mbedtls_ssl_config config;
    mbedtls_ssl_context ssl;

    // Puts every context into its empty state first, so the destructor can free them all however
    // far setUp() came.
    Tls() {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&random);
        mbedtls_x509_crt_init(&chain);
        mbedtls_pk_init(&key);
        mbedtls_ssl_config_init(&config);
        mbedtls_ssl_init(&ssl);
    }
    // Users go before what they point to: ssl refers to config, config to the chain, key and
    // generator, and the generator draws on entropy.
    ~Tls() {
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&config);
        mbedtls_pk_free(&key);
        mbedtls_x509_crt_free(&chain);
        mbedtls_ctr_drbg_free(&random);
        mbedtls_entropy_free(&entropy);
    }

    // Mbed TLS hands back the pointer given to mbedtls_ssl_set_bio. A short count is fine, as the
    // library sends the rest in another call.
    static int sendRaw(void* self, const unsigned char* data, size_t length) {
        long long sent = testsock::sendSome(static_cast<Tls*>(self)->fd, reinterpret_cast<const char*>(data), length);
        return sent >= 0 ? static_cast<int>(sent) : MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }
    // Waits on the deadline stored in the object, because Mbed TLS passes no time limit to this
    // kind of callback. A result of 0 means the client closed the socket, which readSome() then
    // reports as closed.
    static int receiveRaw(void* self, unsigned char* buffer, size_t capacity) {
        auto* tls = static_cast<Tls*>(self);
        if (!waitReadable(tls->fd, tls->deadline))
            return MBEDTLS_ERR_SSL_TIMEOUT;
        long long received = testsock::receiveSome(tls->fd, reinterpret_cast<char*>(buffer), capacity);
        return received >= 0 ? static_cast<int>(received) : MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }

    // Stops at the first step that fails. The generator is seeded before the key parser uses it,
    // and the certificate and key are loaded before the configuration refers to them. The two
    // calls that return nothing are joined in with `, true`.
    bool setUp(long long socket, const ServerIdentity& identity) {
        fd = socket;
        // For PEM text Mbed TLS wants the closing null counted in the length, hence c_str() here
        // and size() + 1 below: 1200 characters are passed as 1201.
        auto* certificate = reinterpret_cast<const unsigned char*>(identity.certificatePem.c_str());
        auto* keyText = reinterpret_cast<const unsigned char*>(identity.keyPem.c_str());
        return mbedtls_ctr_drbg_seed(&random, mbedtls_entropy_func, &entropy, nullptr, 0) == 0 &&
               mbedtls_x509_crt_parse(&chain, certificate, identity.certificatePem.size() + 1) == 0 &&
               mbedtls_pk_parse_key(&key, keyText, identity.keyPem.size() + 1, nullptr, 0,
                                    mbedtls_ctr_drbg_random, &random) == 0 &&
               mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT) == 0 &&
               (mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &random), true) &&
               mbedtls_ssl_conf_own_cert(&config, &chain, &key) == 0 &&
               mbedtls_ssl_setup(&ssl, &config) == 0 &&
               (mbedtls_ssl_set_bio(&ssl, this, sendRaw, receiveRaw, nullptr), true);
    }
};

//------------------------------------------------------------------------------
// Peer
//------------------------------------------------------------------------------

Peer::Peer() = default;
Peer::Peer(long long fd) : fd(fd) {}
// The moved-from Peer gets -1, so that its destructor does not close the socket that now belongs
// here.
Peer::Peer(Peer&& other) noexcept : fd(other.fd), tls(std::move(other.tls)) {
    other.fd = -1;
}
Peer& Peer::operator=(Peer&& other) noexcept {
    if (this != &other) {
        // What this Peer held is ended first, or its socket would stay open with no owner. The
        // test above keeps self-assignment from closing the live connection.
        close();
        fd = other.fd;
        tls = std::move(other.tls);
        other.fd = -1;
    }
    return *this;
}
Peer::~Peer() {
    close();
}

bool Peer::startTls(const ServerIdentity& identity, int timeoutMs) {
    // The Mbed TLS callbacks keep a pointer to this object, so it lives on the heap and stays put
    // when the Peer is moved.
    tls = std::make_unique<Tls>();
    if (!tls->setUp(fd, identity))
        return false;
    // One deadline for the whole handshake, however many reads it takes; receiveRaw needs it
    // before the first.
    tls->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return mbedtls_ssl_handshake(&tls->ssl) == 0;
}

bool Peer::sendAll(std::string_view data) {
    while (!data.empty()) {
        // Either call may take only part of the data: a TLS write is limited to one record. The
        // loop goes on with the rest, and empty data succeeds without a write.
        long long sent = tls ? mbedtls_ssl_write(&tls->ssl, reinterpret_cast<const unsigned char*>(data.data()),
                                                 data.size())
                             : testsock::sendSome(fd, data.data(), data.size());
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

long long Peer::readSome(char* buffer, std::size_t capacity, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (tls) {
        tls->deadline = deadline;
        int result = mbedtls_ssl_read(&tls->ssl, reinterpret_cast<unsigned char*>(buffer), capacity);
        // A close notification and a bare end of the socket both count as closed, so callers need
        // not know the transport. Other errors, a timeout included, become -1.
        if (result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || result == MBEDTLS_ERR_SSL_CONN_EOF)
            return 0;
        return result >= 0 ? result : -1;
    }
    if (!waitReadable(fd, deadline))
        return -1;
    return testsock::receiveSome(fd, buffer, capacity);
}

std::string Peer::receive(std::size_t count, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    char buffer[16384];
    while (data.size() < count) {
        // Asks for no more than is still missing, so later bytes stay for the next call. For a
        // count of 20000 the first request is 16384 bytes; if it is filled, the next is 3616.
        long long received = readSome(buffer, std::min(sizeof buffer, count - data.size()), msLeft(deadline));
        if (received <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(received));
    }
    return data;
}

std::string Peer::receiveUntil(std::string_view marker, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    char byte;
    while (data.find(marker) == std::string::npos) {
        // One byte at a time, so that nothing after the marker is consumed. An empty marker is
        // found at once and gives an empty string.
        if (readSome(&byte, 1, msLeft(deadline)) <= 0)
            break;
        data += byte;
    }
    return data;
}

bool Peer::waitClosed(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        long long received = readSome(buffer, sizeof buffer, msLeft(deadline));
        if (received == 0)
            return true;
        if (received < 0)
            return false;
    }
}

// A TLS peer says goodbye with a close notification first.
void Peer::close() {
    // Sent while the socket is still open, since the notification goes out through sendRaw.
    if (tls)
        mbedtls_ssl_close_notify(&tls->ssl);
    tls.reset();
    testsock::close(fd);
    fd = -1;
}

//------------------------------------------------------------------------------
// Listener
//------------------------------------------------------------------------------

Listener::Listener(int backlog, int port) : fd(testsock::listenOnLoopback(backlog, port, boundPort)) {}

Listener::~Listener() {
    testsock::close(fd);
}

Peer Listener::accept(int timeoutMs) {
    if (fd < 0 || !waitReadable(fd, Clock::now() + std::chrono::milliseconds(timeoutMs)))
        return Peer();
    return Peer(testsock::acceptFrom(fd));
}

//------------------------------------------------------------------------------
// ScriptedServer
//------------------------------------------------------------------------------

ScriptedServer::ScriptedServer(Script script, const ServerIdentity* tls, int port) : listener(16, port) {
    // No thread starts then, which is why the destructor asks joinable().
    if (!listener.listening())
        return;
    // Copied into the thread, which may reach the handshake after the caller's identity is gone.
    ServerIdentity identity = tls ? *tls : ServerIdentity{};
    bool useTls = tls != nullptr;
    thread = std::thread([this, script = std::move(script), identity, useTls] {
        Peer peer;
        // Accepts in slices of 50 ms, so that the destructor can end the wait when no client ever
        // connects.
        while (!stopping && !peer.valid())
            peer = listener.accept(50);
        if (!peer.valid())
            return;
        if (useTls && !peer.startTls(identity, 5000))
            return;
        script(peer);
    });
}

ScriptedServer::~ScriptedServer() {
    // Ends only the wait for a client. A script already running is not interrupted, so it must
    // finish by itself or the join blocks. Joining here also keeps the listener alive while the
    // thread uses it.
    stopping = true;
    if (thread.joinable())
        thread.join();
}

//------------------------------------------------------------------------------
// Ports
//------------------------------------------------------------------------------

ClosedPort::ClosedPort() : fd(testsock::bindOnLoopback(boundPort)) {}

ClosedPort::~ClosedPort() {
    testsock::close(fd);
}

int freePort() {
    // Port 0 lets the system choose; the number is read before the listener closes on return.
    Listener listener;
    return listener.port();
}

}  // namespace nettest
