// The WebSocket client of the web port tests.

#include "tests/server/web_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "net/socket.h"

namespace servertest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a passed deadline never becomes a negative timeout. The cast drops fractions,
// so less than one millisecond left already counts as expired.
int msLeftUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string upgradeRequest(const std::string& host, const std::string& origin, const std::string& key) {
    std::string text = "GET /ws HTTP/1.1\r\nHost: " + host +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                       "\r\nSec-WebSocket-Version: 13\r\n";
    // An empty origin leaves the header out altogether, which is not the same request as one with
    // an empty Origin value.
    if (!origin.empty()) text += "Origin: " + origin + "\r\n";
    return text + "\r\n";
}

WebClient::~WebClient() {
    tls.reset();  // before its socket
    // Still -1 when connect() never got a socket.
    if (socket >= 0) net::sys::closeSocket(socket);
}

bool WebClient::connect(int port, const std::string& caPem, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    // Kept before the first step that can fail, so the destructor closes the descriptor on every
    // early return below.
    socket = fd;
    // Set before connecting, because TCP settles its window scaling during the connection setup.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The connection itself was made in blocking mode. From here on reads and writes return at
    // once, which the deadline loops of sendRaw() and readMore() depend on.
    if (caPem.empty()) return true;
    std::string error;
    tls = net::TlsSession::handshake(socket, "localhost", net::TrustOptions{false, caPem}, 5000, error);
    return tls != nullptr;
}

bool WebClient::sendRaw(std::string_view bytes) {
    // One deadline for all the bytes, not for each partial write.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        const long long sent = tls ? tls->write(bytes.data(), bytes.size())
                                   : net::sys::sendSome(socket, bytes.data(), bytes.size());
        if (sent > 0) {
            // A write may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent == net::sys::WOULD_BLOCK && msLeftUntil(deadline) > 0) {
            net::sys::waitFor(static_cast<unsigned long long>(socket), true, msLeftUntil(deadline));
        } else {
            // Any other result ends the call, also a write of 0 bytes. Part of the data may have
            // been sent by then.
            return false;
        }
    }
    return true;
}

// One read of whatever comes next; false at the deadline or the end.
bool WebClient::readMore(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[16384];
    for (;;) {
        const long long got = tls ? tls->read(chunk, sizeof chunk) : net::sys::receiveSome(socket, chunk, sizeof chunk);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        // Both an orderly end (0) and a read error count as the end of the stream. A mere timeout
        // leaves `ended` false, so callers can tell the two apart.
        if (got != net::sys::WOULD_BLOCK) {
            ended = true;
            return false;
        }
        // Checked after the read, so even a timeout of 0 picks up bytes that are already there.
        if (msLeftUntil(deadline) == 0) return false;
        net::sys::waitFor(static_cast<unsigned long long>(socket), false, msLeftUntil(deadline));
    }
}

// Moves exactly `count` bytes from the front of the buffer to `out`. If they don't arrive in time,
// the buffer keeps what came and `out` is untouched. A count of 0 succeeds without reading.
bool WebClient::take(std::size_t count, std::string& out, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer.size() < count)
        if (!readMore(msLeftUntil(deadline))) return false;
    out = buffer.substr(0, count);
    buffer.erase(0, count);
    return true;
}

std::string WebClient::request(const std::string& text, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!sendRaw(text)) return "";
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(msLeftUntil(deadline))) return "";
    std::string head = buffer.substr(0, end);
    // One read may bring the head and part of the body together. The 4 skips the blank line's
    // "\r\n\r\n"; readToEnd() later appends the rest to `body`.
    body = buffer.substr(end + 4);
    buffer.clear();
    return head;
}

