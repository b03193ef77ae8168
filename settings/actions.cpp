// Tables of the actions and bindings: words, labels, default keys, and the
// names of keys and gamepad buttons as a German player knows them.

#include "settings/actions.h"

#include <cstdint>

#include "raylib.h"

// The position in the list is the action's numeric value, so this table, ACTION_LABELS and the
// columns of DEFAULT_BINDINGS must keep one order; moving an entry in one of them alone would pair
// an action with another's word, label or key.
const char* const ACTION_KEYS[stapix::ACTION_COUNT] = {"left", "right", "down", "drop", "rotLeft", "rotRight", "hold"};

// Each entry leaves `pad` out, so it stays 0 through the member's default. No key occurs twice
// across the two rows, so both players can share one keyboard.
const Binding DEFAULT_BINDINGS[BINDING_PLAYERS][stapix::ACTION_COUNT] = {
    {{Binding::Key, KEY_A}, {Binding::Key, KEY_D}, {Binding::Key, KEY_S}, {Binding::Key, KEY_W},
     {Binding::Key, KEY_Q}, {Binding::Key, KEY_E}, {Binding::Key, KEY_SPACE}},
    {{Binding::Key, KEY_LEFT}, {Binding::Key, KEY_RIGHT}, {Binding::Key, KEY_DOWN}, {Binding::Key, KEY_UP},
     {Binding::Key, KEY_N}, {Binding::Key, KEY_M}, {Binding::Key, KEY_RIGHT_SHIFT}},
};

namespace {

const char* const ACTION_LABELS[stapix::ACTION_COUNT] = {"Links",        "Rechts",        "Soft Drop", "Hard Drop",
                                                 "Drehen Links", "Drehen Rechts", "Hold"};

// One row of the table that keyLabel searches from top to bottom. Letters, digits, F1 to F12 and
// the keypad digits need no row, because keyLabel answers them before it gets to the search.
struct KeyName {
    int code;
    const char* label;
};

// Keys named after the caption of a German keyboard where it differs from the US name.
const KeyName KEY_NAMES[] = {
    {KEY_SPACE, "Leertaste"},
    {KEY_APOSTROPHE, "'"},
    {KEY_COMMA, ","},
    {KEY_MINUS, "-"},
    {KEY_PERIOD, "."},
    {KEY_SLASH, "/"},
    {KEY_SEMICOLON, ";"},
    {KEY_EQUAL, "="},
    {KEY_LEFT_BRACKET, "["},
    {KEY_BACKSLASH, "\\"},
    {KEY_RIGHT_BRACKET, "]"},
    {KEY_GRAVE, "^"},
    {KEY_ENTER, "Enter"},
    {KEY_TAB, "Tab"},
    {KEY_BACKSPACE, "R\u00fccktaste"},
    {KEY_INSERT, "Einfg"},
    {KEY_DELETE, "Entf"},
    {KEY_RIGHT, "Rechts"},
    {KEY_LEFT, "Links"},
    {KEY_DOWN, "Runter"},
    {KEY_UP, "Hoch"},
    {KEY_PAGE_UP, "Bild Hoch"},
    {KEY_PAGE_DOWN, "Bild Runter"},
    {KEY_HOME, "Pos1"},
    {KEY_END, "Ende"},
    {KEY_CAPS_LOCK, "Feststell"},
    {KEY_KP_DECIMAL, "Num ,"},
    {KEY_KP_DIVIDE, "Num /"},
    {KEY_KP_MULTIPLY, "Num *"},
    {KEY_KP_SUBTRACT, "Num -"},
    {KEY_KP_ADD, "Num +"},
    {KEY_KP_ENTER, "Num Enter"},
    {KEY_LEFT_SHIFT, "Shift L"},
    {KEY_LEFT_CONTROL, "Strg L"},
    {KEY_LEFT_ALT, "Alt"},
    {KEY_RIGHT_SHIFT, "Shift R"},
    {KEY_RIGHT_CONTROL, "Strg R"},
    {KEY_RIGHT_ALT, "AltGr"},
};

// Gamepad buttons 1..17; the face buttons after the common layout with A at the bottom.
const char* const PAD_BUTTON_NAMES[] = {
    nullptr,      "D-Pad Hoch", "D-Pad Rechts", "D-Pad Runter", "D-Pad Links", "Y",     "B",  "A",  "X",
    "LB",         "LT",         "RB",           "RT",           "Select",      "Home",  "Start", "L3", "R3",
};
// Highest valid index of PAD_BUTTON_NAMES, which has 18 entries including the null at 0. It must
// change together with the table, or padLabel would read past its end.
constexpr int PAD_BUTTON_LAST = 17;

std::string keyLabel(int code) {
    bool letter = code >= KEY_A && code <= KEY_Z;
    bool digit = code >= KEY_ZERO && code <= KEY_NINE;
    // raylib's codes for letters and digits equal their ASCII characters, so the code itself is
    // the caption: 65 becomes "A".
    if (letter || digit) return std::string(1, static_cast<char>(code));
    // The function keys have consecutive codes, so the distance from F1 gives the number: 294 -
    // 290 + 1 makes "F5".
    if (code >= KEY_F1 && code <= KEY_F12) return "F" + std::to_string(code - KEY_F1 + 1);
    if (code >= KEY_KP_0 && code <= KEY_KP_9) return "Num " + std::to_string(code - KEY_KP_0);
    for (const KeyName& name : KEY_NAMES) {
        if (name.code == code) return name.label;
    }
    // A code without a name still gets a distinct text, such as "Taste 256".
    return "Taste " + std::to_string(code);
}

std::string padLabel(const Binding& binding) {
    // Widened: a damaged settings file may hold any int as the gamepad index.
    std::string label = "P" + std::to_string(static_cast<std::int64_t>(binding.pad) + 1) + " ";
    // The lower bound keeps out 0, whose entry is null and must not be appended to a string.
    // Button 7 on pad 0 gives "P1 A"; button 18 falls through to "P1 Btn18".
    if (binding.code >= 1 && binding.code <= PAD_BUTTON_LAST) return label + PAD_BUTTON_NAMES[binding.code];
    return label + "Btn" + std::to_string(binding.code);
}

}  // namespace

const char* actionLabel(stapix::Action action) {
    int index = static_cast<int>(action);
    // An enum can carry a value outside its named ones, so the range is checked before it indexes
    // the table.
    if (index < 0 || index >= stapix::ACTION_COUNT) return "";
    return ACTION_LABELS[index];
}

std::string bindingLabel(const Binding& binding) {
    switch (binding.kind) {
        case Binding::Key: return keyLabel(binding.code);
        case Binding::Pad: return padLabel(binding);
        default: return "-";
    }
}
