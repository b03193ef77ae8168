// The controls and music overlay: the music and effects volumes, and for each
// local player a key or gamepad button for each action and the key repeat
// (delay, interval, soft-drop interval), saved at every change.
//
// Index of this file:
// - Layout (wide with both players, narrow with the first player only)
// - Drawing (the parts, then openControls and drawControlsOverlay)
// - Capture and closing (captureControlsBinding, showControlsNotice, closeControls)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "app/controls_overlay.h"

#include "app/app.h"
#include "app/input.h"
#include "app/layout.h"
#include "settings/bindings.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

//-----------------------------------------------------------------------------
// Layout
//-----------------------------------------------------------------------------

struct OverlayLayout {
    Rectangle panel;
    float left;     // x0: left margin of every line
    int columns;    // player columns shown
    float columnWidth;
};

// In a one-player game only the first player's keys matter.
constexpr OverlayLayout WIDE = {{300, 30, 680, 680}, 325, 2, (680 - 80) / 2.0f};
constexpr OverlayLayout NARROW = {{450, 30, 380, 680}, 475, 1, 380 - 50};

constexpr float HEADLINE_Y = 50;
constexpr float MUSIC_Y = 100, EFFECTS_Y = 140;
constexpr float COLUMN_GAP = 30;
constexpr float HELP_Y = 628;
constexpr float BUTTONS_Y = 660;
constexpr float ROWS_TOP = 248;
constexpr float BINDING_ROW_STEP = 38;
constexpr float BINDING_WIDTH = 150;
// The key repeat under the bindings: a stepper "−  160 ms  +" per value.
constexpr float HANDLING_TOP = 518;
constexpr float HANDLING_STEP = 34;
constexpr float STEP_BUTTON = 30;

struct HandlingRow {
    const char* label;
    int Handling::*value;
    int max;
    int step;  // ms per click
};
const HandlingRow HANDLING_ROWS[] = {
    {"Verzögerung", &Handling::repeatDelay, MAX_REPEAT_DELAY, 10},
    {"Wiederholung", &Handling::repeatInterval, MAX_REPEAT_INTERVAL, 5},
    {"Soft-Drop", &Handling::softDropInterval, MAX_REPEAT_INTERVAL, 5},
};
constexpr unsigned PLAYER_COLORS[LOCAL_PLAYERS] = {palette::FIRST_PLAYER, palette::SECOND_PLAYER};
constexpr const char* PLAYER_HEADERS[LOCAL_PLAYERS] = {"Spieler 1", "Spieler 2"};

// Texts longer than a short string, built once instead of every frame.
const std::string OVERLAY_HEADLINE = "Steuerung anpassen";
const std::string VOLUME_LABEL = "Lautst\u00e4rke Musik:";
const std::string EFFECTS_LABEL = "Effekte:";
const std::string HELP_LINE = "Esc bricht die Tastenzuweisung ab. Controller-Tasten werden ebenfalls erkannt.";
// The narrow panel is too small for the help in one line.
const std::string HELP_LINES = "Esc bricht die Tastenzuweisung ab.\nController-Tasten werden ebenfalls erkannt.";

// A swap or a refused key is told for a moment in place of the help.
constexpr double NOTICE_SECONDS = 3;
constexpr unsigned NOTICE_COLOR = palette::NOTICE;
constexpr unsigned KEY_FILL = 0x252A3B;  // the key buttons and the steppers
const char* const RESERVED_F11 = "F11 ist für den Vollbildmodus reserviert.";
const char* const RESERVED_ALT_ENTER = "Alt+Enter ist für den Vollbildmodus reserviert.";

//-----------------------------------------------------------------------------
// Drawing: drawMusicVolume, drawEffectsVolume, drawHandlingRows,
// drawBindingColumn, drawOverlayButtons, then openControls, drawControlsOverlay
//-----------------------------------------------------------------------------

void drawMusicVolume(App& app, Rectangle panel, float left) {
    Settings& settings = app.settings;
    ControlsOverlay& controls = app.controls;
    ui::text(VOLUME_LABEL, left, MUSIC_Y, 18, WHITE);
    VolumeLayout layout = volumeLayout(panel, MUSIC_Y);
    float volume = ui::slider(layout.track, settings.volume, 0.05f, controls.volumeDragging);
    if (volume != settings.volume) {
        settings.volume = volume;
        controls.volumeUnsaved = true;
        if (app.musicLoaded) SetMusicVolume(app.music, volume);
    }
    // Written once the drag ends rather than at every step of it, so that it
    // is kept even when the window is closed while the overlay is open.
    if (controls.volumeUnsaved && !controls.volumeDragging) {
        settings.save();
        controls.volumeUnsaved = false;
    }
    std::string percent = std::to_string(std::lroundf(settings.volume * 100)) + " %";
    ui::text(percent, layout.percentX, MUSIC_Y, 18, ui::hex(palette::SECONDARY_TEXT, 1));
}

