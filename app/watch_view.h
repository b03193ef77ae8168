// The watch view: another room's match seen from its audience, on the Online
// screen while the session watches (online::Session::watching). Both boards
// with the play screen's board drawing, the names, the countdown, the result
// and the size of the audience; "Zurück" ends the watching and the lobby
// comes back. The server's lines drive everything; nothing here plays.
#pragma once

#include <string>

struct WatchView {
    // The seats' names as last seen: a player who leaves after the end is
    // still named in the result.
    std::string names[2];
};

// The line under the title for a watched room: "Warte auf die nächste
// Partie ...", "STARTE IN n...", "GO!", "MATCH LÄUFT!" or "<Name> gewinnt!".
// state: an online::Session::State; winner: the seat of END, 0 none.
std::string watchStatusLine(int state, double countdownMs, int winner, const std::string (&names)[2]);
