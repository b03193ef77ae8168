// The texts and numbers of the online screens and the online match that need
// no window: the server as shown to the player, the win/loss line, the room
// code field's characters, the room code spaced out, the countdown numeral from the server's countdown, and the
// friend list's paging line. The unit tests call them directly.
#pragma once

#include <string>

// The `server` setting as shown: host, ":" + port unless 7777, and
// " (unverschlüsselt)" without TLS; an unusable setting as it is typed.
std::string serverLabelFor(const std::string& setting);

// "Bilanz: 1 Sieg, 2 Niederlagen".
std::string recordLine(int wins, int losses);

// A character typed into the room-code field: the character a code holds
// (letters upper-cased), or 0 for one no code holds, which the field ignores.
int roomCodeCharacter(int codepoint);

// "ABCDE" -> "A B C D E".
std::string spacedRoomCode(const std::string& code);

// The play screen's countdown for the server's remaining countdown in ms:
// the numeral (0 shows "GO!") and the ms left of its second.
struct CountdownView {
    int numeral = 0;
    double timer = 0;
};
CountdownView countdownView(double remainingMs);

// "2–8 von 8": the rows from `first` (0-based) that fit in `visible`, of `count`.
std::string pagingLine(int first, int visible, int count);
