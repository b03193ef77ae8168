// The platform's own store of trusted root certificates.
#pragma once

namespace net::sys {

// Parses the system's trusted root certificates into `chain`, which is an
// mbedtls_x509_crt* (kept as void* so that no Mbed TLS type leaks into headers).
// Certificates that do not parse are skipped; a missing store adds nothing.
void addSystemRoots(void* chain);

}  // namespace net::sys
