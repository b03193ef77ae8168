// Network benchmark: download throughput of net::httpGet next to curl, both
// fetching the same 64 MiB file from a private nginx on 127.0.0.1, over plain
// HTTP and over TLS 1.2, and the time of a TLS handshake on loopback.
// Prints a table.
//
// Usage: net_bench [rounds]   (default 5, after one warm-up round; medians shown)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <mbedtls/chachapoly.h>
#include <mbedtls/gcm.h>

#include "net/https.h"
#include "net/socket.h"
#include "net/tls.h"
#include "tests/kit/files.h"
#include "tests/kit/nginx.h"
#include "tests/kit/certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

// 67,108,864 bytes. Both clients' results are checked against this exact size, and the MB/s
// figures divide it by 1e6, so a 64 MiB download counts as about 67.1 MB.
const std::size_t FILE_SIZE = 64u * 1024 * 1024;
const int HANDSHAKES = 50;
const int TIMEOUT_MS = 10000;

// One way to fetch the file: which nginx, and whether over TLS.
struct Route {
    const char* name;
    bool tls;
    const char* ciphers;  // what nginx insists on; empty: the client chooses
    // Null until main starts the server; portOf dereferences it, so no timing function may run on
    // a route before that.
    std::unique_ptr<nettest::NginxServer> nginx;
};

// Takes a copy because sorting would reorder the caller's samples. With an even count it returns
// the upper of the two middle values: 50 samples give index 25, the 26th smallest. Five samples
// give index 2, the true middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The samples are durations, so the best one is the smallest; printRow divides by it to get the
// highest throughput.
double best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int portOf(const Route& route) {
    return route.tls ? route.nginx->tlsPort : route.nginx->plainPort;
}

// With the system roots switched off, the test CA is the one root handed over, so the result does
// not depend on the certificates installed on the machine.
net::TrustOptions testTrust() {
    net::TrustOptions trust;
    trust.systemRoots = false;
    trust.extraRoots = testcerts::certificates().caPem;
    return trust;
}

// Seconds for one whole download with httpGet into `body`, or -1 on failure.
// A `body` kept from an earlier round has its memory mapped already.
double timeHttpGet(const Route& route, std::string& body) {
    net::HttpRequest request;
    request.host = "localhost";
    request.port = portOf(route);
    request.tls = route.tls;
    request.path = "/release.bin";
    request.trust = testTrust();
    request.timeoutMs = TIMEOUT_MS;
    // The limit equals the file's size, which leaves no slack: serving a larger file means raising
    // FILE_SIZE as well.
    request.maxBytes = FILE_SIZE;
    std::string error;
    // The clock starts once the request is filled in, so building the trust options is not part of
    // the measured time.
    Clock::time_point start = Clock::now();
    bool ok = net::httpGet(request, body, error);
    double seconds = secondsSince(start);
    // Success alone is not enough: a short error page would otherwise count as a very fast
    // download.
    if (ok && body.size() == FILE_SIZE)
        return seconds;
    std::fprintf(stderr, "httpGet failed: %s\n", error.c_str());
    return -1;
}

// curl's own timing of one download to /dev/null (from its start to the last
// byte, process start-up excluded): total seconds, or -1. `handshake` gets the
// TLS handshake's share.
double timeCurl(const Route& route, double& handshake) {
    std::string url = std::string(route.tls ? "https" : "http") + "://localhost:" + std::to_string(portOf(route)) +
                      "/release.bin";
    // The four values are written in the order that fscanf reads them below. The noproxy option
    // keeps a proxy set in the environment from getting between curl and the loopback server.
    std::string command = "curl -s -o /dev/null --noproxy '*' -w '%{time_total} %{time_connect} "
                          "%{time_appconnect} %{size_download}'";
    // TLS is capped at 1.2 so that curl negotiates the version being benchmarked, and the test CA
    // is passed because curl would not otherwise accept the server's certificate.
    if (route.tls)
        command += " --tls-max 1.2 --cacert '" + testcerts::certificates().caFile + "'";
    command += " '" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double total = 0, connect = 0, appConnect = 0, size = 0;
    int fields = std::fscanf(pipe, "%lf %lf %lf %lf", &total, &connect, &appConnect, &size);
    // pclose comes first in the condition so that the child is reaped whatever fscanf returned.
    // The size test is needed because curl, without its fail option, also exits with 0 on an HTTP
    // error page. A double holds this byte count exactly, so the comparison is sound.
    if (::pclose(pipe) != 0 || fields != 4 || size != FILE_SIZE) {
        std::fprintf(stderr, "curl failed: %s\n", command.c_str());
        return -1;
    }
    // Both times count from curl's start, so with a connect at 0.2 ms and an appconnect at 1.7 ms
    // the handshake took 1.5 ms. On the plain route curl reports 0 for appconnect and the result
    // means nothing; main keeps the values of a TLS route only.
    handshake = appConnect - connect;
    return total;
}

