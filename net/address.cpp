// The "[plain:]host[:port]" grammar of the server settings.

#include "net/address.h"

namespace net {

namespace {

constexpr std::string_view PLAIN_PREFIX = "plain:";
constexpr int MAX_PORT = 65535;

std::string_view trim(std::string_view text) {
    const std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Digits only (no sign), 1..65535; any number of leading zeros.
bool readPort(std::string_view text, int& port) {
    if (text.empty()) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > MAX_PORT) return false;  // stops before any overflow
    }
    if (value < 1) return false;
    port = value;
    return true;
}

// A name or IPv4 address: what a lookup or a Host line could take unchanged.
bool validName(std::string_view host) {
    if (host.empty()) return false;
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F || c == '/' || c == ':' || c == '[' || c == ']') return false;
    return true;
}

// The inside of the brackets: hexadecimal groups, ':' and a dotted IPv4 tail.
bool validIpv6(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return false;
    for (char c : host) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return true;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port"; the port stays `port` when not given.
bool splitHostPort(std::string_view rest, std::string_view& host, int& port) {
    std::string_view portText;
    bool hasPort = false;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            portText = after.substr(1);
            hasPort = true;
        }
        if (!validIpv6(host)) return false;
    } else {
        const std::size_t colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        }
        if (!validName(host)) return false;
    }
    return !hasPort || readPort(portText, port);
}

}  // namespace

bool parseAddress(std::string_view text, const AddressDefaults& defaults, Address& out) {
    std::string_view rest = trim(text);
    if (rest.empty()) {
        out = Address{defaults.host, defaults.tlsPort, true};
        return true;
    }
    const bool plain = rest.starts_with(PLAIN_PREFIX);
    if (plain) rest.remove_prefix(PLAIN_PREFIX.size());
    std::string_view host;
    int port = plain ? defaults.plainPort : defaults.tlsPort;
    if (!splitHostPort(rest, host, port)) return false;
    out = Address{std::string(host), port, !plain};
    return true;
}

}  // namespace net
