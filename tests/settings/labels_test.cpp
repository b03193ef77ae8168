// The texts the controls overlay shows for actions and bindings.

#include <gtest/gtest.h>

#include "settings/actions.h"
#include "settings/settings.h"

namespace {

// Pins down the German texts for actions and bindings, then uses those texts to check what
// resetControls puts back. actionLabel is called with each action value and with values outside
// the range. bindingLabel picks its text by kind first, then by code and gamepad, with a numbered
// fallback for codes that have no name. The reset test builds on both: it changes bindings and
// unrelated settings, resets, and reads the table through its labels.
TEST(ActionLabel, NamesTheSevenActionsAndNothingElse) {
    // In the order of the action values, since the loop uses the value as the index.
    const char* expected[stapix::ACTION_COUNT] = {"Links",        "Rechts",        "Soft Drop", "Hard Drop",
                                          "Drehen Links", "Drehen Rechts", "Hold"};
    for (int action = 0; action < stapix::ACTION_COUNT; ++action) {
        EXPECT_STREQ(actionLabel(static_cast<stapix::Action>(action)), expected[action]) << action;
    }
    // One past the last action and one before the first. Both must give an empty text, not a null
    // pointer, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(actionLabel(static_cast<stapix::Action>(7)), "");
    EXPECT_STREQ(actionLabel(static_cast<stapix::Action>(-1)), "");
}

struct LabelCase {
    Binding binding;
    const char* label;
};

TEST(BindingLabel, KeysPadsAndUnbound) {
    // Letters and digits show their own character, and two ranges are counted: F keys start at
    // 290, so 301 is F12 and 302 falls back to "Taste 302", and keypad digits start at 320, so 325
    // is "Num 5". Gamepads are shown from one, so index 2147483647 becomes 2147483648, a sum that
    // needs a type wider than int. An unknown kind reads like an unbound one, whatever its code.
    const LabelCase cases[] = {
        {{Binding::Key, 65, 0}, "A"},
        {{Binding::Key, 90, 0}, "Z"},
        {{Binding::Key, 48, 0}, "0"},
        {{Binding::Key, 55, 0}, "7"},
        {{Binding::Key, 97, 0}, "Taste 97"},  // not a raylib key code
        {{Binding::Key, 290, 0}, "F1"},
        {{Binding::Key, 301, 0}, "F12"},
        {{Binding::Key, 302, 0}, "Taste 302"},
        {{Binding::Key, 320, 0}, "Num 0"},
        {{Binding::Key, 325, 0}, "Num 5"},
        {{Binding::Key, 32, 0}, "Leertaste"},
        {{Binding::Key, 45, 0}, "-"},
        {{Binding::Key, 92, 0}, "\\"},
        {{Binding::Key, 96, 0}, "^"},
        {{Binding::Key, 259, 0}, "R\u00fccktaste"},
        {{Binding::Key, 263, 0}, "Links"},
        {{Binding::Key, 268, 0}, "Pos1"},
        {{Binding::Key, 335, 0}, "Num Enter"},
        {{Binding::Key, 344, 0}, "Shift R"},
        {{Binding::Key, 346, 0}, "AltGr"},
        {{Binding::Key, 256, 0}, "Taste 256"},  // Escape cancels a capture, so it is never named
        {{Binding::Key, 343, 0}, "Taste 343"},
        {{Binding::Key, -5, 0}, "Taste -5"},
        {{Binding::Pad, 7, 0}, "P1 A"},
        {{Binding::Pad, 7, 3}, "P4 A"},
        {{Binding::Pad, 4, 1}, "P2 D-Pad Links"},
        {{Binding::Pad, 1, 0}, "P1 D-Pad Hoch"},
        {{Binding::Pad, 17, 0}, "P1 R3"},
        {{Binding::Pad, 0, 1}, "P2 Btn0"},
        {{Binding::Pad, 18, 0}, "P1 Btn18"},
        {{Binding::Pad, 7, 2147483647}, "P2147483648 A"},  // from a damaged file: no overflow
        {{Binding::None, 65, 0}, "-"},
        {{3, 65, 0}, "-"},
        {{-1, 65, 0}, "-"},
    };
    // The raw numbers are printed on failure because several cases share a label, such as "-".
    for (const LabelCase& c : cases) {
        EXPECT_EQ(bindingLabel(c.binding), c.label)
            << "kind " << c.binding.kind << " code " << c.binding.code << " pad " << c.binding.pad;
    }
}

TEST(DefaultBindings, ResetControlsRestoresBothPlayersAndNothingElse) {
    Settings settings;
    // One slot per player is changed, one to a gamepad button and one to unbound, so a reset that
    // handled only one row would fail.
    settings.bindings[1][static_cast<int>(stapix::Action::Hold)] = Binding{Binding::Pad, 7, 1};
    settings.bindings[0][static_cast<int>(stapix::Action::Left)] = Binding{};
    // Values to be kept across the reset; the checks at the end compare them again.
    settings.volume = 0.8f;
    settings.unlockedLevel = 4;
    settings.onlineToken = "t";
    settings.resetControls();
    EXPECT_EQ(settings.bindings[1][static_cast<int>(stapix::Action::Hold)], (Binding{Binding::Key, 344, 0}));
    EXPECT_EQ(bindingLabel(settings.bindings[1][static_cast<int>(stapix::Action::Hold)]), "Shift R");
    // Both arrays follow the action order, so the last entry is Hold: "Leertaste" for the first
    // player, "Shift R" for the second.
    const char* firstPlayer[stapix::ACTION_COUNT] = {"A", "D", "S", "W", "Q", "E", "Leertaste"};
    const char* secondPlayer[stapix::ACTION_COUNT] = {"Links", "Rechts", "Runter", "Hoch", "N", "M", "Shift R"};
    for (int action = 0; action < stapix::ACTION_COUNT; ++action) {
        EXPECT_EQ(bindingLabel(settings.bindings[0][action]), firstPlayer[action]);
        EXPECT_EQ(bindingLabel(settings.bindings[1][action]), secondPlayer[action]);
    }
    EXPECT_FLOAT_EQ(settings.volume, 0.8f);
    EXPECT_EQ(settings.unlockedLevel, 4);
    EXPECT_EQ(settings.onlineToken, "t");
}

}  // namespace
