// The line transport over TCP, optionally TLS: connects on a detached worker,
// then is pumped from the main thread once per frame and never blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/tls.h"
#include "net/transport.h"

namespace net {

class TcpConnection : public Transport {
public:
    TcpConnection(int timeoutMs, TrustOptions trust);
    ~TcpConnection() override;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    void connect(const std::string& host, int port, bool tls) override;
    int state() override;
    void send(const std::string& line) override;
    bool receive(std::string& line) override;
    void close() override;
    std::string error() const override;

    bool secure() const;
    std::size_t pending() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace net
