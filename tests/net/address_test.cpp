// The "[plain:]host[:port]" grammar shared by the `server=` and `updates=`
// settings, each with its own default host and ports.

#include <gtest/gtest.h>

#include "net/address.h"

namespace {

const net::AddressDefaults GAME = {"spiel.example", 7777, 7777};
const net::AddressDefaults UPDATES = {"update.example", 443, 80};

struct Case {
    const char* text;
    const net::AddressDefaults* defaults;
    bool valid;
    const char* host;
    int port;
    bool tls;
};

const Case CASES[] = {
    // Blank: the setting's default host over TLS.
    {"", &GAME, true, "spiel.example", 7777, true},
    {" \t\r\n", &GAME, true, "spiel.example", 7777, true},
    {"", &UPDATES, true, "update.example", 443, true},
    // Without a port: the setting's port for TLS or for plain.
    {"host", &GAME, true, "host", 7777, true},
    {"plain:host", &GAME, true, "host", 7777, false},
    {"host", &UPDATES, true, "host", 443, true},
    {"plain:host", &UPDATES, true, "host", 80, false},
    // With a port; blanks around the text do not count.
    {"  spielserver:8443 ", &GAME, true, "spielserver", 8443, true},
    {"plain:127.0.0.1:65535", &GAME, true, "127.0.0.1", 65535, false},
    {"updates.example:8443", &UPDATES, true, "updates.example", 8443, true},
    {"host:1", &UPDATES, true, "host", 1, true},
    {"host:00080", &GAME, true, "host", 80, true},
    // IPv6 in brackets: the host comes out bare, for the lookup.
    {"[::1]", &GAME, true, "::1", 7777, true},
    {"plain:[::1]:8080", &UPDATES, true, "::1", 8080, false},
    {"[2001:db8::7]:65535", &UPDATES, true, "2001:db8::7", 65535, true},
    {"[::ffff:127.0.0.1]", &UPDATES, true, "::ffff:127.0.0.1", 443, true},
    // Ports out of range or not all digits.
    {"host:0", &GAME, false, "", 0, false},
    {"host:65536", &UPDATES, false, "", 0, false},
    {"host:99999999999", &GAME, false, "", 0, false},
    {"host:-1", &GAME, false, "", 0, false},
    {"host:+80", &UPDATES, false, "", 0, false},
    {"host:12a", &GAME, false, "", 0, false},
    {"host:", &UPDATES, false, "", 0, false},
    // No host, or a host no lookup takes.
    {":7777", &GAME, false, "", 0, false},
    {"plain:", &UPDATES, false, "", 0, false},
    {"plain:  ", &GAME, false, "", 0, false},
    {"my host", &GAME, false, "", 0, false},
    {"my\thost:80", &UPDATES, false, "", 0, false},
    {"host/path", &UPDATES, false, "", 0, false},
    {"a\r\nX-Injected: 1", &UPDATES, false, "", 0, false},
    {"::1", &GAME, false, "", 0, false},
    {"a:b:80", &UPDATES, false, "", 0, false},
    {"[::1", &UPDATES, false, "", 0, false},
    {"[]", &GAME, false, "", 0, false},
    {"[::1]80", &GAME, false, "", 0, false},
    {"[::1]:", &GAME, false, "", 0, false},
    {"[host]", &UPDATES, false, "", 0, false},
    {"[::1]:0", &UPDATES, false, "", 0, false},
};

TEST(ServerAddress, EachSettingKeepsItsDefaultsAndOneGrammar) {
    for (const Case& c : CASES) {
        net::Address address{"unverändert", -1, false};
        ASSERT_EQ(net::parseAddress(c.text, *c.defaults, address), c.valid) << '"' << c.text << '"';
        if (!c.valid) {
            EXPECT_EQ(address.host, "unverändert") << c.text;
            EXPECT_EQ(address.port, -1) << c.text;
            continue;
        }
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
        EXPECT_EQ(address.tls, c.tls) << c.text;
    }
}

}  // namespace
