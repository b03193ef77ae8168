// The online screens (sign-in form, lobby, room, friends). Still to come; the
// screen is not reachable yet.

#include "app/app.h"

void App::drawOnline() {}
