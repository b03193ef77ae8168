// The web port (see web.h).
//
// Index of this file
// - Site: loadSite, content types, caching
// - Link: one connection's state
// - Responses: the head, the body in chunks, errors
// - The request: http-parser's callbacks, headers, host and origin
// - WebSocket: the handshake, wslay's callbacks, messages
// - Hooks of the event loop

#include "server/web.h"

#include <http_parser.h>
#include <mbedtls/base64.h>
#include <mbedtls/sha1.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "server/server.h"

namespace server::web {

namespace {

constexpr std::size_t MAX_REQUEST = 8192;   // request line and headers; a browser sends about 1 KiB
constexpr std::size_t MAX_HEADERS = 64;
constexpr std::size_t SEND_CHUNK = 65536;   // of a file, written once the one before has gone
constexpr std::size_t WEBSOCKET_KEY_BYTES = 16;
constexpr const char* WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr const char* CACHE_FOR_GOOD = "public, max-age=31536000, immutable";
constexpr const char* NO_CACHE = "no-store";

//------------------------------------------------------------------------------
// Site
//------------------------------------------------------------------------------

struct ContentType {
    std::string_view extension;
    const char* type;
};

const ContentType CONTENT_TYPES[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".css", "text/css; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
};

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

const char* contentTypeOf(std::string_view name) {
    for (const ContentType& entry : CONTENT_TYPES)
        if (endsWith(name, entry.extension)) return entry.type;
    return "application/octet-stream";
}

// "velbrin_stapix.0123456789abcdef.wasm": a part of 16 hex digits between dots.
bool carriesHash(std::string_view name) {
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        const std::string_view part = name.substr(dot + 1, 17);
        if (part.size() == 17 && part.back() == '.' &&
            std::all_of(part.begin(), part.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return true;
    }
    return false;
}

std::shared_ptr<const std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto content = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return content;
}

}  // namespace

bool loadSite(const std::string& root, Site& site, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::directory_iterator folder(root, code);
    if (code) {
        error = "cannot read the folder " + root + ": " + code.message();
        return false;
    }
    std::unordered_map<std::string, std::shared_ptr<const std::string>> compressed;
    for (const fs::directory_entry& entry : folder) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !entry.is_regular_file(code)) continue;
        std::shared_ptr<const std::string> content = readWhole(entry.path());
        if (!content) {
            error = "cannot read " + entry.path().string();
            return false;
        }
        if (endsWith(name, ".gz")) {
            compressed[name.substr(0, name.size() - 3)] = std::move(content);
            continue;
        }
        File& file = site.files["/" + name];
        file.contentType = contentTypeOf(name);
        file.page = endsWith(name, ".html");
        file.hashed = carriesHash(name);
        file.plain = std::move(content);
    }
    for (auto& [name, content] : compressed) {
        auto found = site.files.find("/" + name);
        // A copy that came out larger than the file is of no use.
        if (found != site.files.end() && content->size() < found->second.plain->size())
            found->second.gzipped = std::move(content);
    }
    auto index = site.files.find("/index.html");
    if (index != site.files.end()) site.files["/"] = index->second;
    return true;
}

//------------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------------

struct Link {
    enum class Stage { Request, Sending, Socket };

    Client* client = nullptr;
    Stage stage = Stage::Request;
    std::string refusal;  // the error code the request is answered with

    // The request
    http_parser parser{};
    std::size_t requestBytes = 0;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool inValue = false;   // the parser's last piece was a header value
    bool complete = false;  // the request has ended

    // A response being sent
    std::string head;
    std::shared_ptr<const std::string> body;
    std::size_t sent = 0;
    bool writing = false;
    std::uint64_t progressAt = 0;  // loop time the last chunk was taken

    // The WebSocket
    wslay_event_context_ptr socket = nullptr;
    std::string frames;         // received bytes wslay has not read
    std::size_t framesRead = 0;
    std::string wire;           // bytes for the socket: the handshake's answer, frames
    std::vector<std::string> messages;  // text messages of the bytes just read
    bool binary = false;        // a binary message came: not this protocol
    bool tooFast = false;       // frames beyond the line rate
    bool closing = false;       // the close follows the queued lines

    ~Link() {
        if (socket) wslay_event_context_free(socket);
    }
};

void LinkDeleter::operator()(Link* link) const { delete link; }

