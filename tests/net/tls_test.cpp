// The TLS session against real servers on 127.0.0.1: `openssl s_server` as an
// independent TLS implementation, and scripted loopback peers for the cases a
// real TLS server would not produce (silence, plain text).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <mbedtls/x509_crt.h>

#include "net/socket.h"
#include "net/tls.h"
#include "tests/kit/host_platform.h"
#include "tests/kit/files.h"
#include "tests/kit/loopback_server.h"
#include "tests/kit/certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const UNTRUSTED = "Das Zertifikat des Servers ist nicht vertrauenswürdig.";
const char* const NOT_BUILT = "Die verschlüsselte Verbindung ließ sich nicht aufbauen.";
// Stands for a failure before anything is sent, such as having no root to trust, whereas NOT_BUILT
// is for a handshake that was begun and broke off.
const char* const NOT_PREPARED = "Die verschlüsselte Verbindung lässt sich nicht vorbereiten.";
const int HANDSHAKE_MS = 5000;  // generous: only a broken handshake ever waits that long

// A failed setup is recorded as a test failure at this point, and the caller still gets the
// reference.
const testcerts::Certificates& certs() {
    const testcerts::Certificates& made = testcerts::certificates();
    EXPECT_TRUE(made.ok) << made.error;
    return made;
}

//------------------------------------------------------------------------------
// openssl s_server: answers every line with the line reversed and closes the
// connection with a close notification on the line "CLOSE".
//------------------------------------------------------------------------------

class OpenSslServer {
public:
    // Stays 0 until waitForPort() has read the number from the log.
    int port = 0;

    // Returns when the server takes connections or has failed to start. `version` is passed on as
    // an s_server option such as "-tls1_2", and port 0 in "-accept" lets the system choose a free
    // one, so servers can run side by side.
    OpenSslServer(const testcerts::KeyPair& pair, const char* version) {
        // Numbers the log files, s_server-1.log and so on, so that two servers alive at the same
        // time do not write into one file. It is atomic so that servers may also be made on
        // several threads.
        static std::atomic<int> serial{0};
        logFile = certs().folder + "/s_server-" + std::to_string(++serial) + ".log";
        const std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0",
                                               "-cert", nettest::hostPath(pair.certFile),
                                               "-key", nettest::hostPath(pair.keyFile), version, "-rev"};
        process.start(args, logFile, 120);
        waitForPort();
    }

    std::string log() const { return kit::readFile(logFile); }

private:
    nettest::HostProcess process;
    std::string logFile;

    // The server prints the port it listens on once it accepts connections.
    void waitForPort() {
        const std::string marker = "ACCEPT 127.0.0.1:";
        auto deadline = Clock::now() + std::chrono::seconds(10);
        // Ends in one of three ways: the port was read, ten seconds have passed, or the process
        // has stopped.
        while (port == 0 && Clock::now() < deadline) {
            std::string text = log();
            std::size_t at = text.find(marker);
            std::size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos)
                port = std::stoi(text.substr(at + marker.size()));
            else if (!process.running())
                break;  // it gave up; the log says why
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Not fatal to the test: the constructor still finishes, and later connections to port 0
        // fail with errors of their own.
        EXPECT_NE(port, 0) << "s_server did not start:\n" << log();
    }
};

//------------------------------------------------------------------------------
// The client side: a socket and the session over it, the session going first.
//------------------------------------------------------------------------------

struct Client {
    long long socket = -1;
    // Null when the connection or the handshake failed; `error` then holds the sentence.
    std::unique_ptr<net::TlsSession> session;
    std::string error;

    // Connects and shakes hands in one go. A failed connection is a test failure here, but a
    // failed handshake is not, because several tests expect one and look at `session` and `error`
    // themselves.
    Client(int port, const net::TrustOptions& trust, int timeoutMs = HANDSHAKE_MS) {
        socket = net::sys::openSocket("127.0.0.1", port, 2000, error);
        EXPECT_GE(socket, 0) << error;
        if (socket >= 0)
            session = net::TlsSession::handshake(socket, "localhost", trust, timeoutMs, error);
    }

