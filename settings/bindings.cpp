// Reserved keys and the binding swap (see bindings.h).

#include "settings/bindings.h"

#include "raylib.h"

bool reservedKey(int key, bool altHeld) { return key == KEY_F11 || (altHeld && key == KEY_ENTER); }

// Differs from operator== on purpose: `pad` is ignored for keys, and two unbound bindings do not
// match, so assignBinding never swaps on account of an empty slot.
bool sameInput(const Binding& a, const Binding& b) {
    if (a.kind != b.kind || a.code != b.code) return false;
    switch (a.kind) {
        case Binding::Key: return true;
        case Binding::Pad: return a.pad == b.pad;
        default: return false;  // unbound, or a kind nothing reads
    }
}

BindingSlot assignBinding(Binding (&bindings)[BINDING_PLAYERS][stapix::ACTION_COUNT], int player, int action,
                          const Binding& captured) {
    BindingSlot swapped;
    if (player < 0 || player >= BINDING_PLAYERS || action < 0 || action >= stapix::ACTION_COUNT) return swapped;
    Binding old = bindings[player][action];
    if (sameInput(old, captured)) return swapped;
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        for (int a = 0; a < stapix::ACTION_COUNT; ++a) {
            if ((p == player && a == action) || !sameInput(bindings[p][a], captured)) continue;
            // `swapped.player` also tells whether the old binding has been handed on. Only the
            // first match in table order receives it, since a second copy would put one input on
            // two actions. With the defaults, giving KEY_LEFT to [0][0] moves KEY_A to [1][0] and
            // returns {1, 0}.
            if (swapped.player < 0) {
                bindings[p][a] = old;
                swapped = BindingSlot{p, a};
            } else {
                bindings[p][a] = Binding{};
            }
        }
    }
    bindings[player][action] = captured;
    return swapped;
}
