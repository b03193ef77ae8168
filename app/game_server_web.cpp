// The game server in the browser: the server that served the page, over a
// WebSocket on the page's own host and port (wss:// under https://).

#include "app/game_server.h"

#include <emscripten/emscripten.h>

#include "net/websocket.h"

// The page's host name, port and scheme as a `server` setting, written into
// `out` (cut to `size` bytes with its terminating zero).
EM_JS(void, pageServerSetting, (char* out, int size), {
    var secure = location.protocol === "https:";
    var port = location.port || (secure ? "443" : "80");
    stringToUTF8((secure ? "" : "plain:") + location.hostname + ":" + port, out, size);
});

std::unique_ptr<net::Transport> gameTransport() { return std::make_unique<net::WebSocketConnection>(); }

std::string gameServerSetting(const std::string&) {
    char text[300];  // a host name has at most 253 characters
    pageServerSetting(text, sizeof text);
    return text;
}
