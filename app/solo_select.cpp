// The solo selection: endless mode and the ten levels. Still to come; the
// screen is not reachable yet (Escape leads back to the main menu).

#include "app/app.h"

void App::drawSoloSelect() {}
