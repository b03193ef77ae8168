// A blocking HTTP/1.0 GET over plain TCP or TLS: one request per connection,
// no redirects, no compression, no chunked bodies. The body ends at
// Content-Length or, without it, at the end of the connection.
//
// Index of this file
// - Stream: the connection with its blocking send and read on a non-blocking socket
// - Request and head: readHead, parseHead
// - Body: readBody
// - Interface: requestText, httpGet

#include "net/https.h"

#include <algorithm>
#include <memory>

#include "net/large_buffer.h"
#include "net/messages.h"
#include "net/socket.h"

namespace net {

namespace {

constexpr std::size_t RESPONSE_READ_CHUNK = 16384;
constexpr std::size_t MAX_HEAD = 16384;
constexpr std::size_t MAX_LENGTH_DIGITS = 15;
constexpr unsigned long long MAX_RESERVE = 256ull * 1024 * 1024;

const char* const MSG_NO_ANSWER = "Der Server antwortet nicht.";
const char* const MSG_BAD_ANSWER = "Der Server hat nicht richtig geantwortet.";
const char* const MSG_NOT_FOUND = "Auf dem Server liegt diese Datei nicht (404).";
const char* const MSG_TOO_LARGE = "Die Datei ist größer als erwartet.";
const char* const MSG_CANCELLED = "Abgebrochen.";
const char* const MSG_INCOMPLETE = "Die Datei ist nicht vollständig angekommen.";

//------------------------------------------------------------------------------
// Stream
//------------------------------------------------------------------------------

// The socket and its TLS session for one request; the session goes first.
struct Stream {
    long long socket = -1;
    std::unique_ptr<TlsSession> tls;
    int timeoutMs = 0;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        tls.reset();
        sys::closeSocket(socket);
    }
};

bool sendAll(Stream& stream, const std::string& data, std::string& error) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const char* rest = data.data() + sent;
        std::size_t length = data.size() - sent;
        long long written = stream.tls ? stream.tls->write(rest, length)
                                       : sys::sendSome(stream.socket, rest, length);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written == sys::WOULD_BLOCK) {
            if (sys::waitFor(static_cast<unsigned long long>(stream.socket), true, stream.timeoutMs) <= 0) {
                error = MSG_NO_ANSWER;
                return false;
            }
        } else {
            error = MSG_BROKEN;
            return false;
        }
    }
    return true;
}

// Appends one read of at most RESPONSE_READ_CHUNK bytes to `into`, waiting for data as
// long as the timeout allows. Returns false with `error` set on failure; an
// end of stream is true with `ended` set.
bool readSome(Stream& stream, std::string& into, bool& ended, std::string& error) {
    char buffer[RESPONSE_READ_CHUNK];
    for (;;) {
        long long received = stream.tls ? stream.tls->read(buffer, sizeof buffer)
                                        : sys::receiveSome(stream.socket, buffer, sizeof buffer);
        if (received > 0) {
            into.append(buffer, static_cast<std::size_t>(received));
            ended = false;
            return true;
        }
        if (received == 0) {
            ended = true;
            return true;
        }
        if (received != sys::WOULD_BLOCK) {
            error = MSG_BROKEN;
            return false;
        }
        if (sys::waitFor(static_cast<unsigned long long>(stream.socket), false, stream.timeoutMs) <= 0) {
            error = MSG_NO_ANSWER;
            return false;
        }
    }
}

//------------------------------------------------------------------------------
// Request and head
//------------------------------------------------------------------------------

// Reads until the buffer holds the blank line that ends the head; `headEnd` is
// the index of its "\r\n\r\n".
bool readHead(Stream& stream, std::string& buffer, std::size_t& headEnd, std::string& error) {
    for (;;) {
        std::size_t searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        bool ended = false;
        if (!readSome(stream, buffer, ended, error))
            return false;
        headEnd = buffer.find("\r\n\r\n", searchFrom);
        if (headEnd != std::string::npos)
            return true;
        if (ended || buffer.size() > MAX_HEAD) {
            error = MSG_BAD_ANSWER;
            return false;
        }
    }
}

struct ResponseHead {
    int status = 0;
    bool lengthKnown = false;
    unsigned long long length = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.x NNN ...": the three digits are the status code.
bool parseStatusLine(const std::string& line, int& status) {
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ')
        return false;
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]))
        return false;
    status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return true;
}

std::string trimBlanks(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isContentLengthName(const std::string& name) {
    static const char WANTED[] = "content-length";
    if (name.size() != sizeof WANTED - 1)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != WANTED[i])
            return false;
    }
    return true;
}

