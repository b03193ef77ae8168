// The HTTP GET client against scripted servers on 127.0.0.1: each server reads
// the request, answers with the bytes a case gives, and then closes or keeps
// the connection open.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/https.h"
#include "tests/kit/files.h"
#include "tests/kit/loopback_server.h"
#include "tests/kit/certificates.h"

namespace {

using nettest::Peer;
using nettest::ScriptedServer;

const int CLIENT_TIMEOUT_MS = 5000;  // of the client under test; only a fault waits that long
const int STALL_MS = 300;     // how long a silent server is given
// Bounds the waits inside a server script, so a client that sends no full request or does not hang
// up cannot hold a test for good.
const int SERVER_WAIT_MS = 5000;

// The sentences are compared with the client's error text as a whole, so a change of wording there
// has to be made here too.
const char* const BAD_ANSWER = "Der Server hat nicht richtig geantwortet.";
const char* const TOO_LARGE = "Die Datei ist größer als erwartet.";
const char* const INCOMPLETE = "Die Datei ist nicht vollständig angekommen.";
const char* const NO_ANSWER = "Der Server antwortet nicht.";

// An EXPECT and not an ASSERT, because a fatal assertion needs a function that returns void. The
// failure is recorded and the reference is returned all the same.
const testcerts::Certificates& checkedCerts() {
    const testcerts::Certificates& made = testcerts::certificates();
    EXPECT_TRUE(made.ok) << made.error;
    return made;
}

// ServerIdentity takes the contents of the certificate and key files here, not their paths.
nettest::ServerIdentity localhostServer() {
    return {kit::readFile(checkedCerts().localhost.certFile), kit::readFile(checkedCerts().localhost.keyFile)};
}

// Trust stays at its defaults, which a plain connection does not need. Tests over TLS change tls,
// host and trust on the returned request.
net::HttpRequest plainRequest(int port) {
    net::HttpRequest request;
    request.host = "127.0.0.1";
    request.port = port;
    request.tls = false;
    request.path = "/latest.txt";
    request.timeoutMs = CLIENT_TIMEOUT_MS;
    return request;
}

// Close ends the stream after the answer, which is what ends a body without a length. StayOpen
// leaves that signal out, so the client must stop by a limit or by its timeout.
enum class AfterAnswer { Close, StayOpen };

// Reads the request, sends `answer`, then closes or waits for the client to go.
ScriptedServer::Script answerWith(std::string answer, AfterAnswer after = AfterAnswer::Close) {
    // The lambda owns its copy of the answer, because the script runs after answerWith has
    // returned.
    return [answer = std::move(answer), after](Peer& peer) {
        // The request is read up to its blank line before anything is sent. Closing a socket that
        // still holds unread input can reset the connection and take the answer with it.
        peer.receiveUntil("\r\n\r\n", SERVER_WAIT_MS);
        peer.sendAll(answer);
        if (after == AfterAnswer::StayOpen)
            peer.waitClosed(SERVER_WAIT_MS);
    };
}

struct Result {
    bool ok = false;
    std::string body;
    std::string error;
};

// Both strings start as "old", so a test that expects an empty one proves that httpGet cleared it
// and did not just leave it alone.
Result get(const net::HttpRequest& request) {
    Result result;
    result.body = "old";
    result.error = "old";
    result.ok = net::httpGet(request, result.body, result.error);
    return result;
}

// One server and one request per call; the server is a local, so it lives until get() has
// returned. The default limit of 1048576 bytes is 1 MiB, far above the bodies in these tests.
Result getFromServer(const std::string& answer, AfterAnswer after = AfterAnswer::Close,
                     std::uint64_t maxBytes = 1048576, int timeoutMs = CLIENT_TIMEOUT_MS) {
    ScriptedServer server(answerWith(answer, after));
    net::HttpRequest request = plainRequest(server.port());
    request.maxBytes = maxBytes;
    request.timeoutMs = timeoutMs;
    return get(request);
}

// Every header passed in must bring its own "\r\n"; the last "\r\n" is the blank line that ends
// the head. okHead() gives "HTTP/1.0 200 OK\r\n\r\n", a head that announces no length.
std::string okHead(const std::string& headers = "") {
    return "HTTP/1.0 200 OK\r\n" + headers + "\r\n";
}

//------------------------------------------------------------------------------
// Answers
//------------------------------------------------------------------------------

struct AnswerCase {
    const char* what;
    std::string answer;
    std::uint64_t maxBytes;
    bool ok;
    // The expected body when `ok` is true, otherwise the expected error sentence.
    std::string bodyOrError;
};

// Each answer is given byte for byte, so malformed heads can be written as easily as good ones.
// Neighbouring cases mark both sides of a rule: a length of 15 digits passes and one of 16 fails,
// even though both mean 3.
std::vector<AnswerCase> answerCases() {
    // Longer than the 16384 bytes allowed for a head, so the case that returns it whole shows that
    // this limit does not apply to the body. Announced as 50000 bytes, the same 40000 count as cut
    // short.
    const std::string big(40000, 'b');
    return {
        // Status line
        {"HTTP/1.0 with length", okHead("Content-Length: 5\r\n") + "Hallo", 1048576, true, "Hallo"},
        {"HTTP/1.1, shortest status line", "HTTP/1.1 200\r\n\r\nHi", 1048576, true, "Hi"},
        {"HTTP/2", "HTTP/2 200 OK\r\n\r\nHi", 1048576, false, BAD_ANSWER},
        {"status with a letter", "HTTP/1.0 2O0 OK\r\n\r\nHi", 1048576, false, BAD_ANSWER},
        {"two blanks", "HTTP/1.0  200 OK\r\n\r\nHi", 1048576, false, BAD_ANSWER},
        {"status line too short", "HTTP/1.0 20\r\n\r\nHi", 1048576, false, BAD_ANSWER},
        {"not HTTP", "ICY 200 OK\r\n\r\nHi", 1048576, false, BAD_ANSWER},
        {"404", "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnix", 1048576, false,
         "Auf dem Server liegt diese Datei nicht (404)."},
        {"302", "HTTP/1.0 302 Found\r\nLocation: /anders\r\n\r\n", 1048576, false,
         "Der Server meldet einen Fehler (302)."},
        {"500", "HTTP/1.1 500 Internal Server Error\r\n\r\n", 1048576, false,
         "Der Server meldet einen Fehler (500)."},
        // Head
        {"bare line feeds, stream ends", "HTTP/1.0 200 OK\nContent-Length: 2\n\nHi", 1048576, false, BAD_ANSWER},
        {"stream ends in the head", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n", 1048576, false, BAD_ANSWER},
        {"nothing at all", "", 1048576, false, BAD_ANSWER},
        {"head over 16384 bytes and a read", okHead("X-Fill: " + std::string(40000, 'f') + "\r\n") + "Hi", 1048576,
         false, BAD_ANSWER},
        {"long head within the limit", okHead("X-Fill: " + std::string(16000, 'f') + "\r\n") + "Hi", 1048576, true,
         "Hi"},
        // Content-Length
        {"blanks and tabs around the length", okHead("Content-Length: \t 3 \t\r\n") + "abc", 1048576, true, "abc"},
        {"name in any case", okHead("content-LENGTH:2\r\n") + "abc", 1048576, true, "ab"},
        {"empty length", okHead("Content-Length:\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"blank length", okHead("Content-Length:  \t\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"non-digit", okHead("Content-Length: 3x\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"sign", okHead("Content-Length: +3\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"blank inside", okHead("Content-Length: 1 2\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"15 digits", okHead("Content-Length: 000000000000003\r\n") + "abc", 1048576, true, "abc"},
        {"16 digits", okHead("Content-Length: 0000000000000003\r\n") + "abc", 1048576, false, BAD_ANSWER},
        {"blank before the colon: other header", okHead("Content-Length : 99\r\n") + "abc", 1048576, true, "abc"},
        {"later length wins", okHead("Content-Length: 99\r\nContent-Length: 3\r\n") + "abcdef", 1048576, true,
         "abc"},
        {"line without colon ignored", okHead("Kaputt\r\nContent-Length: 1\r\n") + "abc", 1048576, true, "a"},
        // Body
        {"longer body is cut", okHead("Content-Length: 3\r\n") + "abcdef", 1048576, true, "abc"},
        {"body cut short", okHead("Content-Length: 10\r\n") + "abc", 1048576, false, INCOMPLETE},
        {"long body cut short", okHead("Content-Length: 50000\r\n") + big, 1048576, false, INCOMPLETE},
        {"unknown length until the end", okHead() + big, 1048576, true, big},
        {"announced length above maxBytes", okHead("Content-Length: 11\r\n") + "0123456789A", 10, false, TOO_LARGE},
        {"actual length above maxBytes", okHead() + "0123456789A", 10, false, TOO_LARGE},
        {"length exactly maxBytes", okHead("Content-Length: 10\r\n") + "0123456789", 10, true, "0123456789"},
        {"maxBytes 0, length 0", okHead("Content-Length: 0\r\n"), 0, true, ""},
        {"maxBytes 0, nothing until the end", okHead(), 0, true, ""},
        {"maxBytes 0, one byte", okHead() + "x", 0, false, TOO_LARGE},
    };
}

TEST(HttpGet, AnswersGiveTheBodyOrTheRightSentence) {
    for (const AnswerCase& c : answerCases()) {
        SCOPED_TRACE(c.what);
        // The server closes after its answer, so a missing rest shows up as the end of the stream
        // and not as a timeout.
        Result result = getFromServer(c.answer, AfterAnswer::Close, c.maxBytes);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(c.ok ? result.body : result.error, c.bodyOrError);
        // The other string must be empty: no error after a success, and no partial body after a
        // failure.
        EXPECT_EQ(c.ok ? result.error : result.body, "");
    }
}

// The end of the stream changes the meaning of the same bytes. "Content-Length: 10" with "abc" is
// an incomplete file when the server closes, but here, with the connection held open, the client
// can only run out of time.
TEST(HttpGet, ServerThatStopsSendingDoesNotAnswer) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no head", ""},
        {"half a head", "HTTP/1.0 200 OK\r\n"},
        {"half a body", okHead("Content-Length: 10\r\n") + "abc"},
        {"body of unknown length", okHead() + "abc"},
    };
    for (const auto& [what, answer] : cases) {
        SCOPED_TRACE(what);
        // The short timeout is there because each of these cases waits it out in full.
        Result result = getFromServer(answer, AfterAnswer::StayOpen, 1048576, STALL_MS);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, NO_ANSWER);
        EXPECT_EQ(result.body, "");
    }
}

// Without carriage returns the head never ends; the client stops reading once
// more than 16384 bytes have come.
TEST(HttpGet, HeadOfBareLineFeedsFailsAfter16384Bytes) {
    // The first "\r\n\r\n" would end the head, and this answer has none, so its 40000 bytes of x
    // count as head too and carry it past the limit.
    std::string answer = "HTTP/1.0 200 OK\nContent-Length: 40000\n\n" + std::string(40000, 'x');
    // The connection stays open, so neither the end of the stream nor a timeout explains the
    // result: a timeout would give NO_ANSWER instead of BAD_ANSWER.
    Result result = getFromServer(answer, AfterAnswer::StayOpen);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, BAD_ANSWER);
}

//------------------------------------------------------------------------------
// Request
//------------------------------------------------------------------------------

// The Host line names the port unless it is the scheme's default (80 plain, 443 TLS).
TEST(HttpRequestText, NamesThePortUnlessItIsTheDefault) {
    struct Case {
        bool tls;
        int port;
        const char* hostLine;
    };
    // The default depends on the scheme, so 443 is named on a plain connection and 80 over TLS.
    // Ports 1 and 65535 are the two ends of the usable range.
    const Case cases[] = {
        {false, 80, "localhost"},        {false, 443, "localhost:443"}, {false, 8080, "localhost:8080"},
        {true, 443, "localhost"},        {true, 80, "localhost:80"},    {true, 8443, "localhost:8443"},
        {false, 1, "localhost:1"},       {true, 65535, "localhost:65535"},
    };
    for (const Case& c : cases) {
        net::HttpRequest request;
        request.host = "localhost";
        request.port = c.port;
        request.tls = c.tls;
        request.path = "/windows/latest.txt?v=1";
        SCOPED_TRACE((c.tls ? "TLS port " : "plain port ") + std::to_string(c.port));
        // The whole text is compared, so the order of the headers counts too. HTTP/1.0 keeps a
        // server from sending the body in chunks, and "identity" asks for it without compression.
        EXPECT_EQ(net::requestText(request), std::string("GET /windows/latest.txt?v=1 HTTP/1.0\r\nHost: ") + c.hostLine +
                                                 "\r\nUser-Agent: VelbrinMarulla\r\nAccept-Encoding: identity\r\n\r\n");
    }
}

// An IPv6 address (as the settings give it, without brackets) goes into brackets.
TEST(HttpRequestText, WritesAnIpv6HostInBrackets) {
    // `tls` is left at its default. The first expectation has no port after the brackets for 443,
    // so it holds only while that default is TLS.
    net::HttpRequest request;
    request.host = "::1";
    request.path = "/";
    request.port = 443;
    EXPECT_NE(net::requestText(request).find("\r\nHost: [::1]\r\n"), std::string::npos);
    request.port = 8443;
    EXPECT_NE(net::requestText(request).find("\r\nHost: [::1]:8443\r\n"), std::string::npos);
}

// What arrives at a server on a free port, plain and over TLS.
TEST(HttpGet, SendsExactlyTheRequestText) {
    // The server gets a pointer to this identity, so it is declared outside the loop and outlives
    // each server.
    const nettest::ServerIdentity identity = localhostServer();
    for (bool tls : {false, true}) {
        // These three are declared outside the block because the script writes into `received` and
        // the checks come after the server is gone.
        std::string received;
        Result result;
        net::HttpRequest request;
        {
            ScriptedServer server(
                [&received](Peer& peer) {
                    received = peer.receiveUntil("\r\n\r\n", SERVER_WAIT_MS);
                    peer.sendAll(okHead("Content-Length: 2\r\n") + "ok");
                },
                tls ? &identity : nullptr);
            ASSERT_TRUE(server.listening());
            request = plainRequest(server.port());
            // The test certificate is made out to localhost, so the TLS pass has to connect by
            // that name; the plain pass can use the address.
            request.host = tls ? "localhost" : "127.0.0.1";
            request.tls = tls;
            request.path = "/windows/latest.txt?v=1";
            request.trust.systemRoots = false;
            request.trust.extraRoots = checkedCerts().caPem;
            result = get(request);
        }
        SCOPED_TRACE(tls ? "TLS" : "plain");
        // The expected text is built from the request that was sent, so a mistake in requestText
        // itself would show on both sides. The next check therefore looks for the Host line on its
        // own, with the port named because a free port is not the scheme's default.
        EXPECT_EQ(received, net::requestText(request));
        EXPECT_NE(received.find("Host: " + request.host + ":" + std::to_string(request.port) + "\r\n"),
                  std::string::npos)
            << received;
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, "ok");
    }
}

// Three failures that come before any HTTP is exchanged: a refused connection, an unknown host
// name and a TLS setup without roots. In each, httpGet must hand on the sentence of the layer
// below.
TEST(HttpGet, ConnectionFailuresPassTheirSentenceOn) {
    const nettest::ClosedPort closed;
    ASSERT_TRUE(closed.held());
    net::HttpRequest request = plainRequest(closed.port());
    Result refused = get(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Der Server ist nicht erreichbar.");
    EXPECT_EQ(refused.body, "");

    // The top-level domain .invalid is reserved and is not meant to resolve, so the lookup fails
    // wherever the test runs.
    request.host = "nosuchhost.invalid";
    EXPECT_EQ(get(request).error, "Der Server \"nosuchhost.invalid\" wurde nicht gefunden.");

    const nettest::ServerIdentity identity = localhostServer();
    // The script does nothing, because the client is expected to give up before a handshake.
    ScriptedServer server([](Peer&) {}, &identity);
    // A new request replaces the one with the unknown host, so nothing of the earlier cases
    // carries over.
    request = plainRequest(server.port());
    request.tls = true;
    request.host = "localhost";
    request.trust.systemRoots = false;  // and no extra roots: nothing to trust
    Result untrusting = get(request);
    EXPECT_FALSE(untrusting.ok);
    EXPECT_EQ(untrusting.error, "Die verschlüsselte Verbindung lässt sich nicht vorbereiten.");
}

//------------------------------------------------------------------------------
// Progress and cancel
//------------------------------------------------------------------------------

using Report = std::pair<std::uint64_t, std::uint64_t>;

struct ProgressCase {
    const char* what;
    std::string headers;
    // The second argument the callback should get: the announced length, or 0 when the head has no
    // Content-Length.
    std::uint64_t expected;
};

// The reports are kept in order and checked after the download: the totals must stay the same, the
// received counts must rise, and the last one must equal the body's size.
TEST(HttpGet, ProgressGrowsToTheWholeBody) {
    const std::string body = std::string(100000, 'p');
    const std::vector<ProgressCase> cases = {
        {"known length", "Content-Length: 100000\r\n", 100000},
        {"unknown length", "", 0},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(answerWith(okHead(c.headers) + body));
        net::HttpRequest request = plainRequest(server.port());
        std::vector<Report> reports;
        request.progress = [&reports](std::uint64_t received, std::uint64_t expected) {
            reports.emplace_back(received, expected);
            return true;
        };
        Result result = get(request);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, body);
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        // For the known length this is (100000, 100000), for the unknown one (100000, 0).
        EXPECT_EQ(reports.back(), Report(body.size(), c.expected));
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, c.expected);
            if (i > 0) {
                // Strictly greater, so a report without new bytes since the last one fails the
                // test.
                EXPECT_GT(reports[i].first, reports[i - 1].first);
            }
        }
    }
}

TEST(HttpGet, ProgressAnsweringFalseCancels) {
    ScriptedServer server(answerWith(okHead("Content-Length: 100000\r\n") + std::string(100000, 'c')));
    net::HttpRequest request = plainRequest(server.port());
    int calls = 0;
    request.progress = [&calls](std::uint64_t received, std::uint64_t) {
        ++calls;
        // Reports below 20000 bytes let the download go on; the first one at or above that figure
        // cancels it, well before the 100000 that were announced.
        return received < 20000;
    };
    Result result = get(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Abgebrochen.");
    // The bytes that had arrived before the cancel must not be handed out.
    EXPECT_EQ(result.body, "");
    // More than one call means that the first report was below 20000 and the download continued
    // after it, so both answers of the callback were tried.
    EXPECT_GT(calls, 1);
}

}  // namespace
