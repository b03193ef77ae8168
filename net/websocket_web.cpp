// The line transport over the browser's WebSocket (emscripten/websocket.h).

#include "net/websocket.h"

#include <emscripten/websocket.h>

#include "net/messages.h"

namespace net {

namespace {

// The game server's WebSocket path on its web port.
constexpr const char* PATH = "/ws";
// A line the server sends is far shorter; a longer message is not the server.
constexpr std::size_t MAX_LINE = 2048;
// What the browser may hold unsent before the server counts as not reading.
constexpr unsigned long long MAX_UNSENT = 1048576;

const char* const MSG_UNREACHABLE = "Der Server ist nicht erreichbar.";
const char* const MSG_NO_SOCKET = "Der Browser kann keine Verbindung öffnen.";

// The pointer is the `this` that connect() registered, since the C interface takes plain functions
// only. EM_TRUE tells Emscripten the event was handled.
EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* connection) {
    static_cast<WebSocketConnection*>(connection)->opened();
    return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* event, void* connection) {
    // A text message arrives with a terminating zero counted in its length.
    std::size_t length = event->numBytes;
    // "abc" arrives with numBytes 4 and is passed on as 3. A binary message has no such zero and
    // keeps its length, and the test for 0 stops the unsigned length from wrapping round.
    if (event->isText && length > 0) --length;
    static_cast<WebSocketConnection*>(connection)->received(reinterpret_cast<const char*>(event->data), length,
                                                             event->isText);
    return EM_TRUE;
}

EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* connection) {
    // A close event that follows an error changes nothing, because ended() acts only while
    // connecting or connected, so the first report stands.
    static_cast<WebSocketConnection*>(connection)->ended(false);
    return EM_TRUE;
}

EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* event, void* connection) {
    static_cast<WebSocketConnection*>(connection)->ended(event->wasClean);
    return EM_TRUE;
}

}  // namespace

WebSocketConnection::~WebSocketConnection() { release(); }

void WebSocketConnection::connect(const std::string& host, int port, bool tls) {
    close();
    const std::string url = std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + PATH;
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    // Only the pointer is stored, so `url` has to live until emscripten_websocket_new() has run.
    attributes.url = url.c_str();
    const EMSCRIPTEN_WEBSOCKET_T created = emscripten_websocket_new(&attributes);
    // Valid handles are positive. On failure `socket` keeps the 0 that close() left, so a later
    // release() has nothing to do.
    if (created <= 0) {
        current = Failed;
        failure = MSG_NO_SOCKET;
        return;
    }
    socket = created;
    current = Connecting;
    // Setting the callbacks after creation loses no event, because the browser delivers events
    // only once this function has returned to its loop.
    emscripten_websocket_set_onopen_callback(socket, this, onOpen);
    emscripten_websocket_set_onmessage_callback(socket, this, onMessage);
    emscripten_websocket_set_onerror_callback(socket, this, onError);
    emscripten_websocket_set_onclose_callback(socket, this, onClose);
}

int WebSocketConnection::state() { return current; }

void WebSocketConnection::send(const std::string& line) {
    // A line sent before the socket opens, or after it failed, is dropped, not queued.
    if (current != Connected) return;
    unsigned long long unsent = 0;
    emscripten_websocket_get_buffered_amount(socket, &unsent);
    if (unsent > MAX_UNSENT) return fail(MSG_REFUSES_DATA);
    if (emscripten_websocket_send_utf8_text(socket, line.c_str()) != EMSCRIPTEN_RESULT_SUCCESS) fail(MSG_BROKEN);
}

bool WebSocketConnection::receive(std::string& line) {
    // The state is not checked, so lines that came before a failure can still be drained.
    if (lines.empty()) return false;
    line = std::move(lines.front());
    lines.pop_front();
    return true;
}

void WebSocketConnection::close() {
    // Unlike fail(), this also discards the waiting lines and the failure text.
    release();
    current = Idle;
    lines.clear();
    failure.clear();
}

std::string WebSocketConnection::error() const { return failure; }

void WebSocketConnection::opened() {
    if (current == Connecting) current = Connected;
}

void WebSocketConnection::received(const char* text, std::size_t length, bool isText) {
    if (current != Connected) return;
    std::string line(text, length);
    // The line feed has to go first, or the carriage return of "abc\r\n" would not be last and
    // would stay.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Measured after trimming, so 2048 bytes plus "\r\n" still pass. A line feed left inside means
    // several lines in one message, which breaks the one-line rule.
    if (!isText || line.size() > MAX_LINE || line.find('\n') != std::string::npos) return fail(MSG_GARBLED);
    lines.push_back(std::move(line));
}

void WebSocketConnection::ended(bool clean) {
    // Before the socket has opened, even a clean close means the server was not reached.
    if (current == Connecting) return fail(MSG_UNREACHABLE);
    if (current == Connected) fail(clean ? MSG_PEER_CLOSED : MSG_BROKEN);
}

// The lines already received stay available to receive().
void WebSocketConnection::fail(const char* message) {
    release();
    current = Failed;
    failure = message;
}

// Closes the browser's socket; its callbacks never come again.
void WebSocketConnection::release() {
    if (socket <= 0) return;
    // 1000 is the WebSocket code for a normal closure. Resetting the handle to 0 afterwards makes
    // repeated calls harmless, such as the destructor after close().
    emscripten_websocket_close(socket, 1000, "");
    emscripten_websocket_delete(socket);
    socket = 0;
}

}  // namespace net
