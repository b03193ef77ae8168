// Held bindings and the capture of a new binding, over the device table.

#include "settings/input.h"

#include "raylib.h"

namespace {

constexpr int RAYLIB_KEYS = 512;          // raylib's key state table
constexpr int RAYLIB_PAD_BUTTONS = 32;    // raylib's button state table per gamepad

bool padInRange(int pad) { return pad >= 0 && pad < MAX_GAMEPADS; }

// raylib checks only the upper bounds of gamepad index and button; a negative
// value read from a damaged settings file would index before its tables.
bool rayKeyDown(int key) { return key > 0 && key < RAYLIB_KEYS && IsKeyDown(key); }
int rayNextKey() { return GetKeyPressed(); }
bool rayPadAvailable(int pad) { return padInRange(pad) && IsGamepadAvailable(pad); }
bool rayPadDown(int pad, int button) {
    return padInRange(pad) && button >= 0 && button < RAYLIB_PAD_BUTTONS && IsGamepadButtonDown(pad, button);
}
bool rayPadPressed(int pad, int button) {
    return padInRange(pad) && button >= 0 && button < RAYLIB_PAD_BUTTONS && IsGamepadButtonPressed(pad, button);
}

const InputDevices RAYLIB_INPUT = {rayKeyDown, rayNextKey, rayPadAvailable, rayPadDown, rayPadPressed};

}  // namespace

const InputDevices& raylibInput() { return RAYLIB_INPUT; }

bool bindingHeld(const Binding& binding, const InputDevices& devices) {
    switch (binding.kind) {
        case Binding::Key: return devices.keyDown(binding.code);
        case Binding::Pad:
            if (!padInRange(binding.pad) || !devices.gamepadAvailable(binding.pad)) return false;
            return devices.gamepadButtonDown(binding.pad, binding.code);
        default: return false;
    }
}

Capture captureBinding(const InputDevices& devices, Binding& captured) {
    int key = devices.nextKeyPressed();
    if (key == KEY_ESCAPE) return Capture::Cancelled;
    if (key != 0) {
        captured = Binding{Binding::Key, key, 0};
        while (devices.nextKeyPressed() != 0) {}  // the other keys of this frame assign nothing
        return Capture::Captured;
    }
    for (int pad = 0; pad < MAX_GAMEPADS; ++pad) {
        if (!devices.gamepadAvailable(pad)) continue;
        for (int button = FIRST_PAD_BUTTON; button <= LAST_PAD_BUTTON; ++button) {
            if (!devices.gamepadButtonPressed(pad, button)) continue;
            captured = Binding{Binding::Pad, button, pad};
            return Capture::Captured;
        }
    }
    return Capture::Waiting;
}
