// An in-memory transport for session tests: the test sets its state, queues
// the server's lines and reads what the session sent.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "net/transport.h"

namespace onlinetest {

class ScriptedTransport : public net::Transport {
public:
    // What the test controls and observes.
    int connectionState = net::Idle;
    std::string failure;                 // error() while Failed
    std::deque<std::string> incoming;    // lines receive() hands out, oldest first
    std::vector<std::string> sent;       // lines the session sent while connected
    int connects = 0, closes = 0;
    std::string host;
    int port = 0;
    bool tls = false;

    void connect(const std::string& toHost, int toPort, bool useTls) override {
        close();
        ++connects;
        host = toHost;
        port = toPort;
        tls = useTls;
        connectionState = net::Connecting;
    }
    int state() override { return connectionState; }
    void send(const std::string& line) override {
        if (connectionState == net::Connected) sent.push_back(line);
    }
    bool receive(std::string& line) override {
        if (incoming.empty()) return false;
        line = std::move(incoming.front());
        incoming.pop_front();
        return true;
    }
    void close() override {
        ++closes;
        connectionState = net::Idle;
        incoming.clear();
        failure.clear();
    }
    std::string error() const override { return failure; }

    // The server closes the connection: lines already queued stay readable.
    void serverCloses(const std::string& message = "Der Server hat die Verbindung beendet.") {
        connectionState = net::Failed;
        failure = message;
    }
    // Everything sent since the last call.
    std::vector<std::string> takeSent() { return std::exchange(sent, {}); }
};

}  // namespace onlinetest