// The cipher suite curl (OpenSSL) and nginx agree on, from curl's report.
std::string curlCipher(const Route& route) {
    if (!route.tls)
        return "-";
    // The requested path need not exist, since the handshake is over before the server answers.
    // The verbose report goes to stderr, hence the redirect ahead of sed, which drops everything
    // through the first slash after "using": "SSL connection using TLSv1.2 / X" becomes "X".
    std::string command = "curl -s -v -o /dev/null --noproxy '*' --tls-max 1.2 --cacert '" +
                          testcerts::certificates().caFile + "' 'https://localhost:" + std::to_string(portOf(route)) +
                          "/nothing' 2>&1 | sed -n 's/.*SSL connection using [^/]*\\/ *//p'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[200] = {};
    if (pipe) {
        // When sed matched nothing there is no line to read, and the function returns an empty
        // string.
        if (!std::fgets(line, sizeof line, pipe))
            line[0] = 0;
        ::pclose(pipe);
    }
    std::string cipher = line;
    while (!cipher.empty() && (cipher.back() == '\n' || cipher.back() == '\r'))
        cipher.pop_back();
    return cipher;
}

double timeHandshake(const Route& route) {
    std::string error;
    // Timing starts before the TCP connect, so the result covers connect plus handshake, while
    // curl's figure has the connect subtracted. The table labels name the two spans.
    Clock::time_point start = Clock::now();
    long long socket = net::sys::openSocket("localhost", portOf(route), TIMEOUT_MS, error);
    if (socket < 0)
        return -1;
    auto session = net::TlsSession::handshake(socket, "localhost", testTrust(), TIMEOUT_MS, error);
    double seconds = secondsSince(start);
    bool ok = session != nullptr;
    // The session is destroyed while its socket is still open; closing the socket first would
    // leave the session with a dead descriptor during its teardown. The clock has already stopped,
    // so neither step is measured.
    session.reset();
    net::sys::closeSocket(socket);
    return ok ? seconds : -1;
}

// The cipher alone over the file's size in records of 16 KiB: what Mbed TLS
// needs at least for the TLS rows, whatever the transport does.
void printCipherBound() {
    std::vector<unsigned char> in(16384, 1), out(16384);
    unsigned char key[32] = {7}, iv[12] = {9}, tag[16];
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    // The length is in bits: AES-128 uses the first 16 bytes of the key array, while
    // ChaCha20-Poly1305 below takes all 32.
    mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 128);
    Clock::time_point start = Clock::now();
    // 64 MiB in steps of 16 KiB makes 4096 calls. Decrypting through crypt_and_tag computes a tag
    // without comparing it, so arbitrary input works and the authentication work is still
    // included.
    for (std::size_t done = 0; done < FILE_SIZE; done += in.size())
        mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_DECRYPT, in.size(), iv, sizeof iv, nullptr, 0, in.data(),
                                  out.data(), sizeof tag, tag);
    double gcmSeconds = secondsSince(start);
    mbedtls_gcm_free(&gcm);

    mbedtls_chachapoly_context chacha;
    mbedtls_chachapoly_init(&chacha);
    mbedtls_chachapoly_setkey(&chacha, key);
    start = Clock::now();
    // Encryption stands in for decryption here: ChaCha20 applies the same keystream XOR in both
    // directions, and Poly1305 runs over the ciphertext either way.
    for (std::size_t done = 0; done < FILE_SIZE; done += in.size())
        mbedtls_chachapoly_encrypt_and_tag(&chacha, in.size(), iv, nullptr, 0, in.data(), out.data(), tag);
    double chachaSeconds = secondsSince(start);
    mbedtls_chachapoly_free(&chacha);

    std::printf("\nMbed TLS cipher alone over %zu MiB in 16 KiB records (no network)\n", FILE_SIZE >> 20);
    std::printf("  %-36s %9.0f MB/s %8.1f ms\n", "AES-128-GCM", FILE_SIZE / gcmSeconds / 1e6, gcmSeconds * 1000);
    std::printf("  %-36s %9.0f MB/s %8.1f ms\n", "ChaCha20-Poly1305", FILE_SIZE / chachaSeconds / 1e6,
                chachaSeconds * 1000);
}

struct Figures {
    std::vector<double> fresh, reused, curl, curlHandshake;
};