// Like the music volume; the click of the buttons lets the player hear it.
void drawEffectsVolume(App& app, Rectangle panel, float left) {
    Settings& settings = app.settings;
    ControlsOverlay& controls = app.controls;
    ui::text(EFFECTS_LABEL, left, EFFECTS_Y, 18, WHITE);
    VolumeLayout layout = volumeLayout(panel, EFFECTS_Y);
    float volume = ui::slider(layout.track, settings.effects, 0.05f, controls.effectsDragging);
    if (volume != settings.effects) {
        settings.effects = volume;
        controls.effectsUnsaved = true;
    }
    if (controls.effectsUnsaved && !controls.effectsDragging) {
        settings.save();
        controls.effectsUnsaved = false;
        app.effectQueue.add(SoundEffect::Click);  // at the new volume
    }
    std::string percent = std::to_string(std::lroundf(settings.effects * 100)) + " %";
    ui::text(percent, layout.percentX, EFFECTS_Y, 18, ui::hex(palette::SECONDARY_TEXT, 1));
}

// Each value of the player's key repeat with a stepper; every click is saved.
void drawHandlingRows(Settings& settings, int player, float x, float width) {
    Handling& handling = settings.handling[player];
    for (int i = 0; i < static_cast<int>(std::size(HANDLING_ROWS)); ++i) {
        const HandlingRow& row = HANDLING_ROWS[i];
        float y = HANDLING_TOP + HANDLING_STEP * static_cast<float>(i);
        ui::text(row.label, x, y + 6, 16, ui::hex(palette::VALUE_TEXT, 1));
        float right = x + width;
        Rectangle less = {right - BINDING_WIDTH, y, STEP_BUTTON, STEP_BUTTON};
        Rectangle more = {right - STEP_BUTTON, y, STEP_BUTTON, STEP_BUTTON};
        int& value = handling.*row.value;
        int changed = value;
        if (ui::button(less, "\u2013", ui::hex(KEY_FILL, 1), WHITE, 18, value > 0, ui::hex(palette::QUIET_BORDER, 1))) {
            changed = std::max(0, value - row.step);
        }
        if (ui::button(more, "+", ui::hex(KEY_FILL, 1), WHITE, 18, value < row.max,
                       ui::hex(palette::QUIET_BORDER, 1))) {
            changed = std::min(row.max, value + row.step);
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d ms", value);
        ui::textCentered(text, Rectangle{less.x + STEP_BUTTON, y, BINDING_WIDTH - 2 * STEP_BUTTON, STEP_BUTTON}, 16,
                         WHITE);
        if (changed != value) {
            value = changed;
            settings.save();
        }
    }
}

void drawBindingColumn(App& app, int player, float x, float width) {
    ControlsOverlay& controls = app.controls;
    ui::text(PLAYER_HEADERS[player], x, 214, 20, ui::hex(PLAYER_COLORS[player], 1));
    for (int action = 0; action < stapix::ACTION_COUNT; ++action) {
        float y = ROWS_TOP + BINDING_ROW_STEP * static_cast<float>(action);
        ui::text(actionLabel(static_cast<stapix::Action>(action)), x, y + 6, 16, ui::hex(palette::VALUE_TEXT, 1));
        Rectangle place = {x + width - BINDING_WIDTH, y, BINDING_WIDTH, 30};
        bool capturing = controls.rebindPlayer == player && controls.rebindAction == action;
        const Binding& binding = app.settings.bindings[player][action];
        bool clicked = capturing
                           ? ui::button(place, "Dr\u00fccken...", ui::hex(palette::QUIET_BORDER, 1),
                                        ui::hex(palette::ACCENT, 1), 15, true, ui::hex(palette::ACCENT, 1))
                           : ui::button(place, bindingLabel(binding), ui::hex(KEY_FILL, 1),
                                        ui::hex(palette::ACCENT, 1), 15, true, ui::hex(palette::QUIET_BORDER, 1));
        if (clicked) {
            controls.rebindPlayer = player;
            controls.rebindAction = action;
            controls.notice.clear();
            useUpKeys(app.latch);  // keys of this frame assign nothing
        }
    }
}

void drawOverlayButtons(App& app, Rectangle panel, float left) {
    if (ui::button(Rectangle{left, BUTTONS_Y, 140, 40}, "Standard", ui::hex(palette::QUIET_FILL, 1), WHITE, 17, true,
                   ui::hex(palette::QUIET_BORDER, 1))) {
        app.settings.resetControls();
        app.settings.resetHandling();
        app.controls.rebindPlayer = -1;
        app.controls.rebindAction = -1;
        app.settings.save();
    }
    if (ui::button(Rectangle{panel.x + panel.width - 145, BUTTONS_Y, 120, 40}, "Fertig",
                   ui::hex(palette::SECOND_PLAYER, 1), WHITE, 18)) {
        closeControls(app);
    }
}

}  // namespace

