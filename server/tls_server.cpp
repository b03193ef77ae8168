// The server half of TLS 1.2 with Mbed TLS over memory buffers.

#include "server/tls_server.h"

#include <cstring>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

namespace server {

// Runs TLS sessions that do no I/O of their own: one identity seeds the generator, parses chain
// and key and builds a configuration, and every endpoint's session points to it. Received
// ciphertext goes into `in`, Mbed TLS pulls it from there, and its output collects in `out` for
// the caller to send. Text given to send before the handshake ends waits in `early`. Once `failed`
// is set, receive and send return false at once. An identity must be loaded before endpoints are
// made from it and must outlive them.
struct TlsIdentity::State {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;
    mbedtls_ssl_config config;
};

struct TlsEndpoint::State {
    mbedtls_ssl_context ssl;
    std::string* in = nullptr;   // the endpoint's buffers, which never move
    std::string* out = nullptr;
};

// Every context is initialised here, so the destructor can free them all even when load never ran
// or stopped halfway.
TlsIdentity::TlsIdentity() : state(std::make_unique<State>()) {
    mbedtls_entropy_init(&state->entropy);
    mbedtls_ctr_drbg_init(&state->random);
    mbedtls_x509_crt_init(&state->chain);
    mbedtls_pk_init(&state->key);
    mbedtls_ssl_config_init(&state->config);
}

TlsIdentity::~TlsIdentity() {
    // The configuration goes first because it points to the chain, the key and the generator.
    mbedtls_ssl_config_free(&state->config);
    mbedtls_pk_free(&state->key);
    mbedtls_x509_crt_free(&state->chain);
    mbedtls_ctr_drbg_free(&state->random);
    mbedtls_entropy_free(&state->entropy);
}

bool TlsIdentity::load(const std::string& certFile, const std::string& keyFile, std::string& error) {
    psa_crypto_init();  // Mbed TLS 3.6 needs PSA crypto before any TLS
    State& s = *state;
    if (mbedtls_ctr_drbg_seed(&s.random, mbedtls_entropy_func, &s.entropy, nullptr, 0) != 0) {
        error = "cannot seed the random generator";
        return false;
    }
    // A positive result counts the certificates that failed to parse, so a chain that is only
    // partly readable is refused too.
    if (mbedtls_x509_crt_parse_file(&s.chain, certFile.c_str()) != 0) {
        error = "cannot read the certificate file " + certFile;
        return false;
    }
    // The null password means that an encrypted key file fails here. The generator passed in must
    // already be seeded.
    if (mbedtls_pk_parse_keyfile(&s.key, keyFile.c_str(), nullptr, mbedtls_ctr_drbg_random, &s.random) != 0) {
        error = "cannot read the key file " + keyFile;
        return false;
    }
    if (mbedtls_ssl_config_defaults(&s.config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0 ||
        mbedtls_ssl_conf_own_cert(&s.config, &s.chain, &s.key) != 0) {
        error = "the certificate does not match the key";
        return false;
    }
    mbedtls_ssl_conf_rng(&s.config, mbedtls_ctr_drbg_random, &s.random);
    // The client speaks TLS 1.2 only.
    mbedtls_ssl_conf_min_tls_version(&s.config, MBEDTLS_SSL_VERSION_TLS1_2);
    mbedtls_ssl_conf_max_tls_version(&s.config, MBEDTLS_SSL_VERSION_TLS1_2);
    return true;
}

namespace {

// Mbed TLS reads from and writes to the endpoint's two buffers through these.
int sendToBuffer(void* context, const unsigned char* data, size_t length) {
    auto* state = static_cast<TlsEndpoint::State*>(context);
    state->out->append(reinterpret_cast<const char*>(data), length);
    return static_cast<int>(length);
}

// Hands over at most `capacity` bytes and keeps the rest: with 300 bytes waiting and a capacity of
// 5, 5 are copied and 295 stay for the next call. Empty input returns WANT_READ, since 0 would
// mean the end of the connection.
int receiveFromBuffer(void* context, unsigned char* buffer, size_t capacity) {
    std::string& in = *static_cast<TlsEndpoint::State*>(context)->in;
    if (in.empty()) return MBEDTLS_ERR_SSL_WANT_READ;
    const size_t n = std::min(capacity, in.size());
    std::memcpy(buffer, in.data(), n);
    in.erase(0, n);
    return static_cast<int>(n);
}

bool wouldWait(int result) {
    return result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE;
}

}  // namespace

TlsEndpoint::TlsEndpoint(TlsIdentity& identity) : state(std::make_unique<State>()) {
    mbedtls_ssl_init(&state->ssl);
    state->in = &in;
    state->out = &out;
    // The session keeps a pointer to the configuration, not a copy. A failed setup shows up as
    // false from the first receive or send.
    failed = mbedtls_ssl_setup(&state->ssl, &identity.state->config) != 0;
    mbedtls_ssl_set_bio(&state->ssl, state.get(), sendToBuffer, receiveFromBuffer, nullptr);
}

TlsEndpoint::~TlsEndpoint() { mbedtls_ssl_free(&state->ssl); }

bool TlsEndpoint::receive(const char* data, std::size_t length, std::string& plain) {
    if (failed) return false;
    in.append(data, length);
    if (!handshaken) {
        const int result = mbedtls_ssl_handshake(&state->ssl);
        // The handshake is incomplete, not broken; the next receive resumes it where it stopped.
        if (wouldWait(result)) return true;
        if (result != 0) {
            failed = true;
            return false;
        }
        // Set before flushEarly, or send would put the text back into `early`. Reading then goes
        // on below, as the same bytes may already carry application data.
        handshaken = true;
        if (!flushEarly()) return false;
    }
    unsigned char buffer[4096];
    // Reads until `in` runs dry, because a record can exceed the buffer: 10000 bytes of text
    // arrive as 4096, 4096 and 1808. Text appended before a failure stays in `plain`.
    for (;;) {
        const int result = mbedtls_ssl_read(&state->ssl, buffer, sizeof buffer);
        if (result > 0) {
            plain.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(result));
            continue;
        }
        if (wouldWait(result)) return true;
        failed = true;  // closed by the peer (0 or close notify) or broken
        return false;
    }
}

bool TlsEndpoint::send(std::string_view plain) {
    if (failed) return false;
    if (!handshaken) {
        early.append(plain);
        return true;
    }
    // One write may take only part of the text, at most one record: with a limit of 16384, 40000
    // bytes go as 16384, 16384 and 7232.
    while (!plain.empty()) {
        const int result = mbedtls_ssl_write(&state->ssl, reinterpret_cast<const unsigned char*>(plain.data()),
                                             plain.size());
        if (result <= 0) {  // the buffer sink never asks to wait
            failed = true;
            return false;
        }
        plain.remove_prefix(static_cast<std::size_t>(result));
    }
    return true;
}

bool TlsEndpoint::flushEarly() {
    std::string text;
    text.swap(early);
    return send(text);
}

void TlsEndpoint::close() {
    // Without a finished handshake no notification is sent, and text still in `early` is never
    // sent. A second call adds nothing, as `failed` is set by then.
    if (handshaken && !failed) mbedtls_ssl_close_notify(&state->ssl);
    failed = true;
}

}  // namespace server
