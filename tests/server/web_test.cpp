// The server's web port against the real binary: the browser game's files
// with their headers, the WebSocket handshake and what it refuses, one line
// per text message, frames that are not this protocol, the game port's
// limits on WebSocket connections, HTTPS and WSS, and a browser and a
// desktop player in one match.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/certificates.h"
#include "tests/server/server_fixture.h"
#include "tests/server/web_client.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_LINE = 2048;  // the game port's line limit

// Without a line break find() gives npos and the whole text is returned, so the "" of a failed
// request() stays "" and shows up in the comparison.
std::string statusOf(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// The value of a header of an answer's head, "" when it has none.
std::string headerOf(const std::string& head, const std::string& name) {
    // The leading line break ties the name to the start of a line, so it can't match inside a
    // value or a longer name. The comparison is case-sensitive.
    const std::string wanted = "\r\n" + name + ": ";
    const std::size_t at = head.find(wanted);
    if (at == std::string::npos) return "";
    const std::size_t start = at + wanted.size();
    // The last header has no line break after it, as request() cuts the head there. find() then
    // gives npos, and the huge count makes substr() run to the end.
    return head.substr(start, head.find("\r\n", start) - start);
}

// The temporary stream is closed at the end of the statement, so the content is written out before
// a server started afterwards can read it.
void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// GoogleTest builds a new fixture for each test, so every test has its own folder, database and
// server process.
class WebPortTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs while the server member still exists, so its log can still be read; passing tests
        // print nothing.
        if (HasFailure()) std::cout << "server log:\n" << server.log() << "\n";
    }
    void start(std::vector<std::string> args = {}) {
        // The defaults go in front of the test's own options. The web port is given as 0, and the
        // tests take the actual number from server.webPort once the server runs.
        args.insert(args.begin(), {"--db", folder.file("stapix.db"), "--web-port", "0"});
        // A failed ASSERT leaves only this function. Callers wrap it in ASSERT_NO_FATAL_FAILURE,
        // or the test would run on without a server.
        ASSERT_TRUE(server.start(args)) << server.log();
    }
    // Usable only after start(), which is when the port is known.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.webPort); }
    std::string origin() const { return "http://" + host(); }
    // A WebSocket signed in as a guest.
    void openAsGuest(WebClient& client, const std::string& name) {
        ASSERT_TRUE(client.open(server.webPort));
        client.sendText("HELLO 2");
        client.sendText("GUEST " + name);
        // waitFor() passes over the answer to HELLO on its way to "ME ".
        ASSERT_NE(client.waitFor("ME "), "") << name << " did not get in";
    }

    TempFolder folder;
    // Declared after the folder and so destroyed before it: the server goes first, then the folder
    // with its database.
    ServerProcess server;
};

