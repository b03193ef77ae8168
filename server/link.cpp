// Links between instances: TCP from a player's instance to the instance that
// holds the player's room, on the port of --node-bind.
//
// Whoever reaches that port must prove it knows the shared secret, and so
// must the instance it reached. Frames are a 4-byte big-endian length and
// their bytes:
//   1. accepting side: "STAPIXN1", its nonce (32 random bytes), its id (8)
//   2. connecting side: its nonce, its id, the id it meant to reach, and
//      HMAC-SHA-512-256 (libsodium's crypto_auth, keyed with the secret's
//      hash) over "hello", both nonces and both ids
//   3. accepting side: crypto_auth over "welcome", both nonces and both ids
//   4. both: the header of a crypto_secretstream (XChaCha20-Poly1305) whose
//      key is a keyed BLAKE2b hash of the secret, a direction and both nonces
// From then on every frame is one encrypted and authenticated message of
// that stream. Replay: each side's fresh nonce goes into the other side's
// answer and into both stream keys, so nothing recorded from an earlier
// connection answers a new challenge or decrypts under its keys; within a
// connection the stream numbers its messages, so a frame repeated, dropped or
// reordered fails authentication and ends the link.
//
// Index of this file
// - Frames and keys: putId, takeId, mac, streamKey
// - Writing: writeRaw, sendFrame, flushLinks, sendOnLink
// - Closing: closeLink, closeLinksOf
// - The handshake: onHello, onAuth, onWelcome, onHeader
// - Reading: onFrame, onLinkRead
// - Opening: startLink, onConnected, linkTo, onLinkConnection, listenForLinks

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

constexpr char MAGIC[8] = {'S', 'T', 'A', 'P', 'I', 'X', 'N', '1'};
constexpr std::size_t ID_BYTES = 8;
constexpr std::size_t HELLO_BYTES = sizeof MAGIC + sizeof(Nonce) + ID_BYTES;
constexpr std::size_t AUTH_BYTES = sizeof(Nonce) + 2 * ID_BYTES + crypto_auth_BYTES;
constexpr std::size_t HEADER_BYTES = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t MAX_WIRE_FRAME = MAX_LINK_FRAME + crypto_secretstream_xchacha20poly1305_ABYTES;

Node& nodeOf(Link& link) { return *link.server->node; }

//------------------------------------------------------------------------------
// Frames and keys
//------------------------------------------------------------------------------

void putId(std::string& out, std::int64_t id) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((static_cast<std::uint64_t>(id) >> shift) & 0xFF);
}

std::int64_t takeId(const unsigned char* bytes) {
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < ID_BYTES; ++i) id = (id << 8) | bytes[i];
    return static_cast<std::int64_t>(id);
}

// The MAC of one handshake step: its label, the connecting side's nonce and
// id, then the accepting side's.
std::string handshakeText(const char* label, const Nonce& connecting, const Nonce& accepting,
                          std::int64_t connectingId, std::int64_t acceptingId) {
    std::string text = label;
    text.append(reinterpret_cast<const char*>(connecting.data()), connecting.size());
    text.append(reinterpret_cast<const char*>(accepting.data()), accepting.size());
    putId(text, connectingId);
    putId(text, acceptingId);
    return text;
}

std::string mac(const NodeKey& key, const std::string& text) {
    unsigned char tag[crypto_auth_BYTES];
    crypto_auth(tag, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
    return std::string(reinterpret_cast<const char*>(tag), sizeof tag);
}

bool macMatches(const NodeKey& key, const std::string& text, const unsigned char* tag) {
    return crypto_auth_verify(tag, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data()) == 0;
}

// The key of one direction of the stream.
std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES> streamKey(const NodeKey& secret,
                                                                                 const char* direction,
                                                                                 const Nonce& connecting,
                                                                                 const Nonce& accepting) {
    std::string text = direction;
    text.append(reinterpret_cast<const char*>(connecting.data()), connecting.size());
    text.append(reinterpret_cast<const char*>(accepting.data()), accepting.size());
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES> key{};
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secret.data(), secret.size());
    return key;
}

