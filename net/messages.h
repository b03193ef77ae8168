// The sentences that the game connection (TCP and TLS, or the browser's
// WebSocket) and the HTTP client show alike, so that a player reads one
// wording for one fault whichever transport met it.
#pragma once

namespace net {

inline constexpr const char* MSG_REFUSES_DATA = "Der Server nimmt keine Daten mehr an.";
inline constexpr const char* MSG_BROKEN = "Die Verbindung zum Server ist abgebrochen.";
inline constexpr const char* MSG_PEER_CLOSED = "Der Server hat die Verbindung beendet.";
inline constexpr const char* MSG_GARBLED = "Der Server schickt unverständliche Daten.";

}  // namespace net
