// The bracket of the local tournament. Still to come; the screen is not
// reachable yet.

#include "app/app.h"

void App::drawTournamentBracket() {}
