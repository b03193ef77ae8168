// Giving a captured input to an action: keys the program keeps for itself,
// and the swap that leaves every key and button on one action only.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/bindings.h"
#include "settings/settings.h"

namespace {

// Checks which keys are kept from binding, when two bindings count as one input, and what
// assignBinding does to the table. The assignment tests start from a default Settings, pass its
// table to assignBinding with a player, an action and a captured input, then inspect the whole
// table, so a stray write to another slot fails too. P1 and P2 are row indices into that table.
constexpr int P1 = 0, P2 = 1;
// Columns of the binding table: the actions' values.
constexpr int Left = static_cast<int>(stapix::Action::Left), Right = static_cast<int>(stapix::Action::Right),
              Drop = static_cast<int>(stapix::Action::Drop), RotLeft = static_cast<int>(stapix::Action::RotLeft),
              Hold = static_cast<int>(stapix::Action::Hold);
// Letter and space codes equal their ASCII characters, so the cases below can also write key('D')
// or key(' '). The codes from 257 up have no such character.
constexpr int KEY_A = 65, KEY_N = 78, KEY_W = 87, KEY_J = 74, KEY_ENTER = 257, KEY_F11 = 300, KEY_F12 = 301,
              KEY_KP_ENTER = 335;

// Binding's fields are kind, code, pad. pad() takes the gamepad first, so pad(1, 7) is button 7 on
// gamepad index 1.
Binding key(int code) { return Binding{Binding::Key, code, 0}; }
Binding pad(int index, int button) { return Binding{Binding::Pad, button, index}; }

// F11 is reserved with or without Alt, Enter only together with Alt. Keypad Enter stays bindable
// even then, because it has a code of its own.
TEST(ReservedKeys, FullScreenKeysAreKeptForTheProgram) {
    struct Case {
        int key;
        bool altHeld;
        bool reserved;
    };
    const Case cases[] = {
        {KEY_F11, false, true},  {KEY_F11, true, true},        {KEY_ENTER, true, true},
        {KEY_ENTER, false, false}, {KEY_KP_ENTER, true, false}, {KEY_F12, false, false},
        {KEY_A, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reservedKey(c.key, c.altHeld), c.reserved) << "key " << c.key << " alt " << c.altHeld;
}

TEST(SameInput, KeysByCodeButtonsByGamepadToo) {
    EXPECT_TRUE(sameInput(key(KEY_N), key(KEY_N)));
    EXPECT_TRUE(sameInput(key(KEY_N), Binding{Binding::Key, KEY_N, 3})) << "a key has no gamepad";
    EXPECT_FALSE(sameInput(key(KEY_N), key(KEY_A)));
    EXPECT_TRUE(sameInput(pad(1, 7), pad(1, 7)));
    EXPECT_FALSE(sameInput(pad(1, 7), pad(0, 7))) << "the same button of another gamepad";
    // Code and gamepad index agree here (65 and 0), so only the kind tells the two apart.
    EXPECT_FALSE(sameInput(pad(0, 65), key(65)));
    // sameInput is not equality: operator== must accept two unbound bindings, as the swap cases
    // below rely on, while sameInput must refuse them, or two unbound actions would count as a
    // conflict.
    EXPECT_FALSE(sameInput(Binding{}, Binding{})) << "unbound is no input";
    EXPECT_FALSE(sameInput(Binding{5, 65, 0}, Binding{5, 65, 0}));
}

struct Assignment {
    int player, action;
    Binding captured;
};
// One slot's content, used both to prepare a table and to describe the expected one.
struct Change {
    int player, action;
    Binding now;
};

// The captured input goes to the chosen slot, and the slot that held it receives the chosen slot's
// former binding. Giving W to P1 Right, which had D, therefore leaves D on P1 Drop.
TEST(AssignBinding, AnInputBoundElsewhereSwapsTheTwoBindings) {
    struct Case {
        const char* what;
        std::vector<Change> before;  // changes to the default table first
        Assignment assign;
        // The slot that gave up the input, or {-1, -1} when no other slot held it.
        BindingSlot swapped;
        std::vector<Change> after;  // every slot that differs from the defaults afterwards
    };
    // In the last case N sits on both P1 Hold and P2 RotLeft. Assigning it to P1 Left passes the
    // old A to P1 Hold, the reported swap, and unbinds P2 RotLeft, since a second A would be a new
    // duplicate.
    const Case cases[] = {
        {"the other player's key", {}, {P1, Left, key(KEY_N)}, {P2, RotLeft},
         {{P1, Left, key(KEY_N)}, {P2, RotLeft, key(KEY_A)}}},
        {"the same player's key", {}, {P1, Right, key(KEY_W)}, {P1, Drop},
         {{P1, Right, key(KEY_W)}, {P1, Drop, key('D')}}},
        {"a free key", {}, {P2, Hold, key(KEY_J)}, {-1, -1}, {{P2, Hold, key(KEY_J)}}},
        {"its own key again", {}, {P1, Left, key(KEY_A)}, {-1, -1}, {}},
        {"a gamepad button", {{P2, Drop, pad(0, 7)}}, {P1, Hold, pad(0, 7)}, {P2, Drop},
         {{P1, Hold, pad(0, 7)}, {P2, Drop, key(' ')}}},
        {"the same button of another gamepad", {{P2, Drop, pad(0, 7)}}, {P1, Hold, pad(1, 7)}, {-1, -1},
         {{P1, Hold, pad(1, 7)}, {P2, Drop, pad(0, 7)}}},
        {"an unbound action swaps its nothing", {{P1, Left, Binding{}}}, {P1, Left, key(KEY_N)}, {P2, RotLeft},
         {{P1, Left, key(KEY_N)}, {P2, RotLeft, Binding{}}}},
        {"copies from an old file are unbound", {{P1, Hold, key(KEY_N)}}, {P1, Left, key(KEY_N)}, {P1, Hold},
         {{P1, Left, key(KEY_N)}, {P1, Hold, key(KEY_A)}, {P2, RotLeft, Binding{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        for (const Change& change : c.before) settings.bindings[change.player][change.action] = change.now;
        BindingSlot swapped = assignBinding(settings.bindings, c.assign.player, c.assign.action, c.assign.captured);
        EXPECT_EQ(swapped.player, c.swapped.player);
        EXPECT_EQ(swapped.action, c.swapped.action);

        // Starts as a copy of the defaults, so a case lists only its differences. The copy needs
        // DEFAULT_BINDINGS to have these same dimensions.
        Binding expected[BINDING_PLAYERS][stapix::ACTION_COUNT];
        std::memcpy(expected, DEFAULT_BINDINGS, sizeof expected);
        for (const Change& change : c.after) expected[change.player][change.action] = change.now;
        for (int p = 0; p < BINDING_PLAYERS; ++p) {
            for (int a = 0; a < stapix::ACTION_COUNT; ++a) {
                EXPECT_EQ(settings.bindings[p][a], expected[p][a])
                    << "player " << p + 1 << " " << actionLabel(static_cast<stapix::Action>(a)) << " shows "
                    << bindingLabel(settings.bindings[p][a]);
            }
        }
    }
}

// The rule behind the swap: after each assignment no two slots of either player hold the same
// input.
TEST(AssignBinding, AfterAnyAssignmentNoInputDrivesTwoActions) {
    Settings settings;
    // N and gamepad button 7 come twice, so later steps take an input that an earlier step already
    // placed.
    const Binding inputs[] = {key(KEY_N), key(KEY_A), key(KEY_W), pad(0, 7), key(263), pad(0, 7), key(KEY_N)};
    int step = 0;
    for (const Binding& input : inputs) {
        // Players alternate, and step * 3 modulo 7 gives actions 0, 3, 6, 2, 5, 1, 4, so the seven
        // inputs reach each action once.
        assignBinding(settings.bindings, step % 2, (step * 3) % stapix::ACTION_COUNT, input);
        ++step;
        // i and j number the slots of both rows in one sequence: with seven actions, 9 is player
        // 1, action 2. Starting j at i + 1 compares each pair once and no slot with itself.
        for (int i = 0; i < BINDING_PLAYERS * stapix::ACTION_COUNT; ++i) {
            for (int j = i + 1; j < BINDING_PLAYERS * stapix::ACTION_COUNT; ++j) {
                const Binding& a = settings.bindings[i / stapix::ACTION_COUNT][i % stapix::ACTION_COUNT];
                const Binding& b = settings.bindings[j / stapix::ACTION_COUNT][j % stapix::ACTION_COUNT];
                EXPECT_FALSE(sameInput(a, b)) << "step " << step << ": " << bindingLabel(a) << " twice";
            }
        }
    }
}

TEST(AssignBinding, APlaceOutsideTheTableChangesNothing) {
    Settings settings;
    // Each place is one step outside a bound. Unchecked, [0][7] would fall on the second player's
    // first slot, and the comparison after the loop would show it.
    for (Assignment bad : {Assignment{-1, 0, key(KEY_N)}, Assignment{2, 0, key(KEY_N)}, Assignment{0, 7, key(KEY_N)},
                           Assignment{0, -1, key(KEY_N)}}) {
        EXPECT_EQ(assignBinding(settings.bindings, bad.player, bad.action, bad.captured).player, -1);
    }
    EXPECT_EQ(std::memcmp(settings.bindings, DEFAULT_BINDINGS, sizeof settings.bindings), 0);
}

}  // namespace
