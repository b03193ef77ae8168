// One input binding, the default bindings of both local players, and the
// words and German texts of the player actions (game/action.h).
//
// The numeric values of stapix::Action are sent by the online protocol and
// index the binding table; the words of ACTION_KEYS name the actions in the
// settings file. Key codes and button numbers are raylib's values.
#pragma once

#include <cstdint>
#include <string>

#include "game/action.h"

// One key or gamepad button; three 32-bit ints, in the order of the settings file.
struct Binding {
    enum Kind : std::int32_t { None = 0, Key = 1, Pad = 2 };
    std::int32_t kind = None;  // any value other than Key or Pad counts as None
    std::int32_t code = 0;     // key code, or gamepad button number
    std::int32_t pad = 0;      // gamepad index 0..3 for Pad, else 0

    friend bool operator==(const Binding&, const Binding&) = default;
};

inline constexpr int BINDING_PLAYERS = 2;  // the two local players

// The settings-file words of the actions, in action order.
extern const char* const ACTION_KEYS[stapix::ACTION_COUNT];

// The default bindings: [player][action], all keyboard keys.
extern const Binding DEFAULT_BINDINGS[BINDING_PLAYERS][stapix::ACTION_COUNT];

// "Links", "Rechts", ... for 0..6; "" for any other value. The text is static.
const char* actionLabel(stapix::Action action);

// What the controls overlay shows for a binding: "A", "F5", "Leertaste",
// "Taste 256", "P1 A", "P2 Btn18", or "-" when unbound.
std::string bindingLabel(const Binding& binding);