    ~Client() {
        // The session works over the socket, so it has to go while the socket is still open. Left
        // to the members' own destruction, it would go after closeSocket.
        session.reset();
        net::sys::closeSocket(socket);
    }

    // Waits up to two seconds for something to read; the last result of read().
    long long readSoon(std::string& text) {
        // One deadline for the whole call, however many times the loop wakes up.
        auto deadline = Clock::now() + std::chrono::seconds(2);
        char buffer[256];
        for (;;) {
            // Reads before it waits, because the session may already hold decrypted bytes that no
            // longer make the socket look readable.
            long long got = session->read(buffer, sizeof buffer);
            if (got > 0)
                text.append(buffer, static_cast<std::size_t>(got));
            // -2 means nothing yet and is the one result that leads to another round. Bytes, 0 for
            // a closed connection and other errors go back to the caller.
            if (got != -2)
                return got;
            // The time left is worked out anew in each round. A wake-up can bring part of a TLS
            // record and no text, and must not start the two seconds again.
            auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (leftMs <= 0)
                return got;
            net::sys::waitFor(static_cast<unsigned long long>(socket), false, static_cast<int>(leftMs));
        }
    }

    // Sends a line and returns the server's answer to it.
    std::string echo(const std::string& line) {
        std::string sent = line + "\n";
        // The line has to go out in a single write; a partial one is a failure here.
        EXPECT_EQ(session->write(sent.data(), sent.size()), static_cast<long long>(sent.size()));
        std::string answer;
        // An answer may come in pieces, so they are collected up to the newline. When the
        // connection ends or the time runs out, what has come so far is returned and the caller's
        // comparison fails.
        while (answer.find('\n') == std::string::npos && readSoon(answer) > 0) {
        }
        return answer;
    }
};

net::TrustOptions onlyTestCa() {
    // No system roots, so a handshake succeeds or fails by the test CA alone.
    return {false, certs().caPem};
}

//------------------------------------------------------------------------------
// Built-in roots
//------------------------------------------------------------------------------

TEST(BuiltinRoots, AreTheIsrgRootsAsDebianShipsThem) {
    // The built-in text starts with a newline before the first PEM block, so the expected text
    // gets one as well.
    std::string shipped = "\n" + kit::readFile("/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt") +
                          kit::readFile("/usr/share/ca-certificates/mozilla/ISRG_Root_X2.crt");
    EXPECT_EQ(std::string(net::BUILTIN_ROOTS), shipped);
    EXPECT_EQ(std::strlen(net::BUILTIN_ROOTS), 2730u);
    EXPECT_EQ(net::BUILTIN_ROOTS_SIZE, 2731u);  // with the terminating NUL
}

TEST(BuiltinRoots, ParseAsIsrgRootX1AndX2) {
    struct Expected {
        const char* subject;
        int validUntil;
        mbedtls_pk_type_t key;
        size_t keyBits;
    };
    const Expected expected[] = {
        {"C=US, O=Internet Security Research Group, CN=ISRG Root X1", 2035, MBEDTLS_PK_RSA, 4096},
        {"C=US, O=Internet Security Research Group, CN=ISRG Root X2", 2040, MBEDTLS_PK_ECKEY, 384},
    };
    mbedtls_x509_crt chain;
    mbedtls_x509_crt_init(&chain);
    // For PEM input the size given to Mbed TLS must include the terminating NUL, hence
    // BUILTIN_ROOTS_SIZE and not strlen. A result of 0 means that each block was parsed; a
    // positive one would count those that were not.
    ASSERT_EQ(mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char*>(net::BUILTIN_ROOTS),
                                     net::BUILTIN_ROOTS_SIZE),
              0);
    const mbedtls_x509_crt* certificate = &chain;
    // Walks the expected roots and the parsed list in step, so their order matters.
    for (const Expected& root : expected) {
        ASSERT_NE(certificate, nullptr);
        char subject[200];
        char issuer[200];
        mbedtls_x509_dn_gets(subject, sizeof subject, &certificate->subject);
        mbedtls_x509_dn_gets(issuer, sizeof issuer, &certificate->issuer);
        EXPECT_STREQ(subject, root.subject);
        EXPECT_STREQ(issuer, root.subject);  // self-signed
        EXPECT_EQ(certificate->valid_to.year, root.validUntil);
        EXPECT_EQ(mbedtls_pk_get_type(&certificate->pk), root.key);
        EXPECT_EQ(mbedtls_pk_get_bitlen(&certificate->pk), root.keyBits);
        certificate = certificate->next;
    }
    // Nothing may follow the second root.
    EXPECT_EQ(certificate, nullptr);
    mbedtls_x509_crt_free(&chain);
}

