// The address of a server as the settings file spells it, for the game server
// (`server=`) and the update server (`updates=`) alike:
//
//   [plain:]host[:port]     host: a name or IPv4 address, or an IPv6 address in brackets
//
// "plain:" asks for no TLS. Each setting has its own default host and ports;
// a blank setting means the default host. Pure text work: no lookup.
#pragma once

#include <string>
#include <string_view>

namespace net {

struct AddressDefaults {
    const char* host;  // for a blank setting
    int tlsPort;       // when no port is given
    int plainPort;     // the same with "plain:"
};

struct Address {
    std::string host;  // an IPv6 address without its brackets, ready for the name lookup
    int port = 0;
    bool tls = true;
};

// Blanks around the text are ignored. False, with `out` untouched, when the
// text is not an address: an empty host, a port outside 1..65535 or not all
// digits, blanks, control characters, '/' or a second ':' in the host, an
// unclosed bracket.
bool parseAddress(std::string_view text, const AddressDefaults& defaults, Address& out);

}  // namespace net
