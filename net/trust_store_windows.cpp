// The system roots on Windows: every certificate of the current user's "ROOT"
// store, which also shows the machine-wide roots, handed over as DER.

#include "net/trust_store.h"

#include <mbedtls/x509_crt.h>

#include <windows.h>
#include <wincrypt.h>

namespace net::sys {

void addSystemRoots(void* chain) {
    auto* roots = static_cast<mbedtls_x509_crt*>(chain);
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return;  // no store: nothing added, as on a system without a bundle
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = ::CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        if (certificate->dwCertEncodingType & X509_ASN_ENCODING)
            mbedtls_x509_crt_parse_der(roots, certificate->pbCertEncoded, certificate->cbCertEncoded);  // bad ones skipped
    }
    ::CertCloseStore(store, 0);
}

}  // namespace net::sys