// Only Content-Length matters; a later one replaces an earlier one. The name is
// taken as it stands, so "Content-Length :" is some other header.
bool parseHeaderLine(const std::string& line, ResponseHead& head) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || !isContentLengthName(line.substr(0, colon)))
        return true;
    std::string value = trimBlanks(line.substr(colon + 1));
    if (value.empty() || value.size() > MAX_LENGTH_DIGITS)
        return false;
    unsigned long long length = 0;
    for (char c : value) {
        if (!isDigit(c))
            return false;
        length = length * 10 + static_cast<unsigned long long>(c - '0');
    }
    head.lengthKnown = true;
    head.length = length;
    return true;
}

bool parseHead(const std::string& text, ResponseHead& head) {
    std::size_t lineEnd = text.find("\r\n");
    if (!parseStatusLine(text.substr(0, lineEnd), head.status))
        return false;
    while (lineEnd != std::string::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        std::size_t length = lineEnd == std::string::npos ? std::string::npos : lineEnd - start;
        if (!parseHeaderLine(text.substr(start, length), head))
            return false;
    }
    return true;
}

//------------------------------------------------------------------------------
// Body
//------------------------------------------------------------------------------

// `body` already holds the bytes that came with the head.
bool readBody(Stream& stream, const HttpRequest& request, const ResponseHead& head, std::string& body,
              std::string& error) {
    if (head.lengthKnown && head.length > request.maxBytes) {
        error = MSG_TOO_LARGE;
        return false;
    }
    unsigned long long expected = head.lengthKnown ? head.length : 0;
    // One allocation for an announced body (within maxBytes by now); capped, so
    // that a false announcement cannot ask for more memory than is sensible.
    if (head.lengthKnown) {
        body.reserve(static_cast<std::size_t>(std::min(expected, MAX_RESERVE)));
        sys::preferLargePages(body.data(), body.capacity());
    }
    for (;;) {
        if (body.size() > request.maxBytes) {
            error = MSG_TOO_LARGE;
            return false;
        }
        if (request.progress && !request.progress(body.size(), expected)) {
            error = MSG_CANCELLED;
            return false;
        }
        if (head.lengthKnown && body.size() >= expected) {
            body.resize(static_cast<std::size_t>(expected));
            return true;
        }
        bool ended = false;
        if (!readSome(stream, body, ended, error))
            return false;
        if (ended) {
            if (head.lengthKnown && body.size() != expected) {
                error = MSG_INCOMPLETE;
                return false;
            }
            return true;
        }
    }
}

bool fetch(const HttpRequest& request, std::string& body, std::string& error) {
    Stream stream;
    stream.timeoutMs = request.timeoutMs;
    stream.socket = sys::openSocket(request.host, request.port, request.timeoutMs, error);
    if (stream.socket < 0)
        return false;
    if (request.tls) {
        stream.tls = TlsSession::handshake(stream.socket, request.host, request.trust, request.timeoutMs, error);
        if (!stream.tls)
            return false;
    }
    if (!sendAll(stream, requestText(request), error))
        return false;
    std::string buffer;
    std::size_t headEnd = 0;
    if (!readHead(stream, buffer, headEnd, error))
        return false;
    ResponseHead head;
    if (!parseHead(buffer.substr(0, headEnd), head)) {
        error = MSG_BAD_ANSWER;
        return false;
    }
    if (head.status == 404) {
        error = MSG_NOT_FOUND;
        return false;
    }
    if (head.status != 200) {
        error = "Der Server meldet einen Fehler (" + std::to_string(head.status) + ").";
        return false;
    }
    body.assign(buffer, headEnd + 4);  // keeps what the caller's string has reserved
    return readBody(stream, request, head, body, error);
}

}  // namespace

//------------------------------------------------------------------------------
// Interface
//------------------------------------------------------------------------------

std::string requestText(const HttpRequest& request) {
    int defaultPort = request.tls ? 443 : 80;
    // An IPv6 address goes into brackets, so its colons are not read as the port's.
    std::string hostValue = request.host.find(':') == std::string::npos ? request.host : "[" + request.host + "]";
    if (request.port != defaultPort)
        hostValue += ":" + std::to_string(request.port);
    return "GET " + request.path + " HTTP/1.0\r\nHost: " + hostValue +
           "\r\nUser-Agent: VelbrinMarulla\r\nAccept-Encoding: identity\r\n\r\n";
}

bool httpGet(const HttpRequest& request, std::string& body, std::string& error) {
    body.clear();
    error.clear();
    if (fetch(request, body, error))
        return true;
    body.clear();
    return false;
}

}  // namespace net