bool WebClient::open(int port, const std::string& caPem, int receiveBuffer) {
    if (!connect(port, caPem, receiveBuffer)) return false;
    const std::string host = (caPem.empty() ? "127.0.0.1:" : "localhost:") + std::to_string(port);
    const std::string origin = (caPem.empty() ? "http://" : "https://") + host;
    const std::string head = request(upgradeRequest(host, origin));
    // request() put them in `body`, but readFrame() takes from `buffer`; without the swap the
    // first frames would be lost.
    buffer.swap(body);  // frames that came with the answer
    body.clear();
    return head.rfind("HTTP/1.1 101 ", 0) == 0;
}

bool WebClient::sendFrame(int opcode, std::string_view payload, bool fin, bool masked) {
    std::string frame;
    // The top bit marks the last frame of a message, the low four bits hold the opcode: a whole
    // text message starts with 0x81, its first fragment with 0x01.
    frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const char maskBit = masked ? static_cast<char>(0x80) : 0;
    if (payload.size() < 126) {
        // Short lengths share the byte with the mask bit: 7 bytes, masked, give 0x87.
        frame += static_cast<char>(maskBit | static_cast<char>(payload.size()));
    } else if (payload.size() < 65536) {
        // 126 announces a 16-bit length, high byte first: 2148 bytes are sent as 0x08 0x64.
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    } else {
        // 127 announces a 64-bit length, again high byte first.
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xFF);
    }
    if (!masked) return sendRaw(frame + std::string(payload));
    static std::mt19937 random(std::random_device{}());
    char mask[4];
    for (char& byte : mask) byte = static_cast<char>(random());
    frame.append(mask, 4);
    // The four mask bytes repeat over the payload; applying the same XOR again restores it.
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return sendRaw(frame);
}

bool WebClient::readFrame(Frame& frame, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string head;
    if (!take(2, head, msLeftUntil(deadline))) return false;
    frame.fin = (head[0] & 0x80) != 0;
    frame.opcode = head[0] & 0x0F;
    std::size_t length = static_cast<unsigned char>(head[1]) & 0x7F;  // a server's frames are never masked
    std::string extended;
    if (length >= 126) {
        if (!take(length == 126 ? 2 : 8, extended, msLeftUntil(deadline))) return false;
        length = 0;
        // High byte first, undoing what sendFrame() does: 0x08 0x64 becomes 8 * 256 + 100 = 2148.
        for (char byte : extended) length = length << 8 | static_cast<unsigned char>(byte);
    }
    return take(length, frame.payload, msLeftUntil(deadline));
}

// Messages that don't match are consumed and kept only in `received`, so a later call can't wait
// for one that was passed over. Tests must therefore wait in the order the server sends.
std::string WebClient::waitFor(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Frame frame;
    while (readFrame(frame, msLeftUntil(deadline))) {
        if (frame.opcode == Close) {
            // The first two payload bytes are the code, high byte first: 0x03 0xE8 is 1000. 1005
            // is the protocol's value for a close frame without a code, and keeps closeCode
            // different from 0.
            closeCode = frame.payload.size() >= 2
                            ? static_cast<unsigned char>(frame.payload[0]) << 8 | static_cast<unsigned char>(frame.payload[1])
                            : 1005;
            return "";
        }
        // Pings, pongs, binary frames and continuations are skipped; pings are not answered here.
        if (frame.opcode != Text) continue;
        received.push_back(frame.payload);
        if (frame.payload.rfind(prefix, 0) == 0) return frame.payload;
    }
    return "";
}

// Lets waitFor() do the reading, with a prefix starting with a control byte that text lines don't
// begin with, so that it stops only at a close frame, the end or the deadline.
bool WebClient::waitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (closeCode == 0 && !ended && msLeftUntil(deadline) > 0) waitFor("\x01never", msLeftUntil(deadline));
    return closeCode != 0 || ended;
}

bool WebClient::readToEnd(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended && msLeftUntil(deadline) > 0) readMore(msLeftUntil(deadline));
    // Appended, since request() may have left the start there. This also happens at the deadline,
    // so `body` then holds what came so far.
    body += buffer;
    buffer.clear();
    return ended;
}

}  // namespace servertest
