// A WebSocket client for the tests of the server's web port, over plain TCP
// or TLS. Its frames are put together here byte by byte on purpose: besides
// what a browser sends, it must send what no browser would (unmasked,
// binary, fragmented, oversized frames, handshakes with wrong headers).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/tls.h"

namespace servertest {

// The example key of RFC 6455 and its accept value.
inline constexpr const char* SAMPLE_KEY = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr const char* SAMPLE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

class WebClient {
public:
    WebClient() = default;
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Connects to 127.0.0.1 (with TLS to "localhost", trusting `caPem`);
    // receiveBuffer: SO_RCVBUF in bytes (0: the system's own sizing).
    bool connect(int port, const std::string& caPem = "", int receiveBuffer = 0);
    bool sendRaw(std::string_view bytes);
    // Sends an HTTP request and reads the answer's head (status line and
    // headers, without the blank line); the bytes after it go to `body`.
    std::string request(const std::string& text, int timeoutMs = 5000);
    // Connects and makes the whole handshake as a browser on a page of this
    // server does (over TLS with `caPem`); true on "101".
    bool open(int port, const std::string& caPem = "", int receiveBuffer = 0);

    bool sendFrame(int opcode, std::string_view payload, bool fin = true, bool masked = true);
    bool sendText(std::string_view line) { return sendFrame(Text, line); }

    struct Frame {
        int opcode = 0;
        bool fin = false;
        std::string payload;
    };
    bool readFrame(Frame& frame, int timeoutMs);
    // Reads until a text message starting with `prefix` (returned) or the deadline ("").
    std::string waitFor(const std::string& prefix, int timeoutMs = 5000);
    // Reads until the server's close frame or the end of the stream.
    bool waitClosed(int timeoutMs = 5000);
    // Reads the body of an HTTP answer until the server closes.
    bool readToEnd(int timeoutMs = 5000);

    std::vector<std::string> received;  // text messages, in order
    int closeCode = 0;                  // of the server's close frame; 0 when none came
    std::string body;                   // of request(), or of readToEnd()
    bool ended = false;                 // the server closed the stream

private:
    bool readMore(int timeoutMs);
    bool take(std::size_t count, std::string& out, int timeoutMs);

    long long socket = -1;
    std::unique_ptr<net::TlsSession> tls;
    std::string buffer;
};

// The request of a browser opening the game's WebSocket on a page served
// from `host` ("127.0.0.1:PORT"), with `origin` (none when empty).
std::string upgradeRequest(const std::string& host, const std::string& origin, const std::string& key = SAMPLE_KEY);

}  // namespace servertest
