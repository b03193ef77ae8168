// Held bindings, the press latch and the capture of a new binding, with a
// fake keyboard, mouse and gamepads in place of the real devices.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <utility>

#include "app/input.h"

namespace {

// The fake devices' state; the device table's plain functions read it.
struct FakeDevices {
    // Nothing links this to keyQueue, so a test can describe a key pressed and released between
    // frames, or one held without a new press.
    std::set<int> keysDown;
    std::deque<int> keyQueue;
    std::set<int> padsAvailable;
    std::set<std::pair<int, int>> buttonsDown;     // {pad, button}
    // Unlike keyQueue and mouseClicks, reading does not use these up: they count as pressed in
    // every further latch until the test changes them.
    std::set<std::pair<int, int>> buttonsPressed;  // pressed this frame
    std::set<std::pair<int, int>> buttonsAsked;    // every button read, to catch reads out of range
    std::set<int> mouseDown;
    std::map<int, int> mouseClicks;  // presses since the last read, per button
};
// Global because the device table holds plain functions, which cannot carry a pointer to a test's
// own state. The tests share it, so it has to be emptied before each of them.
FakeDevices gFake;

// Filled by position: key down, next queued key, gamepad present, button down, button pressed,
// mouse button down, mouse clicks. The two gamepad button readers have the same signature, so
// swapping them would still compile and would mix up held and newly pressed.
const InputDevices FAKE_INPUT = {
    [](int key) { return gFake.keysDown.count(key) > 0; },
    [] {
        // 0 tells the reader that the queue is empty, so it cannot also stand for a key.
        if (gFake.keyQueue.empty()) return 0;
        int key = gFake.keyQueue.front();
        gFake.keyQueue.pop_front();
        return key;
    },
    [](int pad) { return gFake.padsAvailable.count(pad) > 0; },
    [](int pad, int button) {
        // Noted before the answer is known, so a read of a button that is not down leaves a trace
        // as well.
        gFake.buttonsAsked.insert({pad, button});
        return gFake.buttonsDown.count({pad, button}) > 0;
    },
    [](int pad, int button) { return gFake.buttonsPressed.count({pad, button}) > 0; },
    [](int button) { return gFake.mouseDown.count(button) > 0; },
    [](int button) { return std::exchange(gFake.mouseClicks[button], 0); },
};

// One frame's latch of the fake devices, and the capture reading it.
InputLatch latched() {
    // Latching empties the key queue and the click counters. A second call without new input
    // therefore stands for the next frame, in which no further key or click arrived.
    InputLatch latch;
    latchInput(latch, FAKE_INPUT);
    return latch;
}

// Each call latches a frame of its own and drops it afterwards. A test that wants to see what the
// capture left in the latch has to call captureBinding itself.
Capture capture(Binding& captured) {
    InputLatch latch = latched();
    return captureBinding(latch, captured);
}

class InputTest : public ::testing::Test {
protected:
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
    gFake.buttonsDown = {{1, 7}};
    // A Binding names the button first and the gamepad second, the fake's pairs the other way
    // round: {Pad, 7, 1} is the pair {1, 7}.
    Binding secondPadA{Binding::Pad, 7, 1};
    EXPECT_FALSE(bindingHeld(secondPadA, FAKE_INPUT)) << "gamepad 1 is not plugged in";
    gFake.padsAvailable = {0, 1};
    EXPECT_TRUE(bindingHeld(secondPadA, FAKE_INPUT));
    EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 7, 0}, FAKE_INPUT)) << "the same button on another gamepad";
    EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 6, 1}, FAKE_INPUT));
}

TEST_F(InputTest, UnboundAndUnknownKindsAreNeverHeld) {
    // Code 65 is down both as a key and as a button of gamepad 0, so mistaking either binding
    // below for a key or pad binding would make it held.
    gFake.keysDown = {0, 65};
    gFake.padsAvailable = {0};
    gFake.buttonsDown = {{0, 0}, {0, 65}};
    EXPECT_FALSE(bindingHeld(Binding{Binding::None, 65, 0}, FAKE_INPUT));
    EXPECT_FALSE(bindingHeld(Binding{5, 65, 0}, FAKE_INPUT));
}

TEST_F(InputTest, GamepadIndexOutOfRangeIsNeverRead) {
    // The fake reports these gamepads as present, so their availability is not what turns them
    // away; valid indexes are 0 to 3.
    gFake.padsAvailable = {-1, 4, 1000};
    for (int pad : {-1, 4, 1000, -2147483647 - 1}) {
        EXPECT_FALSE(bindingHeld(Binding{Binding::Pad, 7, pad}, FAKE_INPUT)) << pad;
    }
    // The results above would be false even after a read, as no button is down; the empty record
    // is what shows that the index was checked first.
    EXPECT_TRUE(gFake.buttonsAsked.empty());
}

