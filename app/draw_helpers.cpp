// Drawing helpers shared by all screens: the covering background picture,
// the frosted-glass panel and word wrap with the UI font.

#include "app/app.h"
#include "app/layout.h"
#include "ui/ui.h"

void App::drawBackground(const Backdrop& backdrop, Rectangle clip) {
    const Texture& drawn = backdrop.atWindowSize;
    if (drawn.id == 0) return;
    float width = static_cast<float>(drawn.width);
    float height = static_cast<float>(drawn.height);
    Rectangle window = coverDestination(width, height, width, height, camera);  // the window's pixels, one to one
    bool clipped = clip.width > 0;
    if (clipped) {
        PixelRect scissor = scissorRect(clip, camera);
        BeginScissorMode(scissor.x, scissor.y, scissor.width, scissor.height);
    }
    // Read back from a render target, its rows are upside down.
    DrawTexturePro(drawn, Rectangle{0, 0, width, -height}, window, Vector2{0, 0}, 0, WHITE);
    if (clipped) EndScissorMode();
}

void App::blurPanel(Rectangle r, Color fill, Color border) {
    drawBackground(backgroundBlur, r);  // the blurred copy shows through exactly inside r
    ui::rect(r, 0, fill);
    if (border.a != 0) ui::rectLines(r, 0, 1.5f, border);
}

std::string wrapText(const std::string& text, float size, float maxWidth) {
    return wrapWords(text, maxWidth, [size](const std::string& line) { return ui::measure(line, size).x; });
}
