// Certificates made at test time with the `openssl` command: a test CA, server
// certificates it signs for the usual cases, and one nobody trusts. They are made
// once per test process in a temporary folder that goes away when it ends.
#pragma once

#include <string>

namespace testcerts {

// A certificate and its private key, each a PEM file (EC P-256 keys).
struct KeyPair {
    std::string certFile;
    std::string keyFile;
};

struct Certificates {
    bool ok = false;
    std::string error;   // the openssl output when making them failed
    std::string folder;  // the temporary folder holding every file

    std::string caFile;  // the test CA's certificate, PEM file
    std::string caPem;   // the same as text, e.g. for TrustOptions::extraRoots
    std::string caDer;   // the same in DER (binary bytes)

    // All for CN=localhost with subjectAltName DNS:localhost and IP:127.0.0.1,
    // signed by the test CA, unless said otherwise.
    KeyPair localhost;    // valid from 2020 to 2099
    KeyPair otherName;    // CN and DNS name "other.example" only
    KeyPair expired;      // valid only during 2020
    KeyPair notYetValid;  // valid only from 2090 on
    KeyPair selfSigned;   // signed by its own key, not by the test CA
};

// Made on first use, safe to call from several threads. Check `ok`.
const Certificates& certificates();

}  // namespace testcerts