const Nonce& connectingNonce(const Link& link) { return link.outgoing ? link.ownNonce : link.peerNonce; }
const Nonce& acceptingNonce(const Link& link) { return link.outgoing ? link.peerNonce : link.ownNonce; }

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------

void writeRaw(Link& link, std::string bytes) {
    auto* stream = reinterpret_cast<uv_stream_t*>(&link.handle);
    if (!writeStream(stream, bytes)) return closeLink(link, "write failed");
    if (stream->write_queue_size > MAX_LINK_OUTBOX) closeLink(link, "the other instance does not read");
}

void sendFrame(Link& link, const std::string& payload) {
    std::string frame;
    frame.reserve(4 + payload.size());
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
    frame += payload;
    writeRaw(link, std::move(frame));
}

void sendSealed(Link& link, const char* plain, std::size_t length) {
    std::string sealed(length + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
    crypto_secretstream_xchacha20poly1305_push(&link.sending, reinterpret_cast<unsigned char*>(sealed.data()),
                                               nullptr, reinterpret_cast<const unsigned char*>(plain), length,
                                               nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    sendFrame(link, sealed);
}

void onFlushTimer(uv_timer_t* timer) { flushLinks(*static_cast<Server*>(timer->data)); }

// A link with messages is sent LINK_FLUSH_MS later, with whatever else came
// for it meanwhile: one frame and one system call on each side for many
// players' lines, instead of one each (which costs a cross-instance match
// most of its extra CPU), for a millisecond more on the way.
void markDirty(Link& link) {
    if (link.dirty || link.state != Link::State::Ready) return;
    link.dirty = true;
    Node& node = nodeOf(link);
    node.dirtyLinks.push_back(&link);
    if (!uv_is_active(reinterpret_cast<uv_handle_t*>(&node.flushTimer)) && !node.stopping)
        uv_timer_start(&node.flushTimer, onFlushTimer, LINK_FLUSH_MS, 0);
}

//------------------------------------------------------------------------------
// The handshake
//------------------------------------------------------------------------------

void becomeReady(Link& link) {
    link.state = Link::State::Ready;
    logEvent("link %s instance %lld ready", link.outgoing ? "to" : "from", static_cast<long long>(link.peer));
    announceFeatures(link);
    if (!link.outbox.empty()) markDirty(link);
}

// Both sides send their stream's header once the other side is proven.
void sendHeader(Link& link) {
    const auto key = streamKey(nodeOf(link).key, link.outgoing ? "stapix link c>a" : "stapix link a>c",
                               connectingNonce(link), acceptingNonce(link));
    unsigned char header[HEADER_BYTES];
    crypto_secretstream_xchacha20poly1305_init_push(&link.sending, header, key.data());
    sendFrame(link, std::string(reinterpret_cast<const char*>(header), sizeof header));
    link.state = Link::State::AwaitHeader;
}

// The connecting side reads the challenge and answers it.
void onHello(Link& link, const std::string& frame) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
    if (frame.size() != HELLO_BYTES || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
        return closeLink(link, "not a stapix-server node port");
    std::memcpy(link.peerNonce.data(), bytes + sizeof MAGIC, link.peerNonce.size());
    if (takeId(bytes + sizeof MAGIC + sizeof(Nonce)) != link.peer)
        return closeLink(link, "another instance answers at that address");
    const Node& node = nodeOf(link);
    std::string auth(reinterpret_cast<const char*>(link.ownNonce.data()), link.ownNonce.size());
    putId(auth, node.id);
    putId(auth, link.peer);
    auth += mac(node.key, handshakeText("hello", link.ownNonce, link.peerNonce, node.id, link.peer));
    sendFrame(link, auth);
    link.state = Link::State::AwaitWelcome;
}

// The accepting side checks the answer, proves itself and opens its stream.
void onAuth(Link& link, const std::string& frame) {
    if (frame.size() != AUTH_BYTES) return closeLink(link, "handshake of the wrong size");
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
    const Node& node = nodeOf(link);
    std::memcpy(link.peerNonce.data(), bytes, link.peerNonce.size());
    const std::int64_t peer = takeId(bytes + sizeof(Nonce));
    const std::int64_t target = takeId(bytes + sizeof(Nonce) + ID_BYTES);
    const std::string text = handshakeText("hello", link.peerNonce, link.ownNonce, peer, target);
    if (target != node.id || !macMatches(node.key, text, bytes + sizeof(Nonce) + 2 * ID_BYTES))
        return closeLink(link, "the connecting side does not know the shared secret");
    link.peer = peer;
    sendFrame(link, mac(node.key, handshakeText("welcome", link.peerNonce, link.ownNonce, peer, node.id)));
    sendHeader(link);
}

// The connecting side checks that the other side knows the secret too.
void onWelcome(Link& link, const std::string& frame) {
    const Node& node = nodeOf(link);
    const std::string text = handshakeText("welcome", link.ownNonce, link.peerNonce, node.id, link.peer);
    if (frame.size() != crypto_auth_BYTES ||
        !macMatches(node.key, text, reinterpret_cast<const unsigned char*>(frame.data())))
        return closeLink(link, "the other instance does not know the shared secret");
    sendHeader(link);
}

void onHeader(Link& link, const std::string& frame) {
    if (frame.size() != HEADER_BYTES) return closeLink(link, "stream header of the wrong size");
    const auto key = streamKey(nodeOf(link).key, link.outgoing ? "stapix link a>c" : "stapix link c>a",
                               connectingNonce(link), acceptingNonce(link));
    if (crypto_secretstream_xchacha20poly1305_init_pull(&link.receiving,
                                                        reinterpret_cast<const unsigned char*>(frame.data()),
                                                        key.data()) != 0)
        return closeLink(link, "bad stream header");
    becomeReady(link);
}

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------

// A whole frame of the other side, by the state of the link.
void onFrame(Link& link, const std::string& frame) {
    switch (link.state) {
        case Link::State::AwaitHello: return onHello(link, frame);
        case Link::State::AwaitAuth: return onAuth(link, frame);
        case Link::State::AwaitWelcome: return onWelcome(link, frame);
        case Link::State::AwaitHeader: return onHeader(link, frame);
        case Link::State::Ready: break;
        default: return;
    }
    if (frame.size() < crypto_secretstream_xchacha20poly1305_ABYTES) return closeLink(link, "short frame");
    std::string plain(frame.size() - crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&link.receiving, reinterpret_cast<unsigned char*>(plain.data()),
                                                   nullptr, &tag, reinterpret_cast<const unsigned char*>(frame.data()),
                                                   frame.size(), nullptr, 0) != 0)
        return closeLink(link, "a frame failed authentication");
    // Messages never span frames: each frame holds whole lines.
    std::size_t start = 0;
    while (start < plain.size() && link.state == Link::State::Ready) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        handleLinkMessage(link, std::string_view(plain.data() + start, end - start));
        start = end + 1;
    }
}

void onLinkRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer) {
    Link& link = *static_cast<Link*>(stream->data);
    if (count < 0) return closeLink(link, count == UV_EOF ? "closed by the other instance" : uv_strerror(static_cast<int>(count)));
    link.inbox.append(buffer->base, static_cast<std::size_t>(count));
    std::size_t start = 0;
    while (link.state != Link::State::Closed && link.inbox.size() - start >= 4) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(link.inbox.data() + start);
        const std::size_t size = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                                 (std::size_t{bytes[2]} << 8) | bytes[3];
        if (size > MAX_WIRE_FRAME) return closeLink(link, "frame too large");
        if (link.inbox.size() - start - 4 < size) break;
        const std::string frame = link.inbox.substr(start + 4, size);
        start += 4 + size;
        onFrame(link, frame);
    }
    if (link.state != Link::State::Closed) link.inbox.erase(0, start);
}

void allocateLinkBuffer(uv_handle_t* handle, size_t, uv_buf_t* buffer) {
    Server& server = *static_cast<Link*>(handle->data)->server;
    *buffer = uv_buf_init(server.readBuffer, sizeof server.readBuffer);
}

//------------------------------------------------------------------------------
// Opening
//------------------------------------------------------------------------------

Link* newLink(Server& server, bool outgoing) {
    auto* link = new Link;
    link->server = &server;
    link->outgoing = outgoing;
    link->openedAt = uv_now(server.loop);
    randombytes_buf(link->ownNonce.data(), link->ownNonce.size());
    uv_tcp_init(server.loop, &link->handle);
    link->handle.data = link;
    server.node->links.push_back(link);
    return link;
}

