// The main menu: the frosted menu panel with the title pictures, "Beenden"
// and the version line.

#include <string>

#include "app/app.h"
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

}  // namespace

void App::drawMainMenu() {
    blurPanel(MENU_PANEL, ui::hex(0x000000, 0.15f), ui::hex(0x333D5A, 1));

    float y = 60;  // the menu moves down by the heights of the pictures that are there
    if (title.id != 0) y += drawPictureAtWidth(title, 480, y, 320) + 12;
    if (titleBottom.id != 0) y += drawPictureAtWidth(titleBottom, 520, y, 240) + 28;

    // The four menu buttons (solo, tournament, online, controls) take the rows
    // y, y + 70, y + 140 and y + 210 once their screens exist.

    if (ui::button(Rectangle{550, y + 280, 180, 40}, "Beenden", ui::hex(0x181B26, 0.8f), ui::hex(0xAAAAAA, 1), 20,
                   true, ui::hex(0x3D4363, 1))) {
        quitRequested = true;
    }

    std::string version = std::string("Fassung ") + APP_VERSION;
    ui::text(version, 21, 693, 14, ui::hex(0x000000, 0.6f));  // shadow
    ui::text(version, 20, 692, 14, ui::hex(0xFFFFFF, 0.85f));
}
