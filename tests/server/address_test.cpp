// The keys that limits per address count by, and the counting windows: an
// IPv4 peer of a listener on "::" arrives mapped into IPv6 and must count as
// its IPv4 address (else every IPv4 player would share one key), and an IPv6
// host counts by its /64, since it may pick any address inside.

#include <gtest/gtest.h>

#include "server/server.h"

namespace server {
namespace {

std::string keyOf(const char* text) {
    sockaddr_storage address{};
    if (uv_ip4_addr(text, 7777, reinterpret_cast<sockaddr_in*>(&address)) != 0 &&
        uv_ip6_addr(text, 7777, reinterpret_cast<sockaddr_in6*>(&address)) != 0)
        return "unreadable";
    return addressKey(reinterpret_cast<const sockaddr*>(&address));
}

TEST(AddressKey, IPv4AsItIsAndIPv6ByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.8", "192.0.2.8"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ab:cd:ef", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"fe80::1234", "fe80::/64"},
    };
    for (const auto& [address, key] : cases) EXPECT_EQ(keyOf(address), key) << address;
}

// A reservation given back after its window ran out must not lower the next window.
TEST(Windows, CountGiveBackAndRunOut) {
    WindowTable table{1000, {}};
    const std::uint64_t first = addTo(table, "a", 100);
    addTo(table, "a", 200);
    EXPECT_EQ(countIn(table, "a", 300), 2);
    giveBack(table, "a", first);
    EXPECT_EQ(countIn(table, "a", 300), 1);
    EXPECT_EQ(countIn(table, "a", 1101), 0);  // the window has run out
    EXPECT_EQ(countIn(table, "b", 300), 0);
    EXPECT_TRUE(table.windows.count("b") == 0);  // looking does not add

    const std::uint64_t second = addTo(table, "a", 1200);  // a new window
    EXPECT_NE(second, first);
    giveBack(table, "a", first);
    EXPECT_EQ(countIn(table, "a", 1200), 1);
    giveBack(table, "a", second);
    EXPECT_EQ(countIn(table, "a", 1200), 0);
}

}  // namespace
}  // namespace server