TEST_F(InputTest, CaptureTakesTheNextKeyAndDrainsTheQueue) {
    gFake.keyQueue = {74, 75, 76};
    Binding captured;
    EXPECT_EQ(capture(captured), Capture::Captured);
    EXPECT_EQ(captured, (Binding{Binding::Key, 74, 0}));
    EXPECT_TRUE(gFake.keyQueue.empty()) << "the rest of this frame's keys assign nothing";
}

TEST_F(InputTest, EscapeCancelsTheCapture) {
    gFake.keyQueue = {256};
    Binding captured{Binding::Key, 65, 0};
    EXPECT_EQ(capture(captured), Capture::Cancelled);
    EXPECT_EQ(captured, (Binding{Binding::Key, 65, 0}));
}

TEST_F(InputTest, CaptureWaitsWhileNothingIsPressed) {
    gFake.padsAvailable = {0, 1, 2, 3};
    gFake.buttonsDown = {{1, 7}};  // held since an earlier frame: not a new press
    Binding captured{Binding::Key, 65, 0};
    EXPECT_EQ(capture(captured), Capture::Waiting);
    EXPECT_EQ(captured, (Binding{Binding::Key, 65, 0}));
}

TEST_F(InputTest, CaptureTakesTheFirstPressedButtonOfTheFirstAvailableGamepad) {
    struct Case {
        std::set<int> available;
        std::set<std::pair<int, int>> pressed;
        Binding expected;
    };
    // The sets are sorted, so the order written here has no effect. In the second case button 9 of
    // gamepad 0 beats button 2 of gamepad 1: the gamepad's index decides before the button's
    // number.
    const Case cases[] = {
        {{1}, {{1, 7}}, {Binding::Pad, 7, 1}},              // the second gamepad's A
        {{0, 1}, {{1, 2}, {0, 9}}, {Binding::Pad, 9, 0}},   // gamepads in order
        {{0}, {{0, 12}, {0, 3}}, {Binding::Pad, 3, 0}},     // buttons in order
        {{3}, {{3, 17}}, {Binding::Pad, 17, 3}},            // the last button of the last gamepad
        {{0, 2}, {{1, 5}, {2, 6}}, {Binding::Pad, 6, 2}},   // gamepad 1 is not there
    };
    for (const Case& c : cases) {
        // SetUp runs once per test and not per case, so the previous case's devices have to be
        // cleared here.
        gFake = FakeDevices{};
        gFake.padsAvailable = c.available;
        gFake.buttonsPressed = c.pressed;
        Binding captured;
        EXPECT_EQ(capture(captured), Capture::Captured);
        EXPECT_EQ(captured, c.expected) << "button " << c.expected.code << " pad " << c.expected.pad;
        EXPECT_EQ(bindingLabel(captured).substr(0, 1), "P");
    }
}

TEST_F(InputTest, ButtonsOutsideOneToSeventeenAreNotCaptured) {
    gFake.padsAvailable = {0};
    // The two codes just outside the range; that 17 itself is still taken is shown by the gamepad
    // 3 case above.
    gFake.buttonsPressed = {{0, 0}, {0, 18}};
    Binding captured;
    EXPECT_EQ(capture(captured), Capture::Waiting);
}

TEST_F(InputTest, AKeyWinsOverAGamepadButtonInTheSameFrame) {
    gFake.keyQueue = {81};
    gFake.padsAvailable = {0};
    gFake.buttonsPressed = {{0, 7}};
    Binding captured;
    EXPECT_EQ(capture(captured), Capture::Captured);
    EXPECT_EQ(captured, (Binding{Binding::Key, 81, 0}));
}

}  // namespace

//-----------------------------------------------------------------------------
// The press latch: every press since the last frame, counted once
//-----------------------------------------------------------------------------

namespace {

constexpr int KEY_W_CODE = 87;
constexpr int KEY_ESC = 256;
constexpr int KEY_LEFT_ALT_CODE = 342;
constexpr int KEY_ENTER_CODE = 257;
constexpr int LEFT_BUTTON = 0;

}  // namespace

TEST_F(InputTest, AKeyPressedAndReleasedBetweenTwoFramesCountsOnce) {
    const Binding drop{Binding::Key, KEY_W_CODE, 0};
    gFake.keyQueue = {KEY_W_CODE};  // down and up again before the frame: never seen held
    InputLatch frame = latched();
    EXPECT_EQ(keyPresses(frame, KEY_W_CODE), 1);
    EXPECT_EQ(bindingPresses(drop, frame), 1);
    EXPECT_FALSE(bindingHeld(drop, FAKE_INPUT));
    EXPECT_EQ(bindingPresses(drop, latched()), 0) << "the next frame counts it no more";
}

TEST_F(InputTest, AHeldKeyCountsOnlyWhenItWentDown) {
    const Binding drop{Binding::Key, KEY_W_CODE, 0};
    gFake.keyQueue = {KEY_W_CODE};
    gFake.keysDown = {KEY_W_CODE};
    // This latch takes the queued press while keysDown stays set, so the latches in the loop see a
    // key that is down but has no new press.
    EXPECT_EQ(bindingPresses(drop, latched()), 1);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(bindingPresses(drop, latched()), 0) << "frame " << frame;
        EXPECT_TRUE(bindingHeld(drop, FAKE_INPUT));
    }
}

