// Giving a captured key or gamepad button to an action: the keys the program
// keeps for itself, and the swap that keeps every input on one action only.
#pragma once

#include "settings/actions.h"

// Keys the program itself answers to in every screen, which an action may
// therefore not have: F11, and Enter while Alt is held (both toggle full
// screen). Escape is not among them: it cancels a capture before this is asked.
bool reservedKey(int key, bool altHeld);

// Whether two bindings name the same input: the same key, or the same button
// of the same gamepad. An unbound binding matches nothing.
bool sameInput(const Binding& a, const Binding& b);

// One place of the binding table; player -1 when there is none.
struct BindingSlot {
    int player = -1;
    int action = -1;
};

// Gives `captured` to [player][action]. Where another action of either
// player has the same input, that action gets this one's old binding, so a
// key press never drives two actions; the slot swapped with is returned
// (player -1 when none). Further copies of the input, which only an old or
// hand-edited file holds, are unbound. Capturing the binding the action
// already has changes nothing.
BindingSlot assignBinding(Binding (&bindings)[BINDING_PLAYERS][stapix::ACTION_COUNT], int player, int action,
                          const Binding& captured);
