// The device reads, the press latch and the capture of a new binding.

#include "app/input.h"

#include "raylib.h"
#define GLFW_INCLUDE_NONE  // no OpenGL header: only the callback is needed here
#include <GLFW/glfw3.h>

namespace {

constexpr int RAYLIB_KEYS = 512;          // raylib's key state table
// Also the width of the masks in InputLatch::padButtons: buttons 0..31 fill one std::uint32_t
// exactly, so a higher count would shift past the mask.
constexpr int RAYLIB_PAD_BUTTONS = 32;    // raylib's button state table per gamepad

bool padInRange(int pad) { return pad >= 0 && pad < MAX_GAMEPADS; }
bool padButtonInRange(int button) { return button >= 0 && button < RAYLIB_PAD_BUTTONS; }
bool mouseButtonInRange(int button) { return button >= 0 && button < MOUSE_BUTTONS; }

//-----------------------------------------------------------------------------
// Mouse presses counted by a GLFW callback in front of raylib's
//-----------------------------------------------------------------------------

GLFWwindow* gCountedWindow = nullptr;
GLFWmousebuttonfun gRaylibMouseButton = nullptr;  // the callback ours replaced and passes every event on to
// Presses per button since rayMousePresses last took them. The callback adds, the read sets back
// to zero.
int gMousePresses[MOUSE_BUTTONS] = {};

// GLFW calls this while it processes window events, so several presses of one button between two
// frames each add one.
void countMouseButton(GLFWwindow* window, int button, int action, int mods) {
    if (action == GLFW_PRESS && mouseButtonInRange(button)) ++gMousePresses[button];
    // Passed on for all buttons and for releases too: without this raylib's own button state would
    // stand still and rayMouseDown with it.
    if (gRaylibMouseButton != nullptr) gRaylibMouseButton(window, button, action, mods);
}

//-----------------------------------------------------------------------------
// raylib's devices
//-----------------------------------------------------------------------------

// raylib checks only the upper bounds of gamepad index and button; a negative
// value read from a damaged settings file would index before its tables.
bool rayKeyDown(int key) { return key > 0 && key < RAYLIB_KEYS && IsKeyDown(key); }
// Takes the key out of raylib's queue, so a second reader in the same frame would find it gone.
int rayNextKey() { return GetKeyPressed(); }
bool rayPadAvailable(int pad) { return padInRange(pad) && IsGamepadAvailable(pad); }
bool rayPadDown(int pad, int button) {
    return padInRange(pad) && padButtonInRange(button) && IsGamepadButtonDown(pad, button);
}
bool rayPadPressed(int pad, int button) {
    return padInRange(pad) && padButtonInRange(button) && IsGamepadButtonPressed(pad, button);
}
bool rayMouseDown(int button) { return mouseButtonInRange(button) && IsMouseButtonDown(button); }
// Reading empties the counter: two clicks since the last frame give 2, and a second call right
// after gives 0. That is why the frame reads the latch and not the device.
int rayMousePresses(int button) {
    if (!mouseButtonInRange(button)) return 0;
    if (gCountedWindow == nullptr) return IsMouseButtonPressed(button) ? 1 : 0;
    int presses = gMousePresses[button];
    gMousePresses[button] = 0;
    return presses;
}

// In the field order of InputDevices. Several entries share one signature, so two swapped ones
// would still compile.
const InputDevices RAYLIB_INPUT = {rayKeyDown,    rayNextKey,   rayPadAvailable, rayPadDown,
                                   rayPadPressed, rayMouseDown, rayMousePresses};

}  // namespace

const InputDevices& raylibInput() { return RAYLIB_INPUT; }

void startCountingMousePresses() {
    GLFWwindow* window = glfwGetCurrentContext();  // raylib's one window
    // A second start on the same window must not install again: glfwSetMouseButtonCallback would
    // return countMouseButton itself, which would then call itself without end.
    if (window == nullptr || window == gCountedWindow) return;
    for (int& presses : gMousePresses) presses = 0;
    gRaylibMouseButton = glfwSetMouseButtonCallback(window, countMouseButton);
    gCountedWindow = window;
}

void stopCountingMousePresses() {
    if (gCountedWindow == nullptr) return;
    glfwSetMouseButtonCallback(gCountedWindow, gRaylibMouseButton);
    // From here on rayMousePresses falls back to raylib's state change.
    gCountedWindow = nullptr;
    gRaylibMouseButton = nullptr;
}

//-----------------------------------------------------------------------------
// The latch
//-----------------------------------------------------------------------------

