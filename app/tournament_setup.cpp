// The setup of a local tournament (player count and names). Still to come;
// the screen is not reachable yet.

#include "app/app.h"

void App::drawTournamentSetup() {}
