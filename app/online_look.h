// The look shared by the online screens and the online match overlays: the
// colours of the panels, texts and buttons, and the few button shapes built
// from them. Only the online files include it.
#pragma once

#include <string>

#include "raylib.h"
#include "app/input.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace onlinelook {

constexpr unsigned PANEL_FILL = palette::PANEL_FILL;  // at alpha PANEL_ALPHA
constexpr float PANEL_ALPHA = 0.85f;
constexpr unsigned PANEL_BORDER = palette::PANEL_BORDER;
constexpr unsigned TITLE = palette::TEXT;
constexpr unsigned SECONDARY = palette::SECONDARY_TEXT;
constexpr unsigned HINT = palette::HINT_TEXT;
constexpr unsigned WAITING = palette::ACCENT;  // connecting and queue lines, the room code
constexpr unsigned ERROR_TEXT = palette::ERROR_TEXT;
constexpr unsigned NOTICE = palette::NOTICE;
constexpr unsigned OWN = palette::FIRST_PLAYER;
constexpr unsigned OTHER = palette::SECOND_PLAYER;
constexpr unsigned GO = palette::GO;             // "Weiter", "Bereit", "Annehmen", ready marks
constexpr unsigned SUBMIT = palette::SOLO_FILL;  // the form's button, "Raum eröffnen", "Einladen"
constexpr unsigned JOIN = palette::TOURNAMENT_FILL;
constexpr unsigned RANDOM = palette::ENDLESS_FILL;
constexpr unsigned LEAVE = palette::DANGER;
constexpr unsigned WATCH = 0x8A5CFF;  // "Zuschauen"
constexpr unsigned NEUTRAL = palette::QUIET_FILL;
constexpr unsigned NEUTRAL_BORDER = palette::QUIET_BORDER;
constexpr unsigned ROW_FILL = palette::ROW_FILL;
constexpr unsigned INVITE_FILL = 0x3A2F10;
constexpr unsigned INVITE_PULSE = 0xFF8800;  // the invitation border moves between SUBMIT and this
constexpr unsigned INVITE_SUBTITLE = 0xCCCCCC;
constexpr unsigned FRIEND_STATUS = 0x999999;
constexpr unsigned OFFLINE_DOT = 0x555A70;
constexpr unsigned FREE_SEAT = 0x777777;

inline Color color(unsigned rgb) { return ui::hex(rgb, 1); }

// Dark text on the bright fills, white on the others.
inline Color labelOn(unsigned fill) {
    bool bright = fill == GO || fill == SUBMIT || fill == JOIN || fill == OTHER;
    return bright ? BLACK : WHITE;
}

inline bool button(Rectangle r, const std::string& label, unsigned fill, float font, bool enabled = true) {
    return ui::button(r, label, color(fill), labelOn(fill), font, enabled);
}

// "Abbrechen", "Abmelden", "Hauptmenü", "Nein" and the other quiet buttons.
inline bool neutralButton(Rectangle r, const std::string& label, float font, bool enabled = true) {
    return ui::button(r, label, color(NEUTRAL), WHITE, font, enabled, color(NEUTRAL_BORDER));
}

// The friends panel's small buttons: a border only on the dark fills.
inline bool smallButton(Rectangle r, const std::string& label, unsigned fill, bool enabled = true,
                        float font = 15) {
    unsigned sum = ((fill >> 16) & 0xFF) + ((fill >> 8) & 0xFF) + (fill & 0xFF);
    Color border = sum < 200 ? color(NEUTRAL_BORDER) : BLANK;
    return ui::button(r, label, color(fill), labelOn(fill), font, enabled, border);
}

// Enter or keypad Enter since the last frame; Alt+Enter belongs to the full-screen toggle.
inline bool enterPressed(const InputLatch& latch) {
    if (altHeld(latch, raylibInput())) return false;
    return keyPresses(latch, KEY_ENTER) + keyPresses(latch, KEY_KP_ENTER) > 0;
}

// One to three dots, one more every half second: the waiting views breathe.
inline const char* waitingDots() {
    static const char* const DOTS[] = {".", "..", "..."};
    return DOTS[static_cast<long long>(GetTime() * 2) % 3];
}

}  // namespace onlinelook
