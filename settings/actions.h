// The seven player actions and one input binding. The numeric values are
// sent by the online protocol and index the binding table, so they never change.
#pragma once

#include <cstdint>

enum Action : int { Left = 0, Right, Down, Drop, RotLeft, RotRight, Hold };
inline constexpr int ACTION_COUNT = 7;

// One key or gamepad button; three 32-bit ints, in the order of the settings file.
struct Binding {
    enum Kind : std::int32_t { None = 0, Key = 1, Pad = 2 };
    std::int32_t kind = None;  // any value other than Key or Pad counts as None
    std::int32_t code = 0;     // key code, or gamepad button number
    std::int32_t pad = 0;      // gamepad index 0..3 for Pad, else 0
};
