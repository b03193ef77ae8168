// Makes the test certificates with one shell script of openssl calls. The dated
// certificates need `openssl ca`, the only openssl 3.0 command that takes start
// and end dates, hence the small CA configuration.

#include "tests/kit/certificates.h"

#include <string>

#include "tests/kit/files.h"
#include "tests/kit/host_platform.h"
#include "tests/kit/temp_folder.h"

namespace testcerts {

namespace {

// File names here are relative, so openssl must run inside the folder that holds them.
// unique_subject must be "no" because the script signs localhost.csr three times with different
// dates, and the CA database would otherwise refuse the repeated subject. The sections [localhost]
// and [other_name] are chosen by the third argument of sign() in the script.
const char* const CA_CONFIG = R"([ca]
default_ca = test_ca

[test_ca]
database = index.txt
serial = serial
new_certs_dir = .
default_md = sha256
policy = any_name
unique_subject = no

[any_name]
commonName = supplied

[localhost]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1

[other_name]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
)";

// Each step stops the script on failure (set -e); the log tells which.
const char* const MAKE_SCRIPT = R"(set -e
touch index.txt
echo 1000 > serial
P256="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
sign() { # request, certificate, extension section, start, end
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1" -out "$2" \
    -extensions "$3" -startdate "$4" -enddate "$5" -notext
}
openssl req -x509 $P256 -keyout ca.key -subj "/CN=Stapix Test CA" -days 3650 -sha256 -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl x509 -in ca.pem -outform DER -out ca.der
openssl req -new $P256 -keyout server.key -subj "/CN=localhost" -out localhost.csr
openssl req -new -key server.key -subj "/CN=other.example" -out other.csr
sign localhost.csr localhost.pem localhost 20200101000000Z 20991231235959Z
sign other.csr other.pem other_name 20200101000000Z 20991231235959Z
sign localhost.csr expired.pem localhost 20200101000000Z 20201231235959Z
sign localhost.csr future.pem localhost 20900101000000Z 20911231235959Z
openssl req -x509 $P256 -keyout selfsigned.key -subj "/CN=localhost" -days 3650 -sha256 -out selfsigned.pem \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
)";

// Owns the folder for the life of the process.
struct Maker {
    // Declared before the constructor body uses it: the path must exist when the files are
    // written, and the folder lives as long as this object.
    kit::TempFolder home{"stapix-certs", nettest::temporaryBase()};
    Certificates made;

    Maker() {
        made.folder = home.path.generic_string();
        // An empty path means that no folder could be made; ok then keeps its default of false.
        if (made.folder.empty()) {
            made.error = "no temporary folder";
            return;
        }
        const std::string& f = made.folder;
        kit::writeFile(f + "/ca.cnf", CA_CONFIG);
        kit::writeFile(f + "/make.sh", MAKE_SCRIPT);
        // The script runs with the folder as its working directory, since it names ca.cnf and its
        // outputs without a path. Both output streams go to make.log, which supplies the error
        // text; a result of -1 (the shell could not run) counts as failure too.
        if (nettest::runHostShell("/bin/sh make.sh >make.log 2>&1", f) != 0) {
            made.error = "openssl failed:\n" + kit::readFile(f + "/make.log");
            return;
        }
        made.caFile = f + "/ca.pem";
        made.caPem = kit::readFile(made.caFile);
        made.caDer = kit::readFile(f + "/ca.der");
        made.localhost = {f + "/localhost.pem", f + "/server.key"};
        // The script makes both signing requests with server.key, so the four CA-signed
        // certificates share it; only the self-signed one has its own key.
        made.otherName = {f + "/other.pem", f + "/server.key"};
        made.expired = {f + "/expired.pem", f + "/server.key"};
        made.notYetValid = {f + "/future.pem", f + "/server.key"};
        made.selfSigned = {f + "/selfsigned.pem", f + "/selfsigned.key"};
        // readFile() returns an empty string for an unreadable file, so the emptiness test also
        // covers missing files.
        made.ok = !made.caPem.empty() && !made.caDer.empty();
        if (!made.ok)
            made.error = "the CA files are missing";
    }
};

}  // namespace

const Certificates& certificates() {
    // The first call does all the work while other threads wait here. A failure recorded in
    // `error` is kept, and later calls return it without another try.
    static const Maker maker;
    return maker.made;
}

}  // namespace testcerts
