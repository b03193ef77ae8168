// The system roots on Debian-like systems: the bundle that ca-certificates
// builds, or, without it, every certificate file in the certificate folder.

#include "net/trust_store.h"

#include <mbedtls/x509_crt.h>

namespace net::sys {

namespace {

constexpr const char* ROOT_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* ROOT_FOLDER = "/etc/ssl/certs";

}  // namespace

void addSystemRoots(void* chain) {
    auto* roots = static_cast<mbedtls_x509_crt*>(chain);
    // A negative result means the bundle could not be read at all; a positive
    // one counts certificates that were skipped.
    if (mbedtls_x509_crt_parse_file(roots, ROOT_BUNDLE) >= 0)
        return;
    mbedtls_x509_crt_parse_path(roots, ROOT_FOLDER);
}

}  // namespace net::sys