void latchInput(InputLatch& latch, const InputDevices& devices) {
    latch = InputLatch{};
    // Runs until the queue is empty even when the latch is full: surplus presses are dropped here
    // and do not turn up a frame late.
    for (int key = devices.nextKeyPressed(); key != 0; key = devices.nextKeyPressed()) {
        if (latch.keyCount < LATCHED_KEYS) latch.keys[latch.keyCount++] = key;
    }
    for (int button = 0; button < MOUSE_BUTTONS; ++button) latch.mouseClicks[button] = devices.mousePresses(button);
    for (int pad = 0; pad < MAX_GAMEPADS; ++pad) {
        // An absent gamepad keeps its mask at 0, so the readers of the latch need not ask for
        // availability again.
        if (!devices.gamepadAvailable(pad)) continue;
        for (int button = 0; button < RAYLIB_PAD_BUTTONS; ++button) {
            if (devices.gamepadButtonPressed(pad, button)) latch.padButtons[pad] |= std::uint32_t{1} << button;
        }
    }
}

int keyPresses(const InputLatch& latch, int key) {
    if (key == 0) return 0;
    int presses = 0;
    // With A, Enter, A latched and none taken, A gives 2. Once useUpKeys has moved keysTaken to 3,
    // the loop has nothing left and gives 0.
    for (int i = latch.keysTaken; i < latch.keyCount; ++i) presses += latch.keys[i] == key ? 1 : 0;
    return presses;
}

// Only the marker moves. Mouse clicks and gamepad buttons of the frame still count.
void useUpKeys(InputLatch& latch) { latch.keysTaken = latch.keyCount; }

int mousePresses(const InputLatch& latch, int button) {
    return mouseButtonInRange(button) ? latch.mouseClicks[button] : 0;
}

int bindingPresses(const Binding& binding, const InputLatch& latch) {
    switch (binding.kind) {
        case Binding::Key: return keyPresses(latch, binding.code);
        case Binding::Pad:
            // Checked before the shift, since a binding's code outside 0..31 would make it
            // undefined and a bad pad would index past the masks.
            if (!padInRange(binding.pad) || !padButtonInRange(binding.code)) return 0;
            // Button 7 was latched as 1 << 7 = 128; 128 >> 7 leaves 1.
            return (latch.padButtons[binding.pad] >> binding.code) & 1u;
        default: return 0;
    }
}

namespace {

bool eitherHeld(const InputLatch& latch, const InputDevices& devices, int left, int right) {
    for (int key : {left, right}) {
        // The device tells of a key still down, the latch of one already released. Keys used up by
        // a capture count only while they are held.
        if (devices.keyDown(key) || keyPresses(latch, key) > 0) return true;
    }
    return false;
}

}  // namespace

bool altHeld(const InputLatch& latch, const InputDevices& devices) {
    return eitherHeld(latch, devices, KEY_LEFT_ALT, KEY_RIGHT_ALT);
}

bool controlHeld(const InputLatch& latch, const InputDevices& devices) {
    return eitherHeld(latch, devices, KEY_LEFT_CONTROL, KEY_RIGHT_CONTROL);
}

//-----------------------------------------------------------------------------
// Held bindings and the capture
//-----------------------------------------------------------------------------

bool bindingHeld(const Binding& binding, const InputDevices& devices) {
    switch (binding.kind) {
        case Binding::Key: return devices.keyDown(binding.code);
        case Binding::Pad:
            if (!padInRange(binding.pad) || !devices.gamepadAvailable(binding.pad)) return false;
            // The button's range is left to the device function; rayPadDown checks it.
            return devices.gamepadButtonDown(binding.pad, binding.code);
        default: return false;
    }
}

Capture captureBinding(InputLatch& latch, Binding& captured) {
    // Keys go before gamepads, and only the first one decides: A then Escape in one frame assigns
    // A, Escape then A cancels.
    if (latch.keysTaken < latch.keyCount) {
        int key = latch.keys[latch.keysTaken];
        // This also keeps an assigned Backspace from acting as an editing key when the same frame
        // is drawn.
        useUpKeys(latch);  // the other keys of this frame assign nothing
        if (key == KEY_ESCAPE) return Capture::Cancelled;
        captured = Binding{Binding::Key, key, 0};
        return Capture::Captured;
    }
    // The lower gamepad index wins, then the lower button: button 12 on pad 0 comes before button
    // 3 on pad 1. The pad's bit stays set in the latch, unlike a captured key.
    for (int pad = 0; pad < MAX_GAMEPADS; ++pad) {
        for (int button = FIRST_PAD_BUTTON; button <= LAST_PAD_BUTTON; ++button) {
            if (((latch.padButtons[pad] >> button) & 1u) == 0) continue;
            captured = Binding{Binding::Pad, button, pad};
            return Capture::Captured;
        }
    }
    // `captured` is left untouched here and on Cancelled, so the caller may use it only after
    // Captured.
    return Capture::Waiting;
}
