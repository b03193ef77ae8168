// A small blocking HTTP/1.0 GET client for the updater's worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/tls.h"

namespace net {

struct HttpRequest {
    std::string host;
    int port = 443;
    bool tls = true;
    std::string path;  // starts with "/", sent as it is
    TrustOptions trust;
    int timeoutMs = 15000;
    std::uint64_t maxBytes = 1048576;
    std::function<bool(std::uint64_t received, std::uint64_t expected)> progress;  // false cancels
};

// The request's bytes; the Host line names the port unless it is the scheme's default,
// and writes an IPv6 address in brackets.
std::string requestText(const HttpRequest& request);

// Clears body and error; true with the whole body, or false with a German message.
bool httpGet(const HttpRequest& request, std::string& body, std::string& error);

}  // namespace net
