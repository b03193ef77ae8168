// The game server the online screens talk to, and the transport they talk
// through. One source file per kind of platform: game_server.cpp for the
// desktop (Linux and Windows), game_server_web.cpp for the browser.
#pragma once

#include <memory>
#include <string>

#include "net/transport.h"

// The transport of the online session: the line transport over TCP (TLS
// unless the setting says "plain:") on the desktop, a WebSocket in the browser.
std::unique_ptr<net::Transport> gameTransport();

// The server to connect to, in the form of the `server` setting
// ("[plain:]host[:port]"). On the desktop the setting itself; in the browser
// always the server that served the page, which the setting cannot change.
std::string gameServerSetting(const std::string& setting);
