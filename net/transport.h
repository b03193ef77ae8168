// The line transport the online session talks through.
#pragma once

#include <string>

namespace net {

enum ConnectionState { Idle = 0, Connecting = 1, Connected = 2, Failed = 3 };

class Transport {
public:
    virtual ~Transport() = default;
    virtual void connect(const std::string& host, int port, bool tls) = 0;
    virtual int state() = 0;
    virtual void send(const std::string& line) = 0;
    virtual bool receive(std::string& line) = 0;
    virtual void close() = 0;
    virtual std::string error() const = 0;
};

}  // namespace net
