// One pass of the frame loop, in this order: latch the presses since the last
// frame, scale the canvas into the window, full-screen toggle, music stream,
// the online session's turn, key capture or Escape, the game update, then
// drawing.

#include "app/app.h"
#include "app/frame_probe.h"
#include "app/layout.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

// The crest stands in the lower right corner of every screen.
constexpr Rectangle CREST_PLACE = {1185, 609, 80, 96};
constexpr unsigned CLEAR_COLOR = palette::CLEAR;

}  // namespace

void App::frame() {
    latchPresses();
    updateCamera();
    handleFullscreenKeys();
    if (musicLoaded) UpdateMusicStream(music);

    double dt = GetFrameTime() * 1000.0;  // ms
    updateOnlineSession(dt);  // before anything else reads the session this frame
    updateOnlineMatch();

    if (capturingKey(controls)) {
        captureControlsBinding(*this);  // a key being assigned swallows Escape and the game input
    } else {
        handleEscape();
        if (screen == Game) updateGame(*this, dt);
        if (screen == ReplayPlayer) updateReplayPlayer(*this, dt);
    }
    drawFrame();
}

void App::updateCamera() {
    camera = canvasCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
}

// raylib's key queue and the mouse-button callback count every press since
// the last frame; the gamepads are polled (app/input.h).
void App::latchPresses() { latchInput(latch, raylibInput()); }

void App::handleFullscreenKeys() {
    int toggles = keyPresses(latch, KEY_F11);
    if (altHeld(latch, raylibInput())) toggles += keyPresses(latch, KEY_ENTER);
    for (; toggles > 0; --toggles) ToggleBorderlessWindowed();
}

// Each Escape pressed since the last frame closes one thing.
void App::handleEscape() {
    for (int presses = keyPresses(latch, KEY_ESCAPE); presses > 0; --presses) escapeOnce();
}

// Escape closes the innermost thing that is open; first match wins.
void App::escapeOnce() {
    if (controls.open) {
        closeControls(*this);
        return;
    }
    if (bracket.confirmReset) {
        bracket.confirmReset = false;
        return;
    }
    if (onlineScreen.confirmLeaveMatch) {
        onlineScreen.confirmLeaveMatch = false;
        return;
    }
    switch (screen) {
        case MainMenu: break;  // never closes the program
        case SoloSelect: screen = MainMenu; break;
        case TournamentSetup: leaveTournamentSetup(*this); break;
        case TournamentBracket: screen = MainMenu; break;
        case Online: leaveOnline(); break;
        case ReplayList: screen = MainMenu; break;
        case ReplayPlayer: openReplayList(*this); break;
        case Game:
            if (play.mode == PlayScreen::OnlineMatch) {
                onlineScreen.confirmLeaveMatch = !play.finished;  // the server runs on: no pause, only giving up
            } else {
                togglePause(*this);
            }
            break;
    }
}

void App::drawFrame() {
    fitBackdropsToWindow();
    BeginDrawing();
    ClearBackground(ui::hex(CLEAR_COLOR, 1));
    BeginMode2D(camera);
    drawBackground(background, Rectangle{});  // also fills the bands outside the canvas
    ui::Presses presses;
    presses.clicks = mousePresses(latch, MOUSE_BUTTON_LEFT);
    presses.buttonHeld = raylibInput().mouseButtonDown(MOUSE_BUTTON_LEFT);
    presses.backspaces = keyPresses(latch, KEY_BACKSPACE);
    presses.selectAll = keyPresses(latch, KEY_A) > 0 && controlHeld(latch, raylibInput());
    ui::beginFrame(GetScreenToWorld2D(GetMousePosition(), camera), presses);
    ui::setInputEnabled(!controls.open && !bracket.confirmReset);  // modal dialogs own the input
    // An overlay opened by a click of this frame shows from the next frame on,
    // so that the same click cannot also press the overlay's button under it.
    bool overlayOpen = controls.open;
    drawCurrentScreen();
    if (crest.id != 0) {
        Rectangle source = {0, 0, static_cast<float>(crest.width), static_cast<float>(crest.height)};
        DrawTexturePro(crest, source, CREST_PLACE, Vector2{0, 0}, 0, WHITE);
    }
    if (overlayOpen && controls.open) {
        ui::setInputEnabled(true);
        drawControlsOverlay(*this);
    }
    EndMode2D();
    startQueuedEffects();  // the button clicks of this frame are known now
    ui::endFrame();
    if (frameProbe) frameProbe();  // the benchmark's clock stops here, before the buffer swap
    EndDrawing();
}

void App::drawCurrentScreen() {
    switch (screen) {
        case MainMenu: drawMainMenu(); break;
        case SoloSelect: drawSoloSelect(); break;
        case TournamentSetup: drawTournamentSetup(*this); break;
        case TournamentBracket: drawTournamentBracket(*this); break;
        case Online: drawOnline(); break;
        case Game: drawGame(*this); break;
        case ReplayList: drawReplayList(*this); break;
        case ReplayPlayer: drawReplayPlayer(*this); break;
    }
}
