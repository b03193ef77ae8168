// Program entry in the browser: one App, whose frames the browser's animation
// callback runs (emscripten_set_main_loop, paced by the display). main()
// returns at once and the App lives on between the callbacks. "Beenden" stops
// the frames, closes the App (window, audio) and tells the page. There is no
// restart: the page is the update.
//
// The page can ask how far the game is (for its tests and benchmark): the
// frames drawn, when the first one was done, and the time the frames' own
// work took (update and drawing calls, up to the buffer swap, as the desktop
// frame benchmark counts it).

#include <emscripten/emscripten.h>

#include <memory>

#include "app/app.h"
#include "app/frame_probe.h"

namespace {

std::unique_ptr<App> gApp;
int gFramesDrawn = 0;
double gFirstFrameDone = 0;  // ms on the page's clock (performance.now)
double gFrameStart = 0;
double gFrameWork = 0;       // ms, every frame's work summed

void probeFrame() { gFrameWork += emscripten_get_now() - gFrameStart; }

void runFrame() {
    gFrameStart = emscripten_get_now();
    gApp->frame();
    if (++gFramesDrawn == 1) gFirstFrameDone = emscripten_get_now();
    if (!gApp->quitRequested) return;
    emscripten_cancel_main_loop();
    gApp.reset();
    EM_ASM(Module.gameEnded());
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE int framesDrawn() { return gFramesDrawn; }
EMSCRIPTEN_KEEPALIVE double firstFrameDone() { return gFirstFrameDone; }
EMSCRIPTEN_KEEPALIVE double frameWork() { return gFrameWork; }
}

int main() {
    gApp = std::make_unique<App>();
    if (!IsWindowReady()) {  // no WebGL
        gApp.reset();
        return 1;
    }
    SetTargetFPS(0);  // the browser paces the frames; a wait here would only block it
    frameProbe = probeFrame;
    // The canvas fills the browser's window from the first frame on, as the
    // resizable desktop window does once resized.
    EM_ASM(window.dispatchEvent(new Event("resize")));
    emscripten_set_main_loop(runFrame, 0, false);
    return 0;
}