void startReading(Link& link) {
    uv_tcp_nodelay(&link.handle, 1);
    uv_tcp_keepalive(&link.handle, 1, 10);
    uv_read_start(reinterpret_cast<uv_stream_t*>(&link.handle), allocateLinkBuffer, onLinkRead);
}

struct LinkConnect {
    uv_connect_t request;
    Link* link;
};

void onConnected(uv_connect_t* request, int status) {
    auto* connect = reinterpret_cast<LinkConnect*>(request);
    Link* link = connect->link;
    delete connect;
    if (status == UV_ECANCELED || link->state == Link::State::Closed) return;
    if (status < 0) return closeLink(*link, uv_strerror(status));
    link->state = Link::State::AwaitHello;
    startReading(*link);
}

// HOST:PORT (IPv6 in brackets) of a literal address; port 0 only to bind.
bool parseAddress(const std::string& text, sockaddr_storage& address, bool binding = false) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    std::string host = text.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end || port < (binding ? 0 : 1) || port > 65535) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    address = {};
    return uv_ip4_addr(host.c_str(), static_cast<int>(port), reinterpret_cast<sockaddr_in*>(&address)) == 0 ||
           uv_ip6_addr(host.c_str(), static_cast<int>(port), reinterpret_cast<sockaddr_in6*>(&address)) == 0;
}

void onLinkConnection(uv_stream_t* listener, int status) {
    Server& server = *static_cast<Server*>(listener->data);
    if (status < 0 || !server.node || server.node->stopping) return;
    Link* link = newLink(server, false);
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&link->handle)) != 0) return closeLink(*link, "accept failed");
    std::string hello(MAGIC, sizeof MAGIC);
    hello.append(reinterpret_cast<const char*>(link->ownNonce.data()), link->ownNonce.size());
    putId(hello, server.node->id);
    link->state = Link::State::AwaitAuth;
    startReading(*link);
    sendFrame(*link, hello);
}

}  // namespace

//------------------------------------------------------------------------------
// The interface of this file
//------------------------------------------------------------------------------

void sendOnLink(Link& link, std::string_view message) {
    if (link.state == Link::State::Closed) return;
    link.outbox.append(message);
    link.outbox += '\n';
    if (link.outbox.size() > MAX_LINK_OUTBOX) return closeLink(link, "too much waits for the other instance");
    markDirty(link);
}

void sendOnLink(Link& link, std::string_view kind, std::uint64_t ticket, std::string_view rest) {
    if (link.state == Link::State::Closed) return;
    char number[24];
    const auto written = std::to_chars(number, number + sizeof number, ticket);
    link.outbox.append(kind);
    link.outbox += ' ';
    link.outbox.append(number, written.ptr);
    link.outbox += ' ';
    link.outbox.append(rest);
    link.outbox += '\n';
    if (link.outbox.size() > MAX_LINK_OUTBOX) return closeLink(link, "too much waits for the other instance");
    markDirty(link);
}

void flushLinks(Server& server) {
    if (!server.node) return;
    std::vector<Link*> batch;
    batch.swap(server.node->dirtyLinks);
    for (Link* link : batch) {
        link->dirty = false;
        if (link->state != Link::State::Ready) continue;
        // Frames end at a line end, so a message is never cut between two.
        std::size_t start = 0;
        while (start < link->outbox.size() && link->state == Link::State::Ready) {
            std::size_t end = link->outbox.size();
            if (end - start > MAX_LINK_FRAME) {
                std::size_t cut = link->outbox.rfind('\n', start + MAX_LINK_FRAME - 1);
                if (cut == std::string::npos || cut < start) cut = link->outbox.find('\n', start);
                end = cut + 1;
            }
            sendSealed(*link, link->outbox.data() + start, end - start - 1);  // without the last line end
            start = end;
        }
        link->outbox.clear();
    }
}

