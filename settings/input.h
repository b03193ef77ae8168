// Reading the bindings from the keyboard and the gamepads.
//
// The device reads go through InputDevices, a table of plain functions: the
// game passes raylibInput(), the tests a fake, so the pad logic is tested on
// machines without a gamepad.
#pragma once

#include "settings/actions.h"

inline constexpr int MAX_GAMEPADS = 4;        // gamepad indices 0..3
inline constexpr int FIRST_PAD_BUTTON = 1;    // buttons a capture takes: 1..17
inline constexpr int LAST_PAD_BUTTON = 17;

struct InputDevices {
    bool (*keyDown)(int key);
    int (*nextKeyPressed)();  // the next key of this frame's queue, 0 when it is empty
    bool (*gamepadAvailable)(int pad);
    bool (*gamepadButtonDown)(int pad, int button);
    bool (*gamepadButtonPressed)(int pad, int button);
};

// The real keyboard and gamepads (raylib).
const InputDevices& raylibInput();

// Key: the key is down. Pad: that gamepad is there and the button is down.
// None, any other kind, or a gamepad index or button out of range: never.
bool bindingHeld(const Binding& binding, const InputDevices& devices);

enum class Capture { Waiting, Cancelled, Captured };

// One frame of assigning a binding: the next queued key (Escape cancels, any
// other key is taken and the rest of the queue drained), else the first
// gamepad button pressed this frame (gamepads 0..3, buttons 1..17 in order).
// On Captured, `captured` holds the new binding.
Capture captureBinding(const InputDevices& devices, Binding& captured);
