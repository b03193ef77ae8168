// The seven things a player does to the falling piece. Their values are the
// numbers the online protocol sends and the order of the binding table; the
// settings file names them by word (settings/actions.h).
#pragma once

namespace stapix {

enum class Action : int { Left = 0, Right, Down, Drop, RotLeft, RotRight, Hold };
inline constexpr int ACTION_COUNT = 7;

// The action with protocol number `value`; false for every other number.
constexpr bool actionFromNumber(long long value, Action& action) {
    if (value < 0 || value >= ACTION_COUNT) return false;
    action = static_cast<Action>(value);
    return true;
}

}  // namespace stapix
