// The colours that the screens share, as 0xRRGGBB for ui::hex, named by what
// they mark. A colour that only one screen uses stays beside that screen's code.
#pragma once

namespace palette {

// Surfaces, darkest first, and their edges.
inline constexpr unsigned CLEAR = 0x0F111A;         // behind everything; tints the blur behind the boards
inline constexpr unsigned PANEL_FILL = 0x0A0C14;    // the blurred panels and the update banner, with alpha
inline constexpr unsigned CARD_FILL = 0x181B26;     // overlays, headers, text fields, name rows, dark buttons
inline constexpr unsigned ROW_FILL = 0x232736;      // match cards and list rows
inline constexpr unsigned PANEL_BORDER = 0x333D5A;  // around panels, boards, cards and text fields
inline constexpr unsigned QUIET_FILL = 0x2A2E45;    // buttons that go back or elsewhere; tracks and rules
inline constexpr unsigned QUIET_BORDER = 0x3D4363;  // around those buttons
inline constexpr unsigned SHADE = 0x000000;         // dims what lies below (with alpha); labels on bright fills

// Texts.
inline constexpr unsigned TEXT = 0xFFFFFF;
inline constexpr unsigned VALUE_TEXT = 0xDDDDDD;      // figures and the names of actions
inline constexpr unsigned SECONDARY_TEXT = 0xAAAAAA;  // explanations under a heading, percentages
inline constexpr unsigned HINT_TEXT = 0x888888;       // help lines and the quietest labels
inline constexpr unsigned ERROR_TEXT = 0xFF5577;      // not ERROR: a Windows header defines that

// Signals.
inline constexpr unsigned ACCENT = 0x00F0F0;  // headings, the pause, open levels, a focused text field
inline constexpr unsigned GO = 0x00FF88;      // going on and winning: "Weiter", a won match, a new best
inline constexpr unsigned NOTICE = 0xFFCC00;  // a personal best, the champion, notices and the status line
inline constexpr unsigned DANGER = 0xFF0055;  // losing and leaving: game over, a lost match, reset, a failure
inline constexpr unsigned FIRST_PLAYER = 0xFFAA00;
inline constexpr unsigned SECOND_PLAYER = 0x00AAFF;  // also "Fertig", a playable match, a filled slider

// The countdown before a match: the numerals, then "GO".
inline constexpr unsigned COUNTDOWN_COLOR = FIRST_PLAYER;
inline constexpr unsigned GO_COLOR = ACCENT;

// The main menu's buttons, whose hues the online screens take up again.
inline constexpr unsigned SOLO_FILL = 0xFFC619;
inline constexpr unsigned TOURNAMENT_FILL = 0x1FA2FF;
inline constexpr unsigned ENDLESS_FILL = 0xFF00FF;
inline constexpr unsigned REPLAYS_FILL = 0xC58CFF;  // "Wiederholungen" and the replay screens' titles

}  // namespace palette
