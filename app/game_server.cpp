// The game server on the desktop: the `server` setting, over TCP and TLS.

#include "app/game_server.h"

#include "net/connection.h"

namespace {

// How long the game connection may take for name lookup, TCP connect and TLS handshake.
constexpr int GAME_CONNECT_TIMEOUT_MS = 8000;

}  // namespace

std::unique_ptr<net::Transport> gameTransport() {
    return std::make_unique<net::TcpConnection>(GAME_CONNECT_TIMEOUT_MS, net::TrustOptions{});
}

std::string gameServerSetting(const std::string& setting) { return setting; }
