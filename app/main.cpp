// Program entry: one App, the frame loop, and the restart that an installed
// update asks for. The App is destroyed before the new instance starts, so
// the window and the audio device are already closed by then.

#include "app/app.h"
#include "platform/program.h"

void restartProgram(char** argv) {
    platform::startAgain(platform::programPath(), argv[0]);  // nothing to report: the window is already gone
}

int main(int /*argc*/, char** argv) {
    platform::recordProgramPath();  // before anything could rename the running file
    bool restart = false;
    try {
        App app;
        if (!IsWindowReady()) return 1;  // no display to open a window on
        while (!WindowShouldClose() && !app.quitRequested) app.frame();
        restart = app.restartRequested;
    } catch (...) {
        return 1;  // the App's destructor has released the window and the audio device
    }
    if (restart) restartProgram(argv);
    return 0;
}
