// Downloads from a real web server: a private nginx on 127.0.0.1 serving a
// large file of pseudo-random bytes, over plain HTTP and over TLS.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/https.h"
#include "tests/kit/files.h"
#include "tests/kit/nginx.h"
#include "tests/kit/certificates.h"

namespace {

// 64 MiB, or 67108864 bytes. The same figure sizes the served file, the limit in request() and the
// expected last progress report, so a whole download lands exactly on the limit and must still
// pass.
const std::size_t FILE_SIZE = 64u * 1024 * 1024;
const int DOWNLOAD_TIMEOUT_MS = 5000;

class Download : public ::testing::Test {
protected:
    // A failed ASSERT returns from here at once, so `serving` stays false and SetUp stops a test
    // before it touches an nginx that is not there.
    static void SetUpTestSuite() {
        const testcerts::Certificates& certs = testcerts::certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        site = std::make_unique<kit::TempFolder>("stapix-site", nettest::temporaryBase());
        content = std::make_unique<std::string>(kit::pseudoRandomBytes(FILE_SIZE, 20240611));
        ASSERT_TRUE(kit::writeFile(site->file("release.bin"), *content));
        ASSERT_TRUE(kit::writeFile(site->file("latest.txt"), "MARULLA-UPDATE 1\n"));
        nginx = std::make_unique<nettest::NginxServer>();
        ASSERT_TRUE(nginx->start(site->path.generic_string(), certs.localhost.certFile, certs.localhost.keyFile))
            << nginx->error;
        serving = true;
    }
    // nginx goes before the folder it serves.
    static void TearDownTestSuite() {
        serving = false;
        nginx.reset();
        site.reset();
        content.reset();
    }

    void SetUp() override { ASSERT_TRUE(serving) << "nginx is not serving"; }

    static net::HttpRequest request(bool tls, const std::string& path) {
        net::HttpRequest request;
        request.host = "localhost";
        request.port = tls ? nginx->tlsPort : nginx->plainPort;
        request.tls = tls;
        request.path = path;
        // With the system roots off, the test CA alone can vouch for the server.
        request.trust.systemRoots = false;
        request.trust.extraRoots = testcerts::certificates().caPem;
        request.timeoutMs = DOWNLOAD_TIMEOUT_MS;
        request.maxBytes = FILE_SIZE;
        return request;
    }

    void expectWholeFile(bool tls) {
        std::string body;
        std::string error;
        std::uint64_t lastReceived = 0;
        std::uint64_t lastExpected = 0;
        net::HttpRequest get = request(tls, "/release.bin");
        get.progress = [&](std::uint64_t received, std::uint64_t expected) {
            // The callback writes to locals declared before `get`, so they outlive it. Returning
            // true lets the download go on.
            lastReceived = received;
            lastExpected = expected;
            return true;
        };
        ASSERT_TRUE(net::httpGet(get, body, error)) << error;
        EXPECT_EQ(error, "");
        ASSERT_EQ(body.size(), content->size());
        // Compared as a bool, so a mismatch prints one sentence instead of two strings of 64 MiB.
        EXPECT_TRUE(body == *content) << "the downloaded bytes differ";
        EXPECT_EQ(lastReceived, FILE_SIZE);
        EXPECT_EQ(lastExpected, FILE_SIZE);
    }

    // Static, so the random content and the nginx process are made once and shared by the tests of
    // this suite.
    static std::unique_ptr<kit::TempFolder> site;
    static std::unique_ptr<std::string> content;
    static std::unique_ptr<nettest::NginxServer> nginx;
    static bool serving;
};

std::unique_ptr<kit::TempFolder> Download::site;
std::unique_ptr<std::string> Download::content;
std::unique_ptr<nettest::NginxServer> Download::nginx;
bool Download::serving = false;

TEST_F(Download, LargeFileOverPlainHttpArrivesIntact) {
    expectWholeFile(false);
}

TEST_F(Download, LargeFileOverTlsArrivesIntact) {
    expectWholeFile(true);
}

TEST_F(Download, RealServerAnswersForSmallAndMissingFiles) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        std::string body;
        std::string error;
        EXPECT_TRUE(net::httpGet(request(tls, "/latest.txt"), body, error)) << error;
        EXPECT_EQ(body, "MARULLA-UPDATE 1\n");

        // SetUpTestSuite writes two files into the folder and this is neither of them, so nginx
        // answers 404.
        EXPECT_FALSE(net::httpGet(request(tls, "/fehlt.txt"), body, error));
        EXPECT_EQ(error, "Auf dem Server liegt diese Datei nicht (404).");

        net::HttpRequest small = request(tls, "/release.bin");
        // One byte less than the file, 67108863, is the largest limit that must still refuse it.
        small.maxBytes = FILE_SIZE - 1;
        EXPECT_FALSE(net::httpGet(small, body, error));
        EXPECT_EQ(error, "Die Datei ist größer als erwartet.");
    }
}

}  // namespace
