// Held bindings and the capture of a new binding, with a fake keyboard and
// fake gamepads in place of the real devices.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <utility>

#include "settings/input.h"

namespace {

// The fake devices' state; the device table's plain functions read it.
struct FakeDevices {
    // Keys held at the moment. This is separate from keyQueue, so a test can hold a key without a
    // new press, or queue a press without holding the key.
    std::set<int> keysDown;
    // New presses, oldest first, handed out one per call.
    std::deque<int> keyQueue;
    std::set<int> padsAvailable;
    std::set<std::pair<int, int>> buttonsDown;     // {pad, button}
    std::set<std::pair<int, int>> buttonsPressed;  // pressed this frame
    std::set<std::pair<int, int>> buttonsAsked;    // every button read, to catch reads out of range
};
// File-wide because lambdas turn into plain function pointers only when they capture nothing, so
// the state can't travel with them.
FakeDevices gFake;

// Entries are matched to InputDevices by position. Several share a signature, so swapping the last
// two, held and newly pressed, would still compile and mix up the two meanings.
const InputDevices FAKE_INPUT = {
    [](int key) { return gFake.keysDown.count(key) > 0; },
    [] {
        // 0 reports an empty queue, which is how a caller that drains it knows when to stop.
        if (gFake.keyQueue.empty()) return 0;
        int key = gFake.keyQueue.front();
        gFake.keyQueue.pop_front();
        return key;
    },
    [](int pad) { return gFake.padsAvailable.count(pad) > 0; },
    [](int pad, int button) {
        // Noted before the answer is given, so a read of a missing gamepad leaves a trace even
        // though it returns false.
        gFake.buttonsAsked.insert({pad, button});
        return gFake.buttonsDown.count({pad, button}) > 0;
    },
    [](int pad, int button) { return gFake.buttonsPressed.count({pad, button}) > 0; },
};

class InputTest : public ::testing::Test {
protected:
    // gFake outlives each test, so without this reset keys and buttons would leak into the next
    // one.
    void SetUp() override { gFake = FakeDevices{}; }
};

TEST_F(InputTest, KeyBindingIsHeldWhileItsKeyIsDown) {
    Binding left{Binding::Key, 65, 0};
    EXPECT_FALSE(bindingHeld(left, FAKE_INPUT));
    gFake.keysDown = {65};
    EXPECT_TRUE(bindingHeld(left, FAKE_INPUT));
    EXPECT_FALSE(bindingHeld(Binding{Binding::Key, 68, 0}, FAKE_INPUT));
}

TEST_F(InputTest, PadBindingIsHeldOnlyOnItsAvailableGamepad) {
    // The button is down before the gamepad counts as available, so the first check fails only if
    // availability is ignored.
    gFake.buttonsDown = {{1, 7}};
    Binding secondPadA{Binding::Pad, 7, 1};
    EXPECT_FALSE(bindingHeld(secondPadA, FAKE_INPUT)) << "gamepad 1 is not plugged in";
    gFake.padsAvailable = {0, 1};
    EXPECT_TRUE(bindingHeld(secondPadA, FAKE_INPUT));
    EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 7, 0}, FAKE_INPUT)) << "the same button on another gamepad";
    EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 6, 1}, FAKE_INPUT));
}

TEST_F(InputTest, UnboundAndUnknownKindsAreNeverHeld) {
    // Codes 0 and 65 are down on both the keyboard and gamepad 0, which leaves the binding's kind
    // as the only reason to answer false.
    gFake.keysDown = {0, 65};
    gFake.padsAvailable = {0};
    gFake.buttonsDown = {{0, 0}, {0, 65}};
    EXPECT_FALSE(bindingHeld(Binding{Binding::None, 65, 0}, FAKE_INPUT));
    EXPECT_FALSE(bindingHeld(Binding{5, 65, 0}, FAKE_INPUT));
}

