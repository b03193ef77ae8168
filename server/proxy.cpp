// The PROXY protocol header, version 1, that a load balancer in TCP mode
// (HAProxy's "send-proxy") puts before a player's bytes:
//   PROXY TCP4 203.0.113.7 192.0.2.1 51234 7777\r\n
// Behind a balancer every connection comes from the balancer's address, so
// the limits per address would count all players as one; the header names
// the player's own. Only connections from the addresses of --proxy-from are
// read this way, since anyone else could name any address.

#include <cstring>
#include <vector>

#include "server/server.h"

namespace server {

namespace {

constexpr std::string_view PREFIX = "PROXY ";

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}

}  // namespace

bool takeProxyHeader(std::string& bytes, sockaddr_storage& address, bool& valid) {
    valid = true;
    const std::size_t checked = std::min(bytes.size(), PREFIX.size());
    const std::size_t end = bytes.find("\r\n");
    if (bytes.compare(0, checked, PREFIX.substr(0, checked)) != 0 ||
        (end == std::string::npos ? bytes.size() : end + 2) > MAX_PROXY_HEADER) {
        valid = false;
        return true;
    }
    if (end == std::string::npos) return false;
    const std::vector<std::string> words = wordsOf(bytes.substr(0, end));
    bytes.erase(0, end + 2);
    address = {};
    if (words.size() >= 2 && words[1] == "UNKNOWN") return true;  // the balancer's own check
    if (words.size() != 6) {
        valid = false;
        return true;
    }
    const int port = std::atoi(words[4].c_str());
    if (words[1] == "TCP4")
        valid = uv_ip4_addr(words[2].c_str(), port, reinterpret_cast<sockaddr_in*>(&address)) == 0;
    else if (words[1] == "TCP6")
        valid = uv_ip6_addr(words[2].c_str(), port, reinterpret_cast<sockaddr_in6*>(&address)) == 0;
    else
        valid = false;
    return true;
}

}  // namespace server