//------------------------------------------------------------------------------
// Handshakes that succeed
//------------------------------------------------------------------------------

TEST(TlsHandshake, TrustedServerEchoesForEveryFormOfTheRoot) {
    struct Case {
        const char* label;
        net::TrustOptions trust;
        // A range and not one number, because the size of the system's bundle differs between
        // machines. Where the system roots are off the count is exact: the two built-in roots and
        // the test CA make 3.
        int minimumRoots;
        int maximumRoots;
    };
    const Case cases[] = {
        {"test CA as PEM", {false, certs().caPem}, 1, 1},
        {"test CA as DER", {false, certs().caDer}, 1, 1},
        {"test CA after other PEM blocks", {false, net::BUILTIN_ROOTS + certs().caPem}, 3, 3},
        {"test CA beside the system roots", {true, certs().caPem}, 100, 100000},
    };
    // One server for the four cases; each pass destroys its Client before the next one connects.
    OpenSslServer server(certs().localhost, "-tls1_2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Client client(server.port, c.trust);
        ASSERT_NE(client.session, nullptr) << client.error << "\n" << server.log();
        EXPECT_EQ(client.error, "");
        // The count belongs to the latest handshake, so it is read before another one starts.
        EXPECT_GE(net::lastRootCount(), c.minimumRoots);
        EXPECT_LE(net::lastRootCount(), c.maximumRoots);
        EXPECT_EQ(client.echo("hallo"), "ollah\n");
    }
}

TEST(TlsHandshake, ReadTellsNothingYetFromPeerClosed) {
    OpenSslServer server(certs().localhost, "-tls1_2");
    Client client(server.port, onlyTestCa());
    ASSERT_NE(client.session, nullptr) << client.error;
    char buffer[64];
    EXPECT_EQ(client.session->read(buffer, sizeof buffer), -2);  // the server sends nothing unasked

    // On this line the server sends its close notification and ends the connection.
    std::string close = "CLOSE\n";
    // "CLOSE\n" is 6 bytes, and the server acts on a complete line.
    ASSERT_EQ(client.session->write(close.data(), close.size()), 6);
    std::string text;
    // 0 is the orderly end, as opposed to the -2 above, and no text may come with it.
    EXPECT_EQ(client.readSoon(text), 0);
    EXPECT_EQ(text, "");
}

// Each thread has its own server, client, answer and error, so what the two can disturb is the
// state the handshakes share inside the client code. Different words show whether the answers were
// mixed up.
TEST(TlsHandshake, TwoHandshakesAtOnceOnTwoThreads) {
    OpenSslServer first(certs().localhost, "-tls1_2");
    OpenSslServer second(certs().localhost, "-tls1_2");
    std::string answers[2];
    std::string errors[2];
    auto talk = [](int port, const std::string& line, std::string& answer, std::string& error) {
        Client client(port, onlyTestCa());
        error = client.error;
        if (client.session)
            answer = client.echo(line);
    };
    // std::thread copies its arguments, so the result strings are wrapped in std::ref. They are
    // read after both joins, when no thread writes to them any longer.
    std::thread one(talk, first.port, "eins", std::ref(answers[0]), std::ref(errors[0]));
    std::thread two(talk, second.port, "zwei", std::ref(answers[1]), std::ref(errors[1]));
    one.join();
    two.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(answers[0], "snie\n");
    EXPECT_EQ(answers[1], "iewz\n");
}

