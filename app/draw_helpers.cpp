// Drawing helpers shared by all screens: the covering background picture,
// the frosted-glass panel and word wrap with the UI font.

#include "app/app.h"
#include "app/layout.h"
#include "rlgl.h"
#include "ui/ui.h"

void App::drawBackground(const Backdrop& backdrop, Rectangle clip) {
    const Texture& drawn = backdrop.atWindowSize.texture;
    if (drawn.id == 0) return;
    float width = static_cast<float>(drawn.width);
    float height = static_cast<float>(drawn.height);
    Rectangle window = coverDestination(width, height, width, height, camera);  // the window's pixels, one to one
    bool clipped = clip.width > 0;
    if (clipped) {
        PixelRect scissor = scissorRect(clip, camera);
        BeginScissorMode(scissor.x, scissor.y, scissor.width, scissor.height);
    }
    // The backdrop is opaque: drawn without blending, the renderer need not
    // read the pixels underneath. A texture drawn into is upside down.
    rlDrawRenderBatchActive();
    rlDisableColorBlend();
    DrawTexturePro(drawn, Rectangle{0, 0, width, -height}, window, Vector2{0, 0}, 0, WHITE);
    rlDrawRenderBatchActive();
    rlEnableColorBlend();
    if (clipped) EndScissorMode();
}

void App::fitBackdropsToWindow() {
    int width = GetScreenWidth();
    int height = GetScreenHeight();
    for (Backdrop* backdrop : {&background, &backgroundBlur}) {
        RenderTexture2D& drawn = backdrop->atWindowSize;
        if (backdrop->picture.id == 0 || (drawn.texture.width == width && drawn.texture.height == height)) continue;
        if (drawn.id != 0) UnloadRenderTexture(drawn);
        drawn = RenderTexture2D{};
        if (width <= 0 || height <= 0) continue;  // minimised
        drawn = LoadRenderTexture(width, height);
        if (drawn.id == 0) continue;
        SetTextureFilter(drawn.texture, TEXTURE_FILTER_POINT);  // copied pixel for pixel
        const Texture& picture = backdrop->picture;
        float pictureWidth = static_cast<float>(picture.width);
        float pictureHeight = static_cast<float>(picture.height);
        Camera2D windowPixels = {};
        windowPixels.zoom = 1;
        Rectangle cover = coverDestination(pictureWidth, pictureHeight, static_cast<float>(width),
                                           static_cast<float>(height), windowPixels);
        BeginTextureMode(drawn);
        ClearBackground(BLANK);
        DrawTexturePro(picture, Rectangle{0, 0, pictureWidth, pictureHeight}, cover, Vector2{0, 0}, 0, WHITE);
        EndTextureMode();
    }
}

void App::blurPanel(Rectangle r, Color fill, Color border) {
    drawBackground(backgroundBlur, r);  // the blurred copy shows through exactly inside r
    ui::rect(r, 0, fill);
    if (border.a != 0) ui::rectLines(r, 0, 1.5f, border);
}

std::string wrapText(const std::string& text, float size, float maxWidth) {
    return wrapWords(text, maxWidth, [size](const std::string& line) { return ui::measure(line, size).x; });
}
