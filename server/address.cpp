// What one address may hold and try. Every limit per address counts by an
// address key, so that one machine cannot multiply its share by opening more
// connections: an IPv6 host gets a whole /64 from its provider and picks any
// address inside it, so IPv6 counts per /64.
//
// Index of this file
// - addressKey
// - AddressUse: useOf, release
// - Windows: countIn, addTo, giveBack, forgetOldWindows
// - Room-code guesses: joinsBlocked, noteJoinFailure

#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace server {

//------------------------------------------------------------------------------
// addressKey
//------------------------------------------------------------------------------

std::string addressKey(const sockaddr* address) {
    char text[64] = "?";
    if (address->sa_family == AF_INET) {
        uv_ip4_name(reinterpret_cast<const sockaddr_in*>(address), text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6) return text;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    const unsigned char* bytes = v6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {  // an IPv4 peer of a listener on "::"
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
        return text;
    }
    sockaddr_in6 prefix{};
    prefix.sin6_family = AF_INET6;
    std::memcpy(prefix.sin6_addr.s6_addr, bytes, 8);
    uv_ip6_name(&prefix, text, sizeof text);
    return std::string(text) + "/64";
}

//------------------------------------------------------------------------------
// AddressUse
//------------------------------------------------------------------------------

AddressUse& useOf(Server& server, const std::string& key) { return server.addresses[key]; }

void release(Server& server, const std::string& key, int AddressUse::*field) {
    auto found = server.addresses.find(key);
    if (found == server.addresses.end()) return;
    AddressUse& use = found->second;
    if (use.*field > 0) --(use.*field);
    if (use.connections == 0 && use.rooms == 0 && use.hashes == 0) server.addresses.erase(found);
}

//------------------------------------------------------------------------------
// Windows
//------------------------------------------------------------------------------

namespace {

// The window of `key` as of `now`: a new one once the old one has run out.
Window& current(WindowTable& table, const std::string& key, std::uint64_t now) {
    Window& window = table.windows[key];
    if (window.count == 0 || now - window.since > table.lengthMs) window = {0, now};
    return window;
}

}  // namespace

int countIn(WindowTable& table, const std::string& key, std::uint64_t now) {
    auto found = table.windows.find(key);
    if (found == table.windows.end()) return 0;  // nothing added for a lookup
    return now - found->second.since > table.lengthMs ? 0 : found->second.count;
}

std::uint64_t addTo(WindowTable& table, const std::string& key, std::uint64_t now) {
    Window& window = current(table, key, now);
    ++window.count;
    return window.since;
}

void giveBack(WindowTable& table, const std::string& key, std::uint64_t since) {
    auto found = table.windows.find(key);
    if (found == table.windows.end() || found->second.since != since || found->second.count == 0) return;
    --found->second.count;
}

void forgetOldWindows(Server& server) {
    const std::uint64_t now = uv_now(server.loop);
    for (WindowTable* table :
         {&server.failuresByAccount, &server.failuresByAddress, &server.registrations, &server.joinFailuresByAddress})
        std::erase_if(table->windows, [&](const auto& entry) {
            return entry.second.count == 0 || now - entry.second.since > table->lengthMs;
        });
}

//------------------------------------------------------------------------------
// Room-code guesses: a JOIN of a code that does not exist
//------------------------------------------------------------------------------

bool joinsBlocked(Client& client) {
    Server& server = *client.server;
    if (countIn(server.joinFailuresByAddress, client.addressKey, uv_now(server.loop)) < JOIN_FAILURES_PER_ADDRESS)
        return false;
    closeClient(client, "rate");
    return true;
}

bool noteJoinFailure(Client& client) {
    Server& server = *client.server;
    const std::uint64_t now = uv_now(server.loop);
    Window& own = client.joinFailures;
    if (own.count == 0 || now - own.since > JOIN_WINDOW_MS) own = {0, now};
    ++own.count;
    addTo(server.joinFailuresByAddress, client.addressKey, now);
    if (own.count < JOIN_FAILURES_PER_CONNECTION &&
        countIn(server.joinFailuresByAddress, client.addressKey, now) < JOIN_FAILURES_PER_ADDRESS)
        return true;
    logEvent("connection %llu (%s) guessed room codes", static_cast<unsigned long long>(client.id),
             client.address.c_str());
    closeClient(client, "rate");
    return false;
}

}  // namespace server