TEST_F(WebPortTest, ServesTheGamesFilesWithTheirHeaders) {
    const fs::path site = fs::path(folder.path) / "site";
    fs::create_directories(site);
    writeFile(site / "index.html", "<!doctype html><title>Velbrin Stapix</title>");
    writeFile(site / "game.0123456789abcdef.js", std::string(4000, 'a'));
    // Deliberately no real gzip data: the text alone shows which of the two files was sent.
    writeFile(site / "game.0123456789abcdef.js.gz", "compressed");
    ASSERT_NO_FATAL_FAILURE(start({"--web-root", site.string()}));

    WebClient page;
    ASSERT_TRUE(page.connect(server.webPort));
    // A plain request after connect(), without the WebSocket handshake that open() would make.
    std::string head = page.request("GET / HTTP/1.1\r\nHost: " + host() + "\r\nAccept-Encoding: gzip\r\n\r\n");
    ASSERT_EQ(statusOf(head), "HTTP/1.1 200 OK") << head;
    EXPECT_EQ(headerOf(head, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(headerOf(head, "Cache-Control"), "no-store") << "the page must never come from a cache";
    EXPECT_EQ(headerOf(head, "X-Content-Type-Options"), "nosniff");
    const std::string policy = headerOf(head, "Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos) << policy;
    // The policy has to name the WebSocket address with the port of this run, so the expected text
    // is built from host().
    EXPECT_NE(policy.find("connect-src 'self' ws://" + host() + ";"), std::string::npos) << policy;
    // True only if the server closed the stream, so this checks the end of the connection as well
    // as collecting the whole body.
    ASSERT_TRUE(page.readToEnd());
    EXPECT_EQ(page.body, "<!doctype html><title>Velbrin Stapix</title>") << "the connection ends after the answer";

    WebClient script;
    ASSERT_TRUE(script.connect(server.webPort));
    // gzip stands second in the list and carries a weight, so the server must parse the header and
    // not just compare it with "gzip".
    head = script.request("GET /game.0123456789abcdef.js HTTP/1.1\r\nHost: " + host() +
                          "\r\nAccept-Encoding: deflate, gzip;q=0.8\r\n\r\n");
    EXPECT_EQ(headerOf(head, "Content-Encoding"), "gzip") << head;
    EXPECT_EQ(headerOf(head, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(headerOf(head, "Cache-Control"), "public, max-age=31536000, immutable");
    // Only the page carries the policy; the script is expected to come without one.
    EXPECT_EQ(headerOf(head, "Content-Security-Policy"), "");
    ASSERT_TRUE(script.readToEnd());
    EXPECT_EQ(script.body, "compressed");

    WebClient plain;  // a browser that takes no gzip
    ASSERT_TRUE(plain.connect(server.webPort));
    head = plain.request("GET /game.0123456789abcdef.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(headerOf(head, "Content-Encoding"), "");
    // Tells caches that the answer depends on the request's Accept-Encoding, so the gzip variant
    // isn't handed to a client that can't read it.
    EXPECT_EQ(headerOf(head, "Vary"), "Accept-Encoding");
    ASSERT_TRUE(plain.readToEnd());
    EXPECT_EQ(plain.body, std::string(4000, 'a'));

    struct Refusal {
        const char* what;
        std::string request;
        const char* status;
    };
    // Each request ends with a blank line, also the one that isn't HTTP, so the server has a
    // complete head to judge. The path out of the folder aims at the database start() places above
    // the site folder, a file that exists. The filler of 9000 bytes alone exceeds the 8192 of 8
    // KiB.
    const Refusal refusals[] = {
        {"a file it does not have", "GET /missing.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "404 Not Found"},
        {"a path out of the folder", "GET /../stapix.db HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "404 Not Found"},
        {"a method other than GET and HEAD", "POST / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n\r\n",
         "405 Method Not Allowed"},
        {"no host", "GET / HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"a host that is no host name", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "400 Bad Request"},
        {"not HTTP at all", "HELLO 2\r\n\r\n", "400 Bad Request"},
        {"headers beyond 8 KiB", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Fill: " + std::string(9000, 'x') + "\r\n\r\n",
         "431 Request Header Fields Too Large"},
    };
    // A new client for each case, since the server is expected to close the connection after every
    // refusal.
    for (const Refusal& refusal : refusals) {
        WebClient client;
        ASSERT_TRUE(client.connect(server.webPort));
        EXPECT_EQ(statusOf(client.request(refusal.request)), std::string("HTTP/1.1 ") + refusal.status) << refusal.what;
        EXPECT_TRUE(client.readToEnd()) << refusal.what << ": the connection stays open";
    }
}

TEST_F(WebPortTest, HandshakeAcceptsOnlyPagesOfThisServer) {
    // The option is given with a slash at the end, while browsers send an Origin without one, as
    // the second case does. The server has to match the two.
    ASSERT_NO_FATAL_FAILURE(start({"--web-origin", "https://spiel.example.org/"}));
    // Changes the first occurrence only and returns the text as it was when `from` is missing. If
    // upgradeRequest() changes its wording, a case may thus send the good request and fail on its
    // status.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string good = upgradeRequest(host(), origin());
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    // The refused origins with this host's address differ from the right one in a single part,
    // port or scheme, so a check of the host name alone would not pass. Each of the later cases
    // spoils one thing in an otherwise good request.
    const Case cases[] = {
        {"a page of this server", good, "101 Switching Protocols"},
        {"a page the operator allowed", upgradeRequest(host(), "https://spiel.example.org"), "101 Switching Protocols"},
        {"another site's page", upgradeRequest(host(), "http://spiel.example.net"), "403 Forbidden"},
        {"this host on another port", upgradeRequest(host(), "http://127.0.0.1:1"), "403 Forbidden"},
        {"this host under https", upgradeRequest(host(), "https://" + host()), "403 Forbidden"},
        {"no origin", upgradeRequest(host(), ""), "403 Forbidden"},
        {"a key of 5 bytes", upgradeRequest(host(), origin(), "c2hvcnQ="), "400 Bad Request"},
        {"a key that is no base64", upgradeRequest(host(), origin(), "!!!!!!!!!!!!!!!!!!!!!!=="), "400 Bad Request"},
        {"an older protocol version", replaced(good, "Version: 13", "Version: 8"), "426 Upgrade Required"},
        {"no upgrade", replaced(good, "Upgrade: websocket\r\n", ""), "426 Upgrade Required"},
        {"HTTP/1.0", replaced(good, "HTTP/1.1", "HTTP/1.0"), "426 Upgrade Required"},
        {"POST", replaced(good, "GET", "POST"), "405 Method Not Allowed"},
    };
    for (const Case& c : cases) {
        WebClient client;
        ASSERT_TRUE(client.connect(server.webPort));
        const std::string head = client.request(c.request);
        EXPECT_EQ(statusOf(head), std::string("HTTP/1.1 ") + c.status) << c.what;
        // After a 101 the connection stays open for frames, so reading to the end would only run
        // into the timeout. Here the accept value is compared instead; the good requests use the
        // default key, to which SAMPLE_ACCEPT belongs.
        if (std::string(c.status).rfind("101", 0) == 0)
            EXPECT_EQ(headerOf(head, "Sec-WebSocket-Accept"), SAMPLE_ACCEPT) << c.what;
        else
            EXPECT_TRUE(client.readToEnd()) << c.what << ": the connection stays open";
    }
}

TEST_F(WebPortTest, EachTextMessageIsOneLine) {
    ASSERT_NO_FATAL_FAILURE(start());
    WebClient browser;
    ASSERT_TRUE(browser.open(server.webPort));
    // One message in two frames is one line.
    browser.sendFrame(Text, "HEL", false);
    // The opcode Continuation carries on the text message begun above, and only this frame is
    // marked as the last. The server should see "HELLO 2".
    browser.sendFrame(Continuation, "LO 2", true);
    EXPECT_EQ(browser.waitFor("WELCOME"), "WELCOME 1");
    browser.sendText("GUEST Webby\n");  // a line feed at the end changes nothing
    EXPECT_EQ(browser.waitFor("ME "), "ME g Webby");
    // A ping is answered with its payload, and counts as the peer's sign of life.
    browser.sendFrame(Ping, "tick");
    WebClient::Frame frame;
    // Read directly, because waitFor() skips everything but text and close frames. The pong has to
    // be the very next frame.
    ASSERT_TRUE(browser.readFrame(frame, 5000));
    EXPECT_EQ(frame.opcode, Pong);
    EXPECT_EQ(frame.payload, "tick");

    struct Split {
        const char* what;
        std::vector<std::string> messages;
    };
    // Messages and lines must match one to one. "HEL" is a line of its own and already wrong, and
    // a line feed in the middle doesn't start a second line.
    const Split splits[] = {
        {"a line in two messages", {"HEL", "LO 2"}},
        {"two lines in one message", {"HELLO 2\nPING 1"}},
    };
    for (const Split& split : splits) {
        WebClient client;
        ASSERT_TRUE(client.open(server.webPort));
        for (const std::string& message : split.messages) client.sendText(message);
        EXPECT_EQ(client.waitFor("ERROR"), "ERROR syntax") << split.what;
        EXPECT_TRUE(client.waitClosed()) << split.what;
        // A line error is still told as text and then followed by a normal close, unlike the frame
        // errors of the next test with their own codes.
        EXPECT_EQ(client.closeCode, 1000) << split.what;
    }
}

TEST_F(WebPortTest, FramesOfAnotherKindCloseTheSocket) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* what;
        std::function<void(WebClient&)> send;
        int closeCode;
    };
    // The expected values are the protocol's close codes: 1002 protocol error, 1003 unsupported
    // data, 1007 invalid text, 1009 too big. In the fragment case no frame is marked as the last,
    // yet 30 * 100 = 3000 bytes exceed the limit, so the server must count while the message is
    // still growing.
    const Case cases[] = {
        {"a binary frame", [](WebClient& c) { c.sendFrame(Binary, "HELLO 2"); }, 1003},
        {"a message far beyond the line length", [](WebClient& c) { c.sendText(std::string(MAX_LINE + 100, 'x')); },
         1009},
        {"the same in fragments", [](WebClient& c) {
             for (int i = 0; i < 30; ++i) c.sendFrame(i == 0 ? Text : Continuation, std::string(100, 'x'), false);
         }, 1009},
        {"an unmasked frame", [](WebClient& c) { c.sendFrame(Text, "HELLO 2", true, false); }, 1002},
        {"text that is no UTF-8", [](WebClient& c) { c.sendText("HELLO \xff"); }, 1007},
    };
    for (const Case& c : cases) {
        WebClient client;
        ASSERT_TRUE(client.open(server.webPort));
        // Send results are ignored: the server may close while a case is still sending, and only
        // its close code matters.
        c.send(client);
        EXPECT_TRUE(client.waitClosed()) << c.what;
        EXPECT_EQ(client.closeCode, c.closeCode) << c.what;
        // No text may come before the close: these errors are answered by the close frame alone,
        // without an ERROR line.
        EXPECT_TRUE(client.received.empty()) << c.what;
    }
}

TEST_F(WebPortTest, GamePortLimitsHoldForLines) {
    // One second keeps the timeout case short, well within the 5 seconds waitFor() allows by
    // default. The limit holds for the other cases too, but they provoke their error at once.
    ASSERT_NO_FATAL_FAILURE(start({"--identify-seconds", "1"}));
    struct Case {
        const char* what;
        std::function<void(WebClient&)> send;
        const char* error;
    };
    // One byte over the limit, 2049, is still accepted as a message and refused as a line, while
    // the 2148 bytes of the previous test end in close code 1009. The 200 lines or pings are sent
    // without a pause to exceed the rate; empty ping frames count like lines.
    const Case cases[] = {
        {"a line longer than the line limit", [](WebClient& c) { c.sendText(std::string(MAX_LINE + 1, 'x')); },
         "ERROR syntax"},
        {"lines beyond the rate", [](WebClient& c) {
             c.sendText("HELLO 2");
             for (int i = 0; i < 200; ++i) c.sendText("PING " + std::to_string(i));
         }, "ERROR rate"},
        {"ping frames beyond the rate", [](WebClient& c) {
             c.sendText("HELLO 2");
             for (int i = 0; i < 200; ++i) c.sendFrame(Ping, "");
         }, "ERROR rate"},
        {"no identification", [](WebClient& c) { c.sendText("HELLO 2"); }, "ERROR timeout"},
    };
    for (const Case& c : cases) {
        WebClient client;
        ASSERT_TRUE(client.open(server.webPort));
        c.send(client);
        // Answers to HELLO and PING may come first; waitFor() passes over them to the first ERROR,
        // which must match in full.
        EXPECT_EQ(client.waitFor("ERROR"), c.error) << c.what;
        EXPECT_TRUE(client.waitClosed()) << c.what;
    }
}

TEST_F(WebPortTest, ConnectionsPerAddressCountBothPorts) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-per-address", "2"}));
    // One connection on each port uses up the limit of 2. Both objects must live to the end of the
    // test, as a WebClient closes its socket when destroyed.
    LineClient desktop = guestClient(server.port, "Anna");
    WebClient browser;
    ASSERT_NO_FATAL_FAILURE(openAsGuest(browser, "Webby"));

    WebClient third;  // the browser is told as the game would be
    // The handshake must succeed although the server is full: a browser's script can't see the
    // HTTP status of a refused handshake, but it can read a text message.
    ASSERT_TRUE(third.open(server.webPort));
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR serverfull");
    EXPECT_TRUE(third.waitClosed());
    WebClient page;  // a page request is refused as well
    ASSERT_TRUE(page.connect(server.webPort));
    // Without a WebSocket there is no ERROR line to send, so the refusal comes as an HTTP status.
    EXPECT_EQ(statusOf(page.request("GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
}

TEST_F(WebPortTest, BrowserAndDesktopPlayerShareAMatch) {
    ASSERT_NO_FATAL_FAILURE(start());
    WebClient browser;
    ASSERT_NO_FATAL_FAILURE(openAsGuest(browser, "Webby"));
    browser.sendText("CREATE");
    const std::string room = browser.waitFor("ROOM ");
    // "ROOM ", five characters of room code, a space and one digit: 5 + 5 + 2 = 12. Checked first
    // because substr(5, 5) below throws on a text shorter than 5.
    ASSERT_EQ(room.size(), 12u) << room;
    LineClient desktop = guestClient(server.port, "Anna");
    desktop.line("JOIN " + room.substr(5, 5));
    // The same code comes back with a 2: the desktop is the second player and the browser, which
    // made the room, the first.
    ASSERT_EQ(desktop.waitFor("ROOM "), "ROOM " + room.substr(5, 5) + " 2");
    EXPECT_NE(browser.waitFor("PLAYER 2 "), "");
    browser.sendText("READY 1");
    desktop.line("READY 1");
    // GO needs READY from both sides. It gets 10 seconds instead of the usual 5.
    ASSERT_NE(browser.waitFor("GO", 10000), "");
    ASSERT_NE(desktop.waitFor("GO", 10000), "");

    // The browser's key reaches the match: the desktop sees its answer.
    browser.sendText("IN 1 0");
    EXPECT_NE(desktop.waitFor("S 1 1 "), "") << "the desktop player saw no answer to the browser's key";
    // The desktop player drops its pieces until its stack reaches the top.
    std::string end;
    // The desktop counts its own inputs from 1. An empty `end` means no END came within 50 ms, so
    // the loop sends the next one, 199 at most.
    for (int seq = 1; seq < 200 && end.empty(); ++seq) {
        desktop.line("IN " + std::to_string(seq) + " 3");
        end = desktop.waitFor("END ", 50);
    }
    // The desktop topped out, so the end must name player 1, the browser.
    ASSERT_EQ(end.rfind("END 1 ", 0), 0u) << end;
    // The whole line is compared, so both players must get exactly the same result.
    EXPECT_EQ(browser.waitFor("END "), end) << "the browser was told the same end";
}

TEST_F(WebPortTest, BrowserThatStopsReadingIsDropped) {
    // The small limits on the server's side, with the 1024-byte receive buffer of the browser
    // below, let unread data pile up soon. With the system's own buffer sizes much more would have
    // to be written before the server noticed.
    ASSERT_NO_FATAL_FAILURE(start({"--max-outbox", "1024", "--send-buffer", "1024"}));
    WebClient browser;
    ASSERT_TRUE(browser.open(server.webPort, "", 1024));
    browser.sendText("HELLO 2");
    browser.sendText("GUEST Slow");
    ASSERT_NE(browser.waitFor("ME "), "");
    browser.sendText("CREATE");
    const std::string room = browser.waitFor("ROOM ");
    ASSERT_EQ(room.size(), 12u) << room;
    LineClient desktop = guestClient(server.port, "Anna");
    desktop.line("JOIN " + room.substr(5, 5));
    browser.sendText("READY 1");
    desktop.line("READY 1");
    ASSERT_NE(desktop.waitFor("GO", 10000), "");
    // From here the browser reads nothing; the desktop player's pieces keep
    // the server writing to it, until it is dropped and the match ends. A
    // top-out before that starts a rematch (the browser still sends).
    const int pattern[] = {0, 0, 0, 0, 3, 1, 1, 1, 1, 3, 0, 0, 3, 1, 1, 3, 3, 5, 0, 0, 0, 3, 4, 1, 1, 1, 3};
    // The loop ends at this deadline even if the browser is never dropped; the ASSERT after it
    // then fails with the server's log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    bool gone = false;
    std::string line;
    for (std::uint32_t seq = 1; !gone && std::chrono::steady_clock::now() < deadline; ++seq) {
        // The 27 keys repeat: input 1 takes pattern[1], input 27 wraps round to pattern[0]. `seq`
        // runs on through a rematch and is not reset.
        desktop.line("IN " + std::to_string(seq) + " " + std::to_string(pattern[seq % std::size(pattern)]));
        while (!gone && desktop.readLine(line, 30)) {  // one input per 30 ms at most: under the line rate
            // Any END other than "END 2 gone" is a top-out. Both sides must send READY again, or
            // the server would have no more match data to write to the browser.
            if (line.rfind("END", 0) == 0 && line != "END 2 gone") {
                desktop.line("READY 1");
                browser.sendText("READY 1");
            }
            // "GONE 1" reports the loss of player 1, the browser, and ends both loops.
            gone = line == "GONE 1";
        }
    }
    ASSERT_TRUE(gone) << server.log();
    // The loops stop at "GONE 1" and only pass over this line, so it is looked up among everything
    // the desktop received.
    EXPECT_NE(std::find(desktop.received.begin(), desktop.received.end(), "END 2 gone"), desktop.received.end());
    // Makes sure the browser was dropped for not reading and not for another reason, such as a
    // rate limit or a lost connection.
    EXPECT_NE(server.log().find("dropped: too slow to read"), std::string::npos) << server.log();
}

TEST_F(WebPortTest, HttpsAndWssWithTheServersCertificate) {
    const testcerts::Certificates& certs = testcerts::certificates();
    // Without usable certificates the TLS options below would have nothing to point to.
    ASSERT_TRUE(certs.ok) << certs.error;
    const fs::path site = fs::path(folder.path) / "site";
    fs::create_directories(site);
    writeFile(site / "index.html", "<!doctype html>");
    ASSERT_NO_FATAL_FAILURE(start({"--tls-cert", certs.localhost.certFile, "--tls-key", certs.localhost.keyFile,
                                   "--web-root", site.string()}));
    const std::string host = "localhost:" + std::to_string(server.webPort);
    WebClient page;
    ASSERT_TRUE(page.connect(server.webPort, certs.caPem));
    const std::string head = page.request("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_EQ(statusOf(head), "HTTP/1.1 200 OK");
    EXPECT_NE(headerOf(head, "Content-Security-Policy").find("connect-src 'self' wss://" + host + ";"), std::string::npos);
    ASSERT_TRUE(page.readToEnd());
    EXPECT_EQ(page.body, "<!doctype html>");

    WebClient browser;
    ASSERT_TRUE(browser.open(server.webPort, certs.caPem)) << "no WebSocket over TLS";
    browser.sendText("HELLO 2");
    EXPECT_EQ(browser.waitFor("WELCOME"), "WELCOME 1");
}

}  // namespace
}  // namespace servertest