namespace {

Link& linkOf(http_parser* parser) { return *static_cast<Link*>(parser->data); }

std::uint64_t now(const Client& client) { return uv_now(client.server->loop); }

//------------------------------------------------------------------------------
// Responses
//------------------------------------------------------------------------------

struct BodyWrite {
    uv_write_t request;
    Client* client;
    std::string bytes;                          // the head, or records under TLS
    std::shared_ptr<const std::string> keep;    // the file the plain chunk points into
};

void pump(Client& client);

void onBodyWritten(uv_write_t* request, int status) {
    auto* write = reinterpret_cast<BodyWrite*>(request);
    Client& client = *write->client;  // a closing handle cancels its writes before it is freed
    delete write;
    if (status < 0 || client.phase == Phase::Closing) return;
    client.web->writing = false;
    client.web->progressAt = now(client);
    pump(client);
}

// Writes the head and the next chunk of the body; the connection closes after
// the last one. One write at a time, so a peer that reads slowly holds at
// most one chunk here, and the file itself is shared by every connection.
void pump(Client& client) {
    Link& link = *client.web;
    auto* stream = reinterpret_cast<uv_stream_t*>(&client.handle);
    if (link.writing || uv_is_closing(reinterpret_cast<uv_handle_t*>(stream))) return;
    const std::size_t total = link.body ? link.body->size() : 0;
    const std::size_t length = std::min(SEND_CHUNK, total - link.sent);
    const std::string_view chunk = length ? std::string_view(*link.body).substr(link.sent, length) : std::string_view();
    auto* write = new BodyWrite;
    write->client = &client;
    uv_buf_t buffers[2];
    unsigned count = 0;
    if (client.tls) {
        client.tls->send(link.head);
        client.tls->send(chunk);
        write->bytes.swap(client.tls->out);
        buffers[count++] = uv_buf_init(write->bytes.data(), static_cast<unsigned>(write->bytes.size()));
    } else {
        write->bytes.swap(link.head);
        write->keep = link.body;
        if (!write->bytes.empty())
            buffers[count++] = uv_buf_init(write->bytes.data(), static_cast<unsigned>(write->bytes.size()));
        if (length)
            buffers[count++] = uv_buf_init(const_cast<char*>(chunk.data()), static_cast<unsigned>(length));
    }
    link.head.clear();
    link.sent += length;
    link.writing = true;
    if (count == 0 || uv_write(&write->request, stream, buffers, count, onBodyWritten) != 0) {
        delete write;
        link.writing = false;
        return closeClient(client, "");
    }
    if (link.sent == total) closeClient(client, "");  // after the writes queued before it
}

// Answers the request and closes the connection afterwards.
void respond(Client& client, const std::string& status, const std::string& headers,
             std::shared_ptr<const std::string> body, bool headOnly) {
    Link& link = *client.web;
    link.stage = Link::Stage::Sending;
    link.head = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body ? body->size() : 0) +
                "\r\nConnection: close\r\n" + headers + "\r\n";
    link.body = headOnly ? nullptr : std::move(body);
    link.sent = 0;
    link.progressAt = now(client);
    pump(client);
}

