// The TLS client session: Mbed TLS over an already connected non-blocking
// socket, TLS 1.2 only, the server's certificate verified against the chosen
// roots and the server's name, and every handshake failure told in one sentence.
//
// Index of this file
// - Process-wide state: rootCount, psaReady, PERSONALISATION
// - Helpers: sendRaw, receiveRaw, countCertificates, loadRoots, failureMessage, prepare, drive
// - TlsSession: constructor, destructor, handshake, write, read
// - lastRootCount

#include "net/tls.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include "net/socket.h"
#include "net/trust_store.h"

namespace net {

struct TlsSession::Context {
    long long socket = -1;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_x509_crt roots;
    mbedtls_ssl_config config;
    mbedtls_ssl_context connection;
};

namespace {

//------------------------------------------------------------------------------
// Process-wide state
//------------------------------------------------------------------------------

std::atomic<int> rootCount{0};  // trusted certificates of the most recent handshake
std::once_flag psaReady;        // Mbed TLS 3.6 needs PSA crypto set up before any TLS
constexpr unsigned char PERSONALISATION[15] = {'V', 'e', 'l', 'b', 'r', 'i', 'n', ' ',
                                               'S', 't', 'a', 'p', 'i', 'x', '!'};

const char* const PREPARE_FAILED = "Die verschlüsselte Verbindung lässt sich nicht vorbereiten.";
const char* const NO_ANSWER = "Der Server antwortet nicht.";

//------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------

// The transport callbacks Mbed TLS reads and writes through.
int sendRaw(void* context, const unsigned char* data, size_t length) {
    auto* self = static_cast<TlsSession::Context*>(context);
    long long sent = sys::sendSome(self->socket, reinterpret_cast<const char*>(data), length);
    if (sent >= 0)
        return static_cast<int>(sent);
    return sent == sys::WOULD_BLOCK ? MBEDTLS_ERR_SSL_WANT_WRITE : MBEDTLS_ERR_NET_SEND_FAILED;
}

int receiveRaw(void* context, unsigned char* buffer, size_t capacity) {
    auto* self = static_cast<TlsSession::Context*>(context);
    long long received = sys::receiveSome(self->socket, reinterpret_cast<char*>(buffer), capacity);
    if (received >= 0)
        return static_cast<int>(received);
    return received == sys::WOULD_BLOCK ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;
}

// An initialised chain with nothing parsed into it is one empty record.
int countCertificates(const mbedtls_x509_crt& chain) {
    int count = 0;
    for (const mbedtls_x509_crt* entry = &chain; entry && entry->version != 0; entry = entry->next)
        ++count;
    return count;
}

// Certificates that do not parse are skipped; only the total matters.
void loadRoots(mbedtls_x509_crt& roots, const TrustOptions& trust) {
    if (trust.systemRoots) {
        sys::addSystemRoots(&roots);
        mbedtls_x509_crt_parse(&roots, reinterpret_cast<const unsigned char*>(BUILTIN_ROOTS),
                               BUILTIN_ROOTS_SIZE);
    }
    if (!trust.extraRoots.empty()) {
        // With the terminating NUL, as PEM parsing requires; DER ignores the extra byte.
        mbedtls_x509_crt_parse(&roots, reinterpret_cast<const unsigned char*>(trust.extraRoots.c_str()),
                               trust.extraRoots.size() + 1);
    }
}

// The sentence for a handshake that ended in an error, from what the
// certificate check found; the first matching row wins.
std::string failureMessage(uint32_t flags, const std::string& host) {
    if (flags == 0 || flags == 0xFFFFFFFFu)  // no certificate problem, or no check took place
        return "Die verschlüsselte Verbindung ließ sich nicht aufbauen.";
    if (flags & MBEDTLS_X509_BADCERT_EXPIRED)
        return "Das Zertifikat des Servers ist abgelaufen.";
    if (flags & MBEDTLS_X509_BADCERT_FUTURE)
        return "Das Zertifikat des Servers gilt noch nicht (stimmt die Uhr?).";
    if (flags & MBEDTLS_X509_BADCERT_CN_MISMATCH)
        return "Das Zertifikat passt nicht zum Server \"" + host + "\".";
    return "Das Zertifikat des Servers ist nicht vertrauenswürdig.";
}

// Random generator and client configuration; false if either cannot be set up.
bool prepare(TlsSession::Context& context, const std::string& host) {
    if (mbedtls_ctr_drbg_seed(&context.random, mbedtls_entropy_func, &context.entropy, PERSONALISATION,
                              sizeof PERSONALISATION) != 0)
        return false;
    if (mbedtls_ssl_config_defaults(&context.config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return false;
    mbedtls_ssl_conf_authmode(&context.config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&context.config, &context.roots, nullptr);
    mbedtls_ssl_conf_rng(&context.config, mbedtls_ctr_drbg_random, &context.random);
    mbedtls_ssl_conf_min_tls_version(&context.config, MBEDTLS_SSL_VERSION_TLS1_2);
    mbedtls_ssl_conf_max_tls_version(&context.config, MBEDTLS_SSL_VERSION_TLS1_2);
    if (mbedtls_ssl_setup(&context.connection, &context.config) != 0)
        return false;
    // The name goes out as server name indication and is checked against the certificate.
    if (mbedtls_ssl_set_hostname(&context.connection, host.c_str()) != 0)
        return false;
    mbedtls_ssl_set_bio(&context.connection, &context, sendRaw, receiveRaw, nullptr);
    return true;
}

// Runs the handshake to its end within timeoutMs, the deadline covering all of
// it; true when established, otherwise false with `error` set.
bool drive(TlsSession::Context& context, const std::string& host, int timeoutMs, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int result = mbedtls_ssl_handshake(&context.connection);
        if (result == 0)
            return true;
        if (result != MBEDTLS_ERR_SSL_WANT_READ && result != MBEDTLS_ERR_SSL_WANT_WRITE) {
            error = failureMessage(mbedtls_ssl_get_verify_result(&context.connection), host);
            return false;
        }
        auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        bool forWrite = result == MBEDTLS_ERR_SSL_WANT_WRITE;
        if (leftMs < 1 || sys::waitFor(static_cast<unsigned long long>(context.socket), forWrite,
                                       static_cast<int>(leftMs)) <= 0) {
            error = NO_ANSWER;
            return false;
        }
    }
}

}  // namespace

//------------------------------------------------------------------------------
// TlsSession
//------------------------------------------------------------------------------

TlsSession::TlsSession() : context(std::make_unique<Context>()) {
    mbedtls_entropy_init(&context->entropy);
    mbedtls_ctr_drbg_init(&context->random);
    mbedtls_x509_crt_init(&context->roots);
    mbedtls_ssl_config_init(&context->config);
    mbedtls_ssl_init(&context->connection);
}

// The socket belongs to the caller, who closes it after this.
TlsSession::~TlsSession() {
    mbedtls_ssl_close_notify(&context->connection);  // may not get out on a full socket
    mbedtls_ssl_free(&context->connection);
    mbedtls_ssl_config_free(&context->config);
    mbedtls_x509_crt_free(&context->roots);
    mbedtls_ctr_drbg_free(&context->random);
    mbedtls_entropy_free(&context->entropy);
}

std::unique_ptr<TlsSession> TlsSession::handshake(long long socket, const std::string& host,
                                                  const TrustOptions& trust, int timeoutMs,
                                                  std::string& error) {
    std::call_once(psaReady, [] { psa_crypto_init(); });
    auto session = std::make_unique<TlsSession>();
    Context& context = *session->context;
    context.socket = socket;

    loadRoots(context.roots, trust);
    int count = countCertificates(context.roots);
    rootCount.exchange(count);
    if (count == 0 || !prepare(context, host)) {
        error = PREPARE_FAILED;
        return nullptr;
    }
    if (!drive(context, host, timeoutMs, error))
        return nullptr;  // the session's destructor sends the close notification
    return session;
}

long long TlsSession::write(const char* data, unsigned long long length) {
    int result = mbedtls_ssl_write(&context->connection, reinterpret_cast<const unsigned char*>(data), length);
    if (result > 0)
        return result;
    if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
        return -2;
    return -1;
}

long long TlsSession::read(char* buffer, unsigned long long capacity) {
    int result = mbedtls_ssl_read(&context->connection, reinterpret_cast<unsigned char*>(buffer), capacity);
    if (result > 0)
        return result;
    if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
        return -2;
    if (result == 0 || result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || result == MBEDTLS_ERR_SSL_CONN_EOF)
        return 0;
    return -1;
}

//------------------------------------------------------------------------------
// lastRootCount
//------------------------------------------------------------------------------

int lastRootCount() {
    return rootCount.load();
}

}  // namespace net