void closeLink(Link& link, const char* why) {
    if (link.state == Link::State::Closed) return;
    link.state = Link::State::Closed;
    logEvent("link %s instance %lld closed: %s", link.outgoing ? "to" : "from", static_cast<long long>(link.peer), why);
    Node& node = *link.server->node;
    if (link.outgoing) {
        auto found = node.outgoing.find(link.peer);
        if (found != node.outgoing.end() && found->second == &link) node.outgoing.erase(found);
    }
    std::erase(node.dirtyLinks, &link);
    std::erase(node.links, &link);
    linkLost(link);
    uv_close(reinterpret_cast<uv_handle_t*>(&link.handle), [](uv_handle_t* handle) { delete static_cast<Link*>(handle->data); });
}

void closeLinksOf(Server& server, std::int64_t instance) {
    if (!server.node) return;
    std::vector<Link*> links = server.node->links;
    for (Link* link : links)
        if (link->peer == instance) closeLink(*link, "the instance is gone");
}

void checkLinkHandshakes(Server& server) {
    if (!server.node) return;
    const std::uint64_t now = uv_now(server.loop);
    std::vector<Link*> links = server.node->links;
    for (Link* link : links)
        if (link->state != Link::State::Ready && now - link->openedAt > LINK_HANDSHAKE_MS)
            closeLink(*link, "no handshake in time");
    expireWatchAsks(server);
}

Link* linkTo(Server& server, std::int64_t instance, const std::string& address) {
    Node& node = *server.node;
    auto found = node.outgoing.find(instance);
    if (found != node.outgoing.end()) return found->second;
    Link* link = newLink(server, true);
    link->peer = instance;
    link->address = address;
    node.outgoing[instance] = link;
    sockaddr_storage target{};
    if (!parseAddress(address, target)) {
        closeLink(*link, "the instance's address is no IP address and port");
        return nullptr;
    }
    auto* connect = new LinkConnect{{}, link};
    const int result = uv_tcp_connect(&connect->request, &link->handle, reinterpret_cast<const sockaddr*>(&target),
                                      onConnected);
    if (result != 0) {
        delete connect;
        closeLink(*link, uv_strerror(result));
        return nullptr;
    }
    return link;
}

bool listenForLinks(Server& server, std::string& shown) {
    Node& node = *server.node;
    uv_timer_init(server.loop, &node.flushTimer);
    node.flushTimer.data = &server;
    sockaddr_storage address{};
    if (!parseAddress(server.config.nodeBind, address, true)) {
        shown = "--node-bind takes ADDR:PORT with an IP address";
        return false;
    }
    uv_tcp_init(server.loop, &node.listener);
    node.listener.data = &server;
    int result = uv_tcp_bind(&node.listener, reinterpret_cast<const sockaddr*>(&address), 0);
    if (result == 0)
        result = uv_listen(reinterpret_cast<uv_stream_t*>(&node.listener), LISTEN_BACKLOG, onLinkConnection);
    if (result != 0) {
        shown = std::string("cannot listen on ") + server.config.nodeBind + ": " + uv_strerror(result);
        return false;
    }
    int length = sizeof address;
    uv_tcp_getsockname(&node.listener, reinterpret_cast<sockaddr*>(&address), &length);
    char text[64] = "?";
    if (address.ss_family == AF_INET6) {
        uv_ip6_name(reinterpret_cast<sockaddr_in6*>(&address), text, sizeof text);
        shown = std::string("[") + text + "]:" + std::to_string(ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port));
    } else {
        uv_ip4_name(reinterpret_cast<sockaddr_in*>(&address), text, sizeof text);
        shown = std::string(text) + ":" + std::to_string(ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port));
    }
    return true;
}

}  // namespace server