// Fills one sample per counted round into each vector of `figures`. The first failed download ends
// the measurement with false, and main then exits without printing that route.
bool measure(const Route& route, int rounds, Figures& figures) {
    std::string reused;
    // Starting at -1 adds the warm-up round: with 5 rounds the loop runs 6 times. The warm-up also
    // gives `reused` its memory, which is why that string lives outside the loop and `fresh`
    // inside it.
    for (int round = -1; round < rounds; ++round) {
        std::string fresh;
        double handshake = 0;
        // A braced list is evaluated left to right, so the three downloads run one after another
        // in this order and do not compete with each other.
        double seconds[3] = {timeHttpGet(route, fresh), timeHttpGet(route, reused), timeCurl(route, handshake)};
        if (seconds[0] < 0 || seconds[1] < 0 || seconds[2] < 0)
            return false;
        if (round < 0)
            continue;  // warm-up
        figures.fresh.push_back(seconds[0]);
        figures.reused.push_back(seconds[1]);
        figures.curl.push_back(seconds[2]);
        figures.curlHandshake.push_back(handshake);
    }
    return true;
}

// The last column is curl's median time over this client's: above 100 % means faster than curl.
// With 50 ms here and 40 ms for curl it shows 80 %, at about 1342 MB/s.
void printRow(const std::string& client, const std::vector<double>& seconds, double curlMedian) {
    double mid = median(seconds);
    std::printf("  %-36s %9.0f %9.0f %10.1f %8.0f %%\n", client.c_str(), FILE_SIZE / mid / 1e6,
                FILE_SIZE / best(seconds) / 1e6, mid * 1000, 100.0 * curlMedian / mid);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max lifts that and negative values to one
    // round.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const testcerts::Certificates& certs = testcerts::certificates();
    if (!certs.ok) {
        std::fprintf(stderr, "no test certificates: %s\n", certs.error.c_str());
        return 1;
    }
    // Declared before the routes, so the servers are destroyed before the folder they serve from.
    kit::TempFolder site("stapix-bench-site", nettest::temporaryBase());
    if (!kit::writeFile(site.file("release.bin"), kit::pseudoRandomBytes(FILE_SIZE, 7)))
        return 1;

    Route routes[] = {
        {"http", false, "", nullptr},
        {"https, nginx's default (client chooses)", true, "", nullptr},
        {"https, ECDHE-ECDSA-AES128-GCM-SHA256 only", true, "ECDHE-ECDSA-AES128-GCM-SHA256", nullptr},
    };
    for (Route& route : routes) {
        route.nginx = std::make_unique<nettest::NginxServer>();
        route.nginx->tlsCiphers = route.ciphers;
        if (!route.nginx->start(site.path.string(), certs.localhost.certFile, certs.localhost.keyFile)) {
            std::fprintf(stderr, "nginx did not start: %s\n", route.nginx->error.c_str());
            return 1;
        }
    }

    std::printf("Download of a %zu MiB file from nginx on 127.0.0.1: median of %d rounds after one warm-up\n",
                FILE_SIZE >> 20, rounds);
    std::printf("  fresh string:  a new body string per download, as the updater does (its pages are mapped\n"
                "                 while the body arrives)\n"
                "  reused string: the body string of the round before (already mapped): the network path alone\n"
                "  curl:          -o /dev/null, its own time_total (connect to last byte)\n\n");
    std::printf("  %-36s %9s %9s %10s %10s\n", "client", "MB/s med", "MB/s best", "ms median", "vs curl");
    std::vector<double> handshakes, curlHandshakes;
    for (const Route& route : routes) {
        Figures figures;
        if (!measure(route, rounds, figures))
            return 1;
        std::printf("%s%s\n", route.name, route.tls ? (" — curl negotiates " + curlCipher(route)).c_str() : "");
        double curlMedian = median(figures.curl);
        printRow("net::httpGet (fresh string)", figures.fresh, curlMedian);
        printRow("net::httpGet (reused string)", figures.reused, curlMedian);
        printRow("curl", figures.curl, curlMedian);
        // Picks the one TLS route without a fixed cipher list, routes[1], the same route that the
        // handshake loop below uses, so both handshake rows refer to the same server setup.
        if (route.tls && route.ciphers[0] == 0)
            curlHandshakes = figures.curlHandshake;
    }

    for (int i = 0; i < HANDSHAKES; ++i) {
        // The sample is stored before it is checked; a -1 ends the program, so it never reaches
        // the median.
        handshakes.push_back(timeHandshake(routes[1]));
        if (handshakes.back() < 0)
            return 1;
    }
    std::printf("\nTLS 1.2 handshake with nginx on loopback (ECDSA P-256 certificate)\n");
    std::printf("  %-36s %9s %9s %6s\n", "", "ms median", "ms best", "runs");
    std::printf("  %-36s %9.2f %9.2f %6d\n", "openSocket + TlsSession::handshake", median(handshakes) * 1000,
                best(handshakes) * 1000, HANDSHAKES);
    std::printf("  %-36s %9.2f %9.2f %6d\n", "curl (appconnect - connect)", median(curlHandshakes) * 1000,
                best(curlHandshakes) * 1000, rounds);
    printCipherBound();
    return 0;
}
