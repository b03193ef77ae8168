// Reading the bindings from the keyboard, the mouse and the gamepads.
//
// The device reads go through InputDevices, a table of plain functions: the
// game passes raylibInput(), the tests a fake, so the pad logic and the press
// latch are tested on machines without a gamepad or a window.
//
// Presses are latched once per frame (InputLatch): every key and mouse button
// press since the last frame counts exactly once, also one released again
// before the frame came. A state comparison between two frames would miss
// such a press: a touchpad tap, a quick tap on a slow machine, a long frame.
#pragma once

#include <cstdint>

#include "settings/actions.h"

inline constexpr int MAX_GAMEPADS = 4;        // gamepad indices 0..3
inline constexpr int FIRST_PAD_BUTTON = 1;    // buttons a capture takes: 1..17
inline constexpr int LAST_PAD_BUTTON = 17;
inline constexpr int MOUSE_BUTTONS = 3;       // left, right, middle (raylib's numbers 0..2)
inline constexpr int LATCHED_KEYS = 16;       // raylib queues at most 16 key presses per frame

struct InputDevices {
    bool (*keyDown)(int key);
    int (*nextKeyPressed)();  // the next key pressed since the last frame, 0 when there is none
    bool (*gamepadAvailable)(int pad);
    bool (*gamepadButtonDown)(int pad, int button);
    bool (*gamepadButtonPressed)(int pad, int button);  // up at the last frame, down now
    bool (*mouseButtonDown)(int button);
    int (*mousePresses)(int button);  // presses since the last call
};

// The real keyboard, mouse and gamepads (raylib).
const InputDevices& raylibInput();

// raylib sees a mouse button only as its state at each frame. These put a
// GLFW mouse-button callback in front of raylib's on the window of the
// current context, so that raylibInput() counts every press; without it
// (before, or when no window is open) it falls back to raylib's state change.
// Start after the window opened, stop before it closes.
void startCountingMousePresses();
void stopCountingMousePresses();

// Every press since the last frame, taken once at the start of a frame and
// read by everything that acts on a press during that frame.
struct InputLatch {
    int keys[LATCHED_KEYS] = {};  // in the order pressed
    int keyCount = 0;
    int keysTaken = 0;  // the front of keys that the binding capture has used up
    int mouseClicks[MOUSE_BUTTONS] = {};
    // Bit b: button b of that gamepad went down since the last frame. raylib
    // polls the gamepads once a frame, so a press shorter than a frame is not
    // seen there at all; a press is the state change between two polls.
    std::uint32_t padButtons[MAX_GAMEPADS] = {};
};

// Replaces the last frame's presses with those since then.
void latchInput(InputLatch& latch, const InputDevices& devices);
// How often the key or mouse button was pressed since the last frame (keys
// the capture used up no longer count).
int keyPresses(const InputLatch& latch, int key);
// The key presses of this frame act no more: a binding capture starts.
void useUpKeys(InputLatch& latch);
int mousePresses(const InputLatch& latch, int button);
// Key: its presses. Pad: 1 when its button went down on an available gamepad
// (the pads are only polled). None or out of range: 0.
int bindingPresses(const Binding& binding, const InputLatch& latch);
// Left or right Alt (Control) is down now or was pressed since the last
// frame, so that an Alt+Enter (Ctrl+A) typed faster than a frame still counts.
bool altHeld(const InputLatch& latch, const InputDevices& devices);
bool controlHeld(const InputLatch& latch, const InputDevices& devices);

// Key: the key is down. Pad: that gamepad is there and the button is down.
// None, any other kind, or a gamepad index or button out of range: never.
bool bindingHeld(const Binding& binding, const InputDevices& devices);

enum class Capture { Waiting, Cancelled, Captured };

// One frame of assigning a binding: the next latched key (Escape cancels, any
// other key is taken and the frame's other keys used up), else the first
// gamepad button pressed this frame (gamepads 0..3, buttons 1..17 in order).
// On Captured, `captured` holds the new binding.
Capture captureBinding(InputLatch& latch, Binding& captured);