TEST_F(InputTest, GamepadIndexOutOfRangeIsNeverRead) {
    // The fake claims these gamepads exist, so bindingHeld has to refuse the index itself. Valid
    // indices are 0 to 3.
    gFake.padsAvailable = {-1, 4, 1000};
    // The smallest int is written as a subtraction because 2147483648 doesn't fit an int before
    // the minus sign applies.
    for (int pad : {-1, 4, 1000, -2147483647 - 1}) {
        EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 7, pad}, FAKE_INPUT)) << pad;
    }
    EXPECT_TRUE(gFake.buttonsAsked.empty());
}

// The first queued key wins and the others are thrown away. If 75 stayed queued, the next capture
// would take it without a new press.
TEST_F(InputTest, CaptureTakesTheNextKeyAndDrainsTheQueue) {
    gFake.keyQueue = {74, 75, 76};
    Binding captured;
    EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Captured);
    EXPECT_EQ(captured, (Binding{Binding::Key, 74, 0}));
    EXPECT_TRUE(gFake.keyQueue.empty()) << "the rest of this frame's keys assign nothing";
}

// Key 256 ends the capture, and the caller's binding keeps its old value, here key 65.
TEST_F(InputTest, EscapeCancelsTheCapture) {
    gFake.keyQueue = {256};
    Binding captured{Binding::Key, 65, 0};
    EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Cancelled);
    EXPECT_EQ(captured, (Binding{Binding::Key, 65, 0}));
}

// Capture looks at new presses, not at held buttons. While it waits, the output binding is left as
// it was.
TEST_F(InputTest, CaptureWaitsWhileNothingIsPressed) {
    gFake.padsAvailable = {0, 1, 2, 3};
    gFake.buttonsDown = {{1, 7}};  // held since an earlier frame: not a new press
    Binding captured{Binding::Key, 65, 0};
    EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Waiting);
    EXPECT_EQ(captured, (Binding{Binding::Key, 65, 0}));
}

TEST_F(InputTest, CaptureTakesTheFirstPressedButtonOfTheFirstAvailableGamepad) {
    struct Case {
        std::set<int> available;
        std::set<std::pair<int, int>> pressed;
        Binding expected;
    };
    // The gamepad index outranks the button number: with {1, 2} and {0, 9} pressed, button 9 of
    // gamepad 0 is taken although 2 is lower.
    const Case cases[] = {
        {{1}, {{1, 7}}, {Binding::Pad, 7, 1}},              // the second gamepad's A
        {{0, 1}, {{1, 2}, {0, 9}}, {Binding::Pad, 9, 0}},   // gamepads in order
        {{0}, {{0, 12}, {0, 3}}, {Binding::Pad, 3, 0}},     // buttons in order
        {{3}, {{3, 17}}, {Binding::Pad, 17, 3}},            // the last button of the last gamepad
        {{0, 2}, {{1, 5}, {2, 6}}, {Binding::Pad, 6, 2}},   // gamepad 1 is not there
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each case must clear the fake itself.
        gFake = FakeDevices{};
        gFake.padsAvailable = c.available;
        gFake.buttonsPressed = c.pressed;
        Binding captured;
        EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Captured);
        EXPECT_EQ(captured, c.expected) << "button " << c.expected.code << " pad " << c.expected.pad;
        // Gamepad labels begin with P and the index plus one, so button 7 on index 1 reads "P2 A".
        EXPECT_EQ(bindingLabel(captured).substr(0, 1), "P");
    }
}

TEST_F(InputTest, ButtonsOutsideOneToSeventeenAreNotCaptured) {
    gFake.padsAvailable = {0};
    // The two neighbours of the valid range, both reported as pressed on an available gamepad, so
    // only the range check can reject them.
    gFake.buttonsPressed = {{0, 0}, {0, 18}};
    Binding captured;
    EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Waiting);
}

// Keys are considered before gamepads, so the pressed button 7 has no effect on the result.
TEST_F(InputTest, AKeyWinsOverAGamepadButtonInTheSameFrame) {
    gFake.keyQueue = {81};
    gFake.padsAvailable = {0};
    gFake.buttonsPressed = {{0, 7}};
    Binding captured;
    EXPECT_EQ(captureBinding(FAKE_INPUT, captured), Capture::Captured);
    EXPECT_EQ(captured, (Binding{Binding::Key, 81, 0}));
}

}  // namespace