void respondError(Client& client, const char* status, const std::string& headers = std::string()) {
    logEvent("connection %llu (%s) web request refused: %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), status);
    auto body = std::make_shared<const std::string>(std::string(status) + "\n");
    respond(client, status, "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                            "X-Content-Type-Options: nosniff\r\n" + headers, body, false);
}

//------------------------------------------------------------------------------
// The request
//------------------------------------------------------------------------------

int onUrl(http_parser* parser, const char* at, std::size_t length) {
    linkOf(parser).url.append(at, length);
    return 0;
}

int onHeaderField(http_parser* parser, const char* at, std::size_t length) {
    Link& link = linkOf(parser);
    if (link.inValue || link.headers.empty()) {
        if (link.headers.size() == MAX_HEADERS) return 1;
        link.headers.emplace_back();
        link.inValue = false;
    }
    link.headers.back().first.append(at, length);
    return 0;
}

int onHeaderValue(http_parser* parser, const char* at, std::size_t length) {
    Link& link = linkOf(parser);
    link.inValue = true;
    link.headers.back().second.append(at, length);
    return 0;
}

int onMessageComplete(http_parser* parser) {
    linkOf(parser).complete = true;
    http_parser_pause(parser, 1);  // one request per connection: the rest is not read
    return 0;
}

http_parser_settings requestSettings() {
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_url = onUrl;
    settings.on_header_field = onHeaderField;
    settings.on_header_value = onHeaderValue;
    settings.on_message_complete = onMessageComplete;
    return settings;
}

const http_parser_settings REQUEST_SETTINGS = requestSettings();

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool sameWord(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// The first header of that name, or null.
const std::string* header(const Link& link, std::string_view name) {
    for (const auto& [field, value] : link.headers)
        if (sameWord(field, name)) return &value;
    return nullptr;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A comma-separated header holds the token (any parameters after ";" aside).
bool hasToken(const std::string* value, std::string_view token) {
    if (!value) return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = trimmed(rest.substr(0, comma));
        if (sameWord(trimmed(item.substr(0, item.find(';'))), token)) return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

// The browser takes gzip unless it says q=0 for it.
bool takesGzip(const Link& link) {
    const std::string* value = header(link, "Accept-Encoding");
    if (!hasToken(value, "gzip")) return false;
    const std::string text = lower(*value);
    const std::size_t at = text.find("gzip");
    const std::size_t end = text.find(',', at);
    const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t q = item.find("q=");
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
}

// "name", "name:port", "[v6]" or "[v6]:port", in the characters a host may have.
bool validHost(std::string_view host) {
    if (host.empty() || host.size() > 261) return false;
    std::size_t nameEnd = 0;
    if (host.front() == '[') {
        nameEnd = host.find(']');
        if (nameEnd == std::string_view::npos || nameEnd < 2) return false;
        for (char c : host.substr(1, nameEnd - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        ++nameEnd;
    } else {
        nameEnd = std::min(host.find(':'), host.size());
        if (nameEnd == 0) return false;
        for (char c : host.substr(0, nameEnd))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    const std::string_view port = host.substr(nameEnd);
    if (port.empty()) return true;
    if (port.front() != ':' || port.size() < 2 || port.size() > 6) return false;
    return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "scheme://host[:port]" in lower case, without the scheme's default port.
std::string originText(bool tls, std::string_view host) {
    std::string text = lower(host);
    const std::string_view defaultPort = tls ? ":443" : ":80";
    if (endsWith(text, defaultPort)) text.resize(text.size() - defaultPort.size());
    return (tls ? "https://" : "http://") + text;
}

// A page of this server (the origin of the host the browser asked for) or
// one the operator allowed with --web-origin may open the WebSocket; any
// other site's page is refused, even when its visitor's browser could reach
// the server.
bool originAllowed(const Client& client, const Link& link, const std::string& host) {
    const std::string* origin = header(link, "Origin");
    if (!origin) return false;
    const std::string given = lower(trimmed(*origin));
    if (given == originText(client.tls != nullptr, host)) return true;
    for (const std::string& allowed : client.server->config.webOrigins)
        if (given == lower(allowed)) return true;
    return false;
}

std::string pathOf(const std::string& url) {
    http_parser_url parts;
    http_parser_url_init(&parts);
    if (http_parser_parse_url(url.data(), url.size(), 0, &parts) != 0 || !(parts.field_set & (1 << UF_PATH)))
        return {};
    return url.substr(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
}

// The content security policy of the game's page: its own scripts (and their
// WebAssembly), its own files and its own WebSocket; nothing inline, nothing
// from elsewhere, never inside another site's frame.
std::string pagePolicy(const Client& client, const std::string& host) {
    return "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' " +
           std::string(client.tls ? "wss://" : "ws://") + host +
           "; img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
}

void sendFile(Client& client, const Link& link, const std::string& path, const std::string& host, bool headOnly) {
    const Site* site = client.server->site.get();
    if (!site || site->files.count(path) == 0) return respondError(client, "404 Not Found");
    const File& file = site->files.at(path);
    const bool gzip = file.gzipped && takesGzip(link);
    std::string headers = "Content-Type: " + file.contentType + "\r\n";
    if (gzip) headers += "Content-Encoding: gzip\r\n";
    if (file.gzipped) headers += "Vary: Accept-Encoding\r\n";
    headers += "Cache-Control: " + std::string(file.hashed ? CACHE_FOR_GOOD : NO_CACHE) + "\r\n";
    headers += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    if (file.page) headers += pagePolicy(client, host);
    respond(client, "200 OK", headers, gzip ? file.gzipped : file.plain, headOnly);
}

//------------------------------------------------------------------------------
// WebSocket
//------------------------------------------------------------------------------

// The key is the base64 of 16 bytes.
bool validKey(const std::string* key) {
    if (!key || key->size() != 24) return false;
    unsigned char bytes[WEBSOCKET_KEY_BYTES + 2];
    std::size_t length = 0;
    return mbedtls_base64_decode(bytes, sizeof bytes, &length, reinterpret_cast<const unsigned char*>(key->data()),
                                 key->size()) == 0 &&
           length == WEBSOCKET_KEY_BYTES;
}

std::string acceptFor(const std::string& key) {
    const std::string text = key + WEBSOCKET_GUID;
    unsigned char digest[20];
    mbedtls_sha1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[32];
    std::size_t length = 0;
    mbedtls_base64_encode(encoded, sizeof encoded, &length, digest, sizeof digest);
    return std::string(reinterpret_cast<const char*>(encoded), length);
}

ssize_t readFramesCallback(wslay_event_context_ptr socket, uint8_t* buffer, std::size_t length, int, void* user) {
    Link& link = *static_cast<Link*>(user);
    const std::size_t left = link.frames.size() - link.framesRead;
    if (left == 0) {
        wslay_event_set_error(socket, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    const std::size_t n = std::min(length, left);
    std::memcpy(buffer, link.frames.data() + link.framesRead, n);
    link.framesRead += n;
    return static_cast<ssize_t>(n);
}

ssize_t writeFramesCallback(wslay_event_context_ptr, const uint8_t* data, std::size_t length, int, void* user) {
    static_cast<Link*>(user)->wire.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

// A frame that does not end a message (a control frame, a fragment) costs a
// line of the rate; the message's line pays for its last frame.
void onFrameStart(wslay_event_context_ptr, const wslay_event_on_frame_recv_start_arg* frame, void* user) {
    Link& link = *static_cast<Link*>(user);
    const bool endsMessage = frame->fin && !wslay_is_ctrl_frame(frame->opcode);
    if (!endsMessage && !takeToken(*link.client, now(*link.client))) link.tooFast = true;
}

void onMessage(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* message, void* user) {
    Link& link = *static_cast<Link*>(user);
    if (message->opcode == WSLAY_TEXT_FRAME)
        link.messages.emplace_back(reinterpret_cast<const char*>(message->msg), message->msg_length);
    else if (message->opcode == WSLAY_BINARY_FRAME)
        link.binary = true;
}

const wslay_event_callbacks SOCKET_CALLBACKS = {
    readFramesCallback, writeFramesCallback, nullptr, onFrameStart, nullptr, nullptr, onMessage,
};

// One text message is one line; a line feed at its end is allowed.
void deliver(Client& client, std::string_view message) {
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    if (message.find('\n') != std::string_view::npos) return closeClient(client, "syntax");
    std::string line(message);
    line += '\n';
    takeLines(client, line.data(), line.size());
}

void readFrames(Client& client, Link& link, const char* data, std::size_t length) {
    link.frames.append(data, length);
    const int result = wslay_event_recv(link.socket);
    link.frames.erase(0, link.framesRead);
    link.framesRead = 0;
    if (result != 0) return dropClient(client, "WebSocket failed");
    std::vector<std::string> messages;
    messages.swap(link.messages);
    for (const std::string& message : messages) {
        if (client.phase == Phase::Closing) return;
        deliver(client, message);
    }
    if (client.phase == Phase::Closing) return;
    if (link.tooFast) return closeClient(client, "rate");
    if (link.binary) {
        wslay_event_queue_close(link.socket, WSLAY_CODE_UNSUPPORTED_DATA, nullptr, 0);
        wslay_event_shutdown_read(link.socket);
    }
    if (!wslay_event_get_read_enabled(link.socket)) {
        // Closed by the peer, or broken: wslay has queued the close that answers it.
        logEvent("connection %llu (%s) WebSocket ended, code %u", static_cast<unsigned long long>(client.id),
                 client.address.c_str(),
                 static_cast<unsigned>(wslay_event_get_close_received(link.socket)
                                           ? wslay_event_get_status_code_received(link.socket)
                                           : wslay_event_get_status_code_sent(link.socket)));
        return closeClient(client, "");
    }
    if (wslay_event_want_write(link.socket)) markDirty(client);  // pongs
}

void openSocket(Client& client, Link& link, const std::string& host, const char* rest, std::size_t restLength) {
    const bool upgrade = hasToken(header(link, "Upgrade"), "websocket") && hasToken(header(link, "Connection"), "upgrade");
    if (link.parser.method != HTTP_GET) return respondError(client, "405 Method Not Allowed", "Allow: GET\r\n");
    if (!upgrade || link.parser.http_major != 1 || link.parser.http_minor < 1)
        return respondError(client, "426 Upgrade Required", "Upgrade: websocket\r\nConnection: Upgrade\r\n");
    const std::string* version = header(link, "Sec-WebSocket-Version");
    if (!version || trimmed(*version) != "13")
        return respondError(client, "426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
    const std::string* key = header(link, "Sec-WebSocket-Key");
    if (!validKey(key)) return respondError(client, "400 Bad Request");
    if (!originAllowed(client, link, host)) return respondError(client, "403 Forbidden");

    if (wslay_event_context_server_init(&link.socket, &SOCKET_CALLBACKS, &link) != 0)
        return dropClient(client, "no memory for a WebSocket");
    // A longer message is refused by wslay with "message too big"; up to this
    // length the line handling applies the game port's line limit itself.
    wslay_event_config_set_max_recv_msg_length(link.socket, MAX_LINE + 2);
    link.stage = Link::Stage::Socket;
    link.wire = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + acceptFor(*key) + "\r\n\r\n";
    markDirty(client);
    if (!link.refusal.empty()) return closeClient(client, link.refusal);
    if (restLength > 0) readFrames(client, link, rest, restLength);
}

void answer(Client& client, Link& link, const char* rest, std::size_t restLength) {
    const std::string path = pathOf(link.url);
    const std::string* host = header(link, "Host");
    if (path.empty() || !host || !validHost(trimmed(*host))) return respondError(client, "400 Bad Request");
    const std::string hostText(trimmed(*host));
    if (path == SOCKET_PATH) return openSocket(client, link, hostText, rest, restLength);
    const bool headOnly = link.parser.method == HTTP_HEAD;
    if (link.parser.method != HTTP_GET && !headOnly)
        return respondError(client, "405 Method Not Allowed", "Allow: GET, HEAD\r\n");
    if (!link.refusal.empty()) return respondError(client, "503 Service Unavailable");
    sendFile(client, link, path, hostText, headOnly);
}

void readRequest(Client& client, Link& link, const char* data, std::size_t length) {
    const std::size_t parsed = http_parser_execute(&link.parser, &REQUEST_SETTINGS, data, length);
    link.requestBytes += parsed;
    const http_errno error = HTTP_PARSER_ERRNO(&link.parser);
    const bool ended = link.complete || link.parser.upgrade;
    if (link.requestBytes > MAX_REQUEST) return respondError(client, "431 Request Header Fields Too Large");
    if (!ended && error != HPE_OK) return respondError(client, "400 Bad Request");
    if (ended) answer(client, link, data + parsed, length - parsed);
}

}  // namespace

//------------------------------------------------------------------------------
// Hooks of the event loop
//------------------------------------------------------------------------------

LinkPointer newLink(Client& client) {
    LinkPointer link(new Link);
    link->client = &client;
    http_parser_init(&link->parser, HTTP_REQUEST);
    link->parser.data = link.get();
    return link;
}

void refuseAtRequest(Client& client, const char* code) { client.web->refusal = code; }

void receive(Client& client, const char* data, std::size_t length) {
    if (client.phase == Phase::Closing) return;
    Link& link = *client.web;
    switch (link.stage) {
        case Link::Stage::Request: return readRequest(client, link, data, length);
        case Link::Stage::Sending: return;  // one request per connection
        case Link::Stage::Socket: return readFrames(client, link, data, length);
    }
}

void frameLines(Client& client) {
    Link& link = *client.web;
    if (link.stage != Link::Stage::Socket) return client.outbox.clear();  // no lines before the handshake
    std::string_view lines = client.outbox;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        const wslay_event_msg message = {WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(line.data()), line.size()};
        wslay_event_queue_msg(link.socket, &message);  // refused only after the close
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    client.outbox.clear();
    wslay_event_send(link.socket);
    // The close only now: wslay sends control frames before queued messages.
    if (link.closing) {
        wslay_event_queue_close(link.socket, WSLAY_CODE_NORMAL_CLOSURE, nullptr, 0);
        wslay_event_send(link.socket);
    }
    client.outbox.swap(link.wire);
}

void closeSocket(Client& client) { client.web->closing = true; }

bool sweep(Client& client, std::uint64_t time) {
    Link& link = *client.web;
    if (link.stage != Link::Stage::Sending || client.phase == Phase::Closing) return false;
    if (time - link.progressAt > client.server->config.silenceMs) dropClient(client, "took nothing of a file");
    return true;
}

}  // namespace server::web