//------------------------------------------------------------------------------
// Handshakes that fail, each with its sentence
//------------------------------------------------------------------------------

TEST(TlsHandshake, ServerRefusedWithTheReason) {
    // Four certificates that the client must refuse, each for a different reason, and one good
    // certificate on a server whose protocol version the client does not speak.
    struct Case {
        const char* label;
        const testcerts::KeyPair& pair;
        const char* version;
        const char* message;
    };
    const Case cases[] = {
        {"expired", certs().expired, "-tls1_2", "Das Zertifikat des Servers ist abgelaufen."},
        {"not yet valid", certs().notYetValid, "-tls1_2",
         "Das Zertifikat des Servers gilt noch nicht (stimmt die Uhr?)."},
        {"for another name", certs().otherName, "-tls1_2", "Das Zertifikat passt nicht zum Server \"localhost\"."},
        {"self-signed", certs().selfSigned, "-tls1_2", UNTRUSTED},
        {"server speaks only TLS 1.3", certs().localhost, "-tls1_3", NOT_BUILT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Certificate and version are fixed when s_server starts, so each case needs a server of
        // its own.
        OpenSslServer server(c.pair, c.version);
        Client client(server.port, onlyTestCa());
        EXPECT_EQ(client.session, nullptr);
        EXPECT_EQ(client.error, c.message);
    }
}

TEST(TlsHandshake, SystemRootsAloneDoNotTrustTheTestCa) {
    OpenSslServer server(certs().localhost, "-tls1_2");
    // Default options use the system roots and add none. The certificate is the one the other
    // tests accept, so the missing CA is what makes the handshake fail.
    Client client(server.port, net::TrustOptions{});
    EXPECT_EQ(client.session, nullptr);
    EXPECT_EQ(client.error, UNTRUSTED);
    EXPECT_GT(net::lastRootCount(), 100);  // Debian's bundle and the two built-in roots
}

TEST(TlsHandshake, ServerThatIsNotTlsFails) {
    nettest::ScriptedServer server([](nettest::Peer& peer) {
        peer.sendAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        // Keeps the connection open after the plain text, so the client fails on the bytes it read
        // and not on the end of the stream.
        peer.waitClosed(5000);
    });
    Client client(server.port(), onlyTestCa());
    EXPECT_EQ(client.session, nullptr);
    EXPECT_EQ(client.error, NOT_BUILT);
}

// The kernel completes the TCP handshake for a listener that never accepts, so
// the client hello goes out and no answer ever comes.
TEST(TlsHandshake, SilentServerRunsIntoTheDeadline) {
    nettest::Listener silent;
    ASSERT_TRUE(silent.listening());
    // Taken before the client connects, so the measured time covers the whole 500 ms allowed for
    // the handshake.
    auto start = Clock::now();
    Client client(silent.port(), onlyTestCa(), 500);
    EXPECT_EQ(client.session, nullptr);
    EXPECT_EQ(client.error, "Der Server antwortet nicht.");
    // Waits count whole milliseconds, so the end may come a fraction of one early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
}

TEST(TlsHandshake, NoTrustedRootFailsBeforeSendingAnything) {
    // No roots at all, and text that is not a certificate; both must end with a root count of 0.
    const char* const extras[] = {"", "kein Zertifikat"};
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        nettest::Listener listener;
        // Declared outside the block so that the server's end of the connection outlives the
        // client.
        nettest::Peer server;
        {
            Client client(listener.port(), net::TrustOptions{false, extra});
            EXPECT_EQ(client.session, nullptr);
            EXPECT_EQ(client.error, NOT_PREPARED);
            EXPECT_EQ(net::lastRootCount(), 0);
            // Accepted while the client still exists. The TCP connection was made even though the
            // handshake was refused, so there is a stream to inspect.
            server = listener.accept(2000);
        }  // the client closes its socket here
        ASSERT_TRUE(server.valid());
        // Asking for one byte is enough, since a client hello would deliver at least that.
        EXPECT_EQ(server.receive(1, 2000), "");  // the end of the stream, no client hello
    }
}

}  // namespace