TEST_F(InputTest, TwoTapsInOneFrameCountTwice) {
    gFake.keyQueue = {KEY_W_CODE, 65, KEY_W_CODE};
    InputLatch frame = latched();
    EXPECT_EQ(keyPresses(frame, KEY_W_CODE), 2);
    EXPECT_EQ(keyPresses(frame, 65), 1);
    EXPECT_EQ(keyPresses(frame, 68), 0);
    EXPECT_EQ(keyPresses(frame, 0), 0) << "0 is the queue's end, not a key";
}

TEST_F(InputTest, MouseClicksAreCountedOncePerPressEvenWhenAlreadyReleased) {
    gFake.mouseClicks[LEFT_BUTTON] = 1;  // a touchpad tap: the button is up again by the frame
    InputLatch frame = latched();
    EXPECT_EQ(mousePresses(frame, LEFT_BUTTON), 1);
    EXPECT_EQ(mousePresses(frame, 1), 0);
    EXPECT_EQ(mousePresses(latched(), LEFT_BUTTON), 0);

    gFake.mouseClicks[LEFT_BUTTON] = 2;  // a double tap within one frame
    gFake.mouseDown = {LEFT_BUTTON};
    EXPECT_EQ(mousePresses(latched(), LEFT_BUTTON), 2);
    EXPECT_EQ(mousePresses(latched(), LEFT_BUTTON), 0) << "held, not pressed again";
    // Asks the first frame again, which still holds its one click, with the indexes just below and
    // just above the valid ones.
    EXPECT_EQ(mousePresses(frame, -1), 0);
    EXPECT_EQ(mousePresses(frame, MOUSE_BUTTONS), 0);
}

TEST_F(InputTest, GamepadPressesAreTheButtonsThatWentDownOnAvailableGamepads) {
    gFake.padsAvailable = {1};
    gFake.buttonsPressed = {{1, 7}, {0, 5}};
    InputLatch frame = latched();
    EXPECT_EQ(bindingPresses(Binding{Binding::Pad, 7, 1}, frame), 1);
    EXPECT_EQ(bindingPresses(Binding{Binding::Pad, 5, 0}, frame), 0) << "gamepad 0 is not plugged in";
    EXPECT_EQ(bindingPresses(Binding{Binding::Pad, 6, 1}, frame), 0);
    // The frame holds a real press of button 7 on gamepad 1. Each binding here departs from it in
    // one place: gamepad index, button code or kind.
    for (Binding outside : {Binding{Binding::Pad, 7, -1}, Binding{Binding::Pad, 7, 4}, Binding{Binding::Pad, -1, 1},
                            Binding{Binding::Pad, 32, 1}, Binding{Binding::None, 7, 1}}) {
        EXPECT_EQ(bindingPresses(outside, frame), 0) << outside.kind << " " << outside.code << " " << outside.pad;
    }
}

TEST_F(InputTest, KeysTheCaptureTookActNoMoreInThatFrame) {
    gFake.keyQueue = {74, KEY_ESC, 75};
    InputLatch frame = latched();
    Binding captured;
    EXPECT_EQ(captureBinding(frame, captured), Capture::Captured);
    EXPECT_EQ(captured, (Binding{Binding::Key, 74, 0}));
    EXPECT_EQ(keyPresses(frame, KEY_ESC), 0) << "the Escape behind it must not also close something";
    EXPECT_EQ(keyPresses(frame, 75), 0);

    // The same queue cancels a capture in EscapeCancelsTheCapture; here the outcome is Waiting
    // because useUpKeys has removed the key from the latch first.
    gFake.keyQueue = {KEY_ESC};
    InputLatch started = latched();
    useUpKeys(started);  // the capture starts in this frame: its keys assign nothing
    EXPECT_EQ(captureBinding(started, captured), Capture::Waiting);
}

TEST_F(InputTest, AltCountsAsHeldWhenPressedSinceTheLastFrame) {
    struct Case {
        std::deque<int> queue;
        std::set<int> down;
        bool held;
    };
    // Alt counts from either source, the key's state or this frame's presses. In the Alt+Enter
    // case nothing is down any more, so the latch alone has to tell.
    const Case cases[] = {
        {{}, {KEY_LEFT_ALT_CODE}, true},                       // held down
        {{KEY_LEFT_ALT_CODE, KEY_ENTER_CODE}, {}, true},       // Alt+Enter typed within one frame
        {{346}, {}, true},                                     // right Alt
        {{KEY_ENTER_CODE}, {}, false},
        {{}, {341}, false},                                    // Control is not Alt
    };
    for (const Case& c : cases) {
        gFake = FakeDevices{};
        gFake.keyQueue = c.queue;
        gFake.keysDown = c.down;
        InputLatch frame = latched();
        EXPECT_EQ(altHeld(frame, FAKE_INPUT), c.held) << c.queue.size() << " queued, " << c.down.size() << " down";
    }
}
