// The controls and music overlay ("Steuerung anpassen"), drawn over any
// screen while it is open: the music and effects volumes, each local
// player's key or gamepad button per action, and the key repeat. Every
// change is saved in settings.cfg (a volume once its drag ends).
#pragma once

#include <string>

class App;

struct ControlsOverlay {
    bool open = false;
    int rebindPlayer = -1;  // -1: no key capture running
    int rebindAction = -1;
    bool volumeDragging = false;
    bool volumeUnsaved = false;  // the slider moved; written when the drag ends
    bool effectsDragging = false;
    bool effectsUnsaved = false;
    std::string notice;       // a swap or a refused key, told for a moment
    double noticeUntil = 0;   // GetTime() at which the notice goes
};

// True while a binding waits for its key: the key swallows Escape and the game input.
inline bool capturingKey(const ControlsOverlay& controls) { return controls.rebindAction >= 0; }

void openControls(App& app);
void drawControlsOverlay(App& app);
// Runs first in every frame while capturingKey.
void captureControlsBinding(App& app);
// For a moment, in place of the help line.
void showControlsNotice(ControlsOverlay& controls, const std::string& text);
void closeControls(App& app);
