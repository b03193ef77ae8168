// The game screen of every mode. Drawing and the local game update are still
// to come; the screen is not reachable yet.

#include "app/app.h"

void App::drawGame() {}

void App::startGame() {}

void App::updateGame(double /*dt*/) {}

void App::togglePause() {
    if (finished) return;
    paused = !paused;
    if (!musicLoaded || !running) return;
    if (paused) {
        PauseMusicStream(music);
    } else {
        ResumeMusicStream(music);
    }
}
