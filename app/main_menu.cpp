// The main menu: the frosted menu panel with the title pictures, the buttons
// to solo play, the local tournament, online play, the controls overlay and
// the kept replays, "Beenden" and the version line.

#include <string>

#include "app/app.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

constexpr Rectangle MENU_PANEL = {410, 30, 460, 660};

// Draws a picture `width` wide at its own aspect ratio; returns its height.
float drawPictureAtWidth(Texture picture, float x, float y, float width) {
    float height = static_cast<float>(picture.height) * width / static_cast<float>(picture.width);
    Rectangle source = {0, 0, static_cast<float>(picture.width), static_cast<float>(picture.height)};
    DrawTexturePro(picture, source, Rectangle{x, y, width, height}, Vector2{0, 0}, 0, WHITE);
    return height;
}

struct MenuButton {
    std::string label;  // built once: a label longer than a short string would allocate every frame
    unsigned fill;
    void (*open)(App&);
};

const MenuButton MENU_BUTTONS[] = {
    {"Solo (Score & Speedup)", palette::SOLO_FILL, [](App& app) { app.openSoloSelect(); }},
    {"Lokales Turnier (Bracket)", palette::TOURNAMENT_FILL, openTournament},
    {"Online spielen", palette::GO, [](App& app) { app.openOnline(); }},
    {"Steuerung & Musik", 0xB0B0B0, openControls},
    {"Wiederholungen", palette::REPLAYS_FILL, openReplayList},
};
constexpr int MENU_BUTTON_COUNT = sizeof MENU_BUTTONS / sizeof MENU_BUTTONS[0];

}  // namespace

void App::openSoloSelect() { screen = SoloSelect; }

// openOnline prepares the online form (app/online_screen.cpp).

void App::drawMainMenu() {
    blurPanel(MENU_PANEL, ui::hex(palette::SHADE, 0.15f), ui::hex(palette::PANEL_BORDER, 1));

    float y = 60;  // the menu moves down by the heights of the pictures that are there
    if (title.id != 0) y += drawPictureAtWidth(title, 480, y, 320) + 12;
    if (titleBottom.id != 0) y += drawPictureAtWidth(titleBottom, 520, y, 240) + 28;

    for (int row = 0; row < MENU_BUTTON_COUNT; ++row) {
        const MenuButton& item = MENU_BUTTONS[row];
        Rectangle place = {460, y + 70 * static_cast<float>(row), 360, 54};
        if (ui::button(place, item.label, ui::hex(item.fill, 1), ui::hex(palette::SHADE, 1), 24)) item.open(*this);
    }

    if (ui::button(Rectangle{550, y + 70 * MENU_BUTTON_COUNT, 180, 40}, "Beenden", ui::hex(palette::CARD_FILL, 0.8f),
                   ui::hex(palette::SECONDARY_TEXT, 1), 20, true, ui::hex(palette::QUIET_BORDER, 1))) {
        quitRequested = true;
    }

    std::string version = std::string("Fassung ") + APP_VERSION;
    ui::text(version, 21, 693, 14, ui::hex(palette::SHADE, 0.6f));  // shadow
    ui::text(version, 20, 692, 14, ui::hex(palette::TEXT, 0.85f));

    drawUpdateBanner();
}
