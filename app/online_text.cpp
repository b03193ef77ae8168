// Texts and numbers of the online screens without a window (see online_text.h).

#include "app/online_text.h"

#include <algorithm>
#include <cstring>

#include "game/match.h"
#include "online/online.h"
#include "proto/protocol.h"

std::string serverLabelFor(const std::string& setting) {
    std::string host;
    int port = 0;
    bool tls = true;
    if (!online::parseServerAddress(setting, host, port, tls)) return setting;
    std::string label = host;
    if (port != proto::DEFAULT_PORT) label += ":" + std::to_string(port);
    if (!tls) label += " (unverschlüsselt)";
    return label;
}

std::string recordLine(int wins, int losses) {
    // Just a count of exactly 1 takes the singular, so 0 reads "0 Siege, 0 Niederlagen".
    return "Bilanz: " + std::to_string(wins) + (wins == 1 ? " Sieg, " : " Siege, ") + std::to_string(losses) +
           (losses == 1 ? " Niederlage" : " Niederlagen");
}

int roomCodeCharacter(int codepoint) {
    if (codepoint >= 'a' && codepoint <= 'z') codepoint = codepoint - 'a' + 'A';
    // Both bounds matter to strchr below: it would find 0 at the alphabet's terminating null, and
    // it converts its argument to char, so 321 could pass for 'A' (321 - 256 = 65).
    if (codepoint <= 0 || codepoint > 127) return 0;
    return std::strchr(proto::ROOM_CODE_ALPHABET, codepoint) != nullptr ? codepoint : 0;
}

std::string spacedRoomCode(const std::string& code) {
    std::string spaced;
    for (char c : code) {
        if (!spaced.empty()) spaced += ' ';
        spaced += c;
    }
    return spaced;
}

// 3000 ms left reads 2 for its first second, then 1, then "GO!" (0).
CountdownView countdownView(double remainingMs) {
    CountdownView view;
    view.numeral = std::max(0, stapix::countdownNumeral(remainingMs));  // "GO!" until the server's GO
    // Uses the clamped numeral: 3000 ms with numeral 2 leaves 1000, a full step, and at numeral 0
    // the timer is remainingMs itself, negative once that is.
    view.timer = remainingMs - stapix::COUNTDOWN_STEP_MS * view.numeral;
    return view;
}

std::string pagingLine(int first, int visible, int count) {
    // As first is 0-based, first + visible is already the last row's 1-based number; 5 + 7 of 8 is
    // cut to 8, giving "6–8 von 8".
    int last = std::min(first + visible, count);
    return std::to_string(first + 1) + "–" + std::to_string(last) + " von " + std::to_string(count);
}
