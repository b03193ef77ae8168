// The line transport of the game in the browser: a WebSocket to the game
// server, one protocol line per text message in both directions. The browser
// connects, speaks TLS (wss://) and buffers; its events arrive between two
// frames on the one thread, and the lines wait here until the session reads
// them. Built only for the browser (websocket_web.cpp).
#pragma once

#include <deque>
#include <string>

#include "net/transport.h"

namespace net {

class WebSocketConnection : public Transport {
public:
    WebSocketConnection() = default;
    ~WebSocketConnection() override;
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Opens ws://host:port/ws, or wss:// when `tls`.
    void connect(const std::string& host, int port, bool tls) override;
    int state() override;
    void send(const std::string& line) override;
    bool receive(std::string& line) override;
    void close() override;
    std::string error() const override;

    // The browser's events (called by the socket's callbacks).
    void opened();
    void received(const char* text, std::size_t length, bool isText);
    void ended(bool clean);

private:
    void fail(const char* message);
    void release();

    int socket = 0;  // the browser's socket handle; 0: none
    int current = Idle;
    std::deque<std::string> lines;  // received, oldest first
    std::string failure;
};

}  // namespace net
