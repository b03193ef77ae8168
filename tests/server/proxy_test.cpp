// The PROXY protocol header of a load balancer: the player's address is
// taken, the bytes after it stay, and anything else is refused.

#include <gtest/gtest.h>

#include "server/server.h"

namespace server {
namespace {

struct Case {
    const char* bytes;
    bool taken;         // the header is complete (or refused)
    bool valid;
    const char* key;    // the address key it names ("" for UNKNOWN)
    const char* rest;   // what stays after it
};

TEST(ProxyHeader, TakesTheAddressAndLeavesTheRest) {
    const Case cases[] = {
        {"PROXY TCP4 203.0.113.7 192.0.2.1 51234 7777\r\nHELLO 2\n", true, true, "203.0.113.7", "HELLO 2\n"},
        {"PROXY TCP6 2001:db8:0:1::5 2001:db8::1 51234 7777\r\n", true, true, "2001:db8:0:1::/64", ""},
        {"PROXY UNKNOWN\r\n", true, true, "", ""},
        {"PROXY TCP4 203.0.113.7 192.0", false, true, "", "PROXY TCP4 203.0.113.7 192.0"},  // more to come
        {"PROX", false, true, "", "PROX"},
        {"HELLO 2\n", true, false, "", ""},                                      // no header at all
        {"PROXY TCP4 203.0.113.999 192.0.2.1 1 2\r\n", true, false, "", ""},
        {"PROXY UDP4 203.0.113.7 192.0.2.1 1 2\r\n", true, false, "", ""},
        {"PROXY TCP4 203.0.113.7\r\n", true, false, "", ""},
        {"PROXY TCP4 203.0.113.7 192.0.2.1 51234 7777 0000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000\r\n",
         true, false, "", ""},  // longer than 107 bytes
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        sockaddr_storage address{};
        bool valid = true;
        EXPECT_EQ(takeProxyHeader(bytes, address, valid), c.taken) << c.bytes;
        EXPECT_EQ(valid, c.valid) << c.bytes;
        if (!c.taken) {
            EXPECT_EQ(bytes, c.rest) << c.bytes;  // kept whole for the rest of it
            continue;
        }
        if (!c.valid) continue;
        EXPECT_EQ(address.ss_family == AF_UNSPEC ? "" : addressKey(reinterpret_cast<sockaddr*>(&address)), c.key)
            << c.bytes;
        EXPECT_EQ(bytes, c.rest) << c.bytes;
    }
}

}  // namespace
}  // namespace server
