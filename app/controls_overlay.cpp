// The controls and music overlay. Drawing and key capture are still to come;
// nothing opens the overlay yet.

#include "app/app.h"

void App::drawControlsOverlay() {}

void App::captureBinding() {}

void App::closeControls() {
    controlsOpen = false;
    rebindPlayer = -1;
    rebindAction = -1;
    settings.save();  // the volume is written when the overlay closes
}