void openControls(App& app) {
    app.controls.open = true;
    app.controls.notice.clear();
}

void drawControlsOverlay(App& app) {
    const ControlsOverlay& controls = app.controls;
    bool onePlayerGame = app.screen == App::Game && app.play.mode != PlayScreen::Versus;
    const OverlayLayout& layout = onePlayerGame ? NARROW : WIDE;

    // Cover the whole window, the bands outside the canvas too.
    Vector2 topLeft = GetScreenToWorld2D(Vector2{0, 0}, app.camera);
    Vector2 bottomRight = GetScreenToWorld2D(
        Vector2{static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight())}, app.camera);
    ui::rect(Rectangle{topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}, 0,
             ui::hex(palette::SHADE, 0.8f));

    ui::panel(layout.panel, 10, ui::hex(palette::CARD_FILL, 1), ui::hex(palette::PANEL_BORDER, 1), 1);
    ui::text(OVERLAY_HEADLINE, layout.left, HEADLINE_Y, 26, WHITE);
    drawMusicVolume(app, layout.panel, layout.left);
    drawEffectsVolume(app, layout.panel, layout.left);
    for (int column = 0; column < layout.columns; ++column) {
        float x = layout.left + static_cast<float>(column) * (layout.columnWidth + COLUMN_GAP);
        drawBindingColumn(app, column, x, layout.columnWidth);
        drawHandlingRows(app.settings, column, x, layout.columnWidth);
    }
    if (!controls.notice.empty() && GetTime() < controls.noticeUntil) {
        ui::textFit(controls.notice, layout.left, HELP_Y, layout.panel.width - 50, 14, 11, ui::hex(NOTICE_COLOR, 1));
    } else {
        ui::text(onePlayerGame ? HELP_LINES : HELP_LINE, layout.left, HELP_Y, 13, ui::hex(palette::HINT_TEXT, 1));
    }
    drawOverlayButtons(app, layout.panel, layout.left);
}

//-----------------------------------------------------------------------------
// Capture and closing
//-----------------------------------------------------------------------------

// Runs first in a frame while a binding waits for its key: Escape cancels,
// a key the program keeps for itself is refused with a hint and the capture
// goes on, any other key or a gamepad button becomes the binding (swapped
// with the action that had it) and is saved at once.
void captureControlsBinding(App& app) {
    ControlsOverlay& controls = app.controls;
    Binding captured;
    switch (captureBinding(app.latch, captured)) {
        case Capture::Waiting: return;
        case Capture::Cancelled: break;
        case Capture::Captured: {
            if (captured.kind == Binding::Key && reservedKey(captured.code, altHeld(app.latch, raylibInput()))) {
                showControlsNotice(controls, captured.code == KEY_F11 ? RESERVED_F11 : RESERVED_ALT_ENTER);
                return;  // still waiting for a key
            }
            BindingSlot other =
                assignBinding(app.settings.bindings, controls.rebindPlayer, controls.rebindAction, captured);
            if (other.player >= 0) {
                showControlsNotice(controls, std::string("Getauscht mit ") + PLAYER_HEADERS[other.player] + " \u2013 " +
                                   actionLabel(static_cast<stapix::Action>(other.action)));
            } else {
                controls.notice.clear();
            }
            app.settings.save();
            break;
        }
    }
    controls.rebindPlayer = -1;
    controls.rebindAction = -1;
}

void showControlsNotice(ControlsOverlay& controls, const std::string& text) {
    controls.notice = text;
    controls.noticeUntil = GetTime() + NOTICE_SECONDS;
}

void closeControls(App& app) {
    ControlsOverlay& controls = app.controls;
    controls.notice.clear();
    controls.open = false;
    controls.rebindPlayer = -1;
    controls.rebindAction = -1;
    app.settings.save();
    controls.volumeUnsaved = false;
    controls.effectsUnsaved = false;
}
