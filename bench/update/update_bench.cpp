// Self-update benchmark: installing a release with 200 MiB of changed files
// from a private nginx on 127.0.0.1 (plain HTTP and TLS), with the total time
// and the peak resident memory of the installing process; the SHA-256 rate of
// update::sha256OfFile next to sha256sum on the same file; and whether Mbed
// TLS uses the CPU's AES and carry-less multiply instructions, with its
// AES-128-GCM rate next to OpenSSL's.
//
//   build/<dir>/bench/update/update_bench

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <mbedtls/gcm.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/kit/files.h"
#include "tests/kit/nginx.h"
#include "tests/kit/certificates.h"
#include "tools/release/release.h"
#include "update/update.h"

// Mbed TLS's own question to the CPU (library/aesni.h, not installed).
extern "C" int mbedtls_aesni_has_support(unsigned int what);

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MIB = 1024 * 1024;
constexpr unsigned int AESNI_AES = 0x02000000u;
constexpr unsigned int AESNI_CLMUL = 0x00000002u;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of this thread: rates that hold on a machine busy with other work.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds of the ended children of this process so far.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Layout {
    const char* name;
    int files;
    std::size_t fileSize;
};

const Layout LAYOUTS[] = {
    {"8 files of 25 MiB", 8, 25 * MIB},
    {"1 file of 200 MiB", 1, 200 * MIB},
};

// Publishes `layout` as v2 under site/, signed with `privatePem`, from a folder
// made for it; the installation gets small old files of the same names.
bool prepare(const Layout& layout, const std::string& site, const std::string& install, const std::string& privatePem) {
    std::string from = site + "-quelle";
    fs::remove_all(from);
    fs::remove_all(site);
    fs::remove_all(install);
    fs::create_directories(from + "/assets");
    fs::create_directories(install + "/assets");
    for (int i = 0; i < layout.files; ++i) {
        std::string name = "/assets/teil" + std::to_string(i) + ".bin";
        if (!kit::writeFile(from + name, kit::pseudoRandomBytes(layout.fileSize, 100 + i)) ||
            !kit::writeFile(install + name, "alte Fassung"))
            return false;
    }
    release::PublishResult result;
    std::string error;
    bool published = release::publish({from, "v2", "linux", site, privatePem}, result, error);
    if (!published) std::fprintf(stderr, "publish: %s\n", error.c_str());
    fs::remove_all(from);
    return published;
}

// Runs check and install in a child process, so that its peak resident
// memory is the installation's alone. Prints one line.
void installInChild(const char* route, update::Updater::Options options) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        auto start = Clock::now();
        update::Updater updater(options);
        updater.check();
        while (updater.state() == update::Updater::Checking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        updater.install();
        while (updater.state() == update::Updater::Installing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double seconds = secondsSince(start);
        bool ok = updater.state() == update::Updater::Installed;
        std::printf("  %-8s %s %7.2f s  %7.0f MB/s", route, ok ? "installed" : "FAILED   ", seconds,
                    200.0 * MIB / seconds / 1e6);
        if (!ok) std::printf("  (%s)", updater.error().c_str());
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("  CPU %5.2f s  peak RSS %6.1f MiB\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
}

void benchInstall(const std::string& work) {
    const testcerts::Certificates& certs = testcerts::certificates();
    std::string privatePem, publicPem, error;
    if (!certs.ok || !release::makeKeyPair(privatePem, publicPem, error)) {
        std::printf("cannot make the test certificates or keys\n");
        return;
    }
    std::string site = work + "/www";
    std::string install = work + "/spiel";
    fs::create_directories(site);
    nettest::NginxServer nginx;
    if (!nginx.start(site, certs.localhost.certFile, certs.localhost.keyFile)) {
        std::printf("nginx: %s\n", nginx.error.c_str());
        return;
    }
    std::printf("Installing 200 MiB of changed files from nginx on 127.0.0.1 (check, download, verify, stage, place):\n");
    for (const Layout& layout : LAYOUTS) {
        std::printf(" %s\n", layout.name);
        for (bool tls : {false, true}) {
            if (!prepare(layout, site, install, privatePem)) return;
            update::Updater::Options options;
            options.host = "localhost";
            options.port = tls ? nginx.tlsPort : nginx.plainPort;
            options.tls = tls;
            options.trust.systemRoots = false;
            options.trust.extraRoots = certs.caPem;
            options.installDir = install;
            options.currentVersion = "v1";
            options.publicKey = publicPem;
            installInChild(tls ? "TLS" : "plain", options);
        }
    }
}

void benchDigest(const std::string& work) {
    std::string file = work + "/digest.bin";
    kit::writeFile(file, kit::pseudoRandomBytes(200 * MIB, 7));
    std::string ours = update::sha256OfFile(file);  // warms the page cache
    double cpu = threadCpuSeconds();
    auto start = Clock::now();
    ours = update::sha256OfFile(file);
    double wall = secondsSince(start);
    cpu = threadCpuSeconds() - cpu;
    std::printf("SHA-256 of a 200 MiB file in the page cache (MB per wall second, per CPU second):\n");
    std::printf("  %-28s %7.0f %7.0f MB/s\n", "update::sha256OfFile", 200.0 * MIB / wall / 1e6, 200.0 * MIB / cpu / 1e6);
    for (const char* tool : {"sha256sum", "openssl dgst -sha256"}) {
        std::string command = std::string(tool) + " " + file + " >" + work + "/digest.out 2>&1";
        cpu = childrenCpuSeconds();
        start = Clock::now();
        int status = std::system(command.c_str());
        wall = secondsSince(start);
        cpu = childrenCpuSeconds() - cpu;
        std::printf("  %-28s %7.0f %7.0f MB/s%s\n", tool, 200.0 * MIB / wall / 1e6, 200.0 * MIB / cpu / 1e6,
                    status == 0 ? "" : "  (failed)");
    }
    fs::remove(file);
}

void benchCipher() {
    std::printf("AES-128-GCM:\n");
    std::printf("  CPU and Mbed TLS: AES instructions %s, carry-less multiply %s\n",
                mbedtls_aesni_has_support(AESNI_AES) ? "used" : "NOT used",
                mbedtls_aesni_has_support(AESNI_CLMUL) ? "used" : "NOT used");
    std::vector<unsigned char> in(64 * MIB, 0x5a), out(in.size());
    unsigned char key[16] = {1, 2, 3}, iv[12] = {4, 5, 6}, tag[16];
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 128);
    double cpu = threadCpuSeconds();
    mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, in.size(), iv, sizeof iv, nullptr, 0, in.data(), out.data(),
                              sizeof tag, tag);
    cpu = threadCpuSeconds() - cpu;
    mbedtls_gcm_free(&gcm);
    std::printf("  %-28s %7.0f MB per CPU second\n", "Mbed TLS (64 MiB)", static_cast<double>(in.size()) / cpu / 1e6);
    std::printf("  OpenSSL, openssl speed -evp aes-128-gcm (16 KiB blocks, 1000s of bytes per CPU second):\n");
    std::fflush(stdout);
    std::system("openssl speed -seconds 1 -bytes 16384 -evp aes-128-gcm 2>/dev/null | tail -1 | sed 's/^/    /'");
}

}  // namespace

int main() {
    kit::TempFolder work("stapix-update-bench");
    if (work.path.empty()) return 1;
    benchInstall(work.path.string());
    benchDigest(work.path.string());
    benchCipher();
    return 0;
}
