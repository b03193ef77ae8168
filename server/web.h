// The web port: the browser game's files over HTTP, and the game's lines over
// a WebSocket, on one port (HTTPS and WSS with the server's TLS identity).
//
// A connection of the web port is a Client like one of the game port: the
// event loop accepts it, counts it per address, reads it, decrypts it, and
// writes and closes it (loop.cpp). This layer only stands between its bytes
// and the line handling: it answers the one HTTP request a connection may
// make, and after a WebSocket handshake hands each text message to the same
// line handling as one line, with the same limits (line length, lines per
// second, identification deadline, silence, slow readers), and frames the
// lines the server sends as text messages. HTTP requests are parsed by
// http-parser, WebSocket frames by wslay; neither touches the socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

struct Client;

namespace web {

// The WebSocket's path on the web port.
inline constexpr const char* SOCKET_PATH = "/ws";

// One file of the web build, read at start.
struct File {
    std::string contentType;
    bool page = false;    // an HTML page: sent with the content security policy
    bool hashed = false;  // its name carries its content's hash: cached for good
    std::shared_ptr<const std::string> plain;
    std::shared_ptr<const std::string> gzipped;  // its NAME.gz beside it, when there is one
};

// The web build's files by URL path ("/index.html", also as "/").
struct Site {
    std::unordered_map<std::string, File> files;
};

// Reads every file of the folder `root` (not its subfolders), each NAME.gz as
// the compressed copy of NAME. False with an English sentence in `error`.
bool loadSite(const std::string& root, Site& site, std::string& error);

// One connection's state on the web port (web.cpp).
struct Link;
struct LinkDeleter {
    void operator()(Link* link) const;
};
using LinkPointer = std::unique_ptr<Link, LinkDeleter>;
LinkPointer newLink(Client& client);

// --- hooks of the event loop (loop.cpp) ---------------------------------

// The connection is over the limits: its request is answered with `code`
// (a WebSocket gets "ERROR code" and the close, a file request "503").
void refuseAtRequest(Client& client, const char* code);
// Bytes received (decrypted under TLS).
void receive(Client& client, const char* data, std::size_t length);
// Turns the lines queued in client.outbox into the bytes for the socket: text
// messages once the WebSocket is open (and its close once closeSocket asked
// for it), nothing before.
void frameLines(Client& client);
// The connection closes: the WebSocket's close follows the queued lines.
void closeSocket(Client& client);
// The sweep's look at the connection; true when this layer dealt with it
// (a file being sent is ended when the peer takes nothing of it for the
// silence limit), false when the usual checks apply.
bool sweep(Client& client, std::uint64_t now);

}  // namespace web
}  // namespace server
