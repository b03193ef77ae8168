// Pure layout arithmetic of the App (canvas scaling, covering pictures,
// scissor rectangles, the overlay's volume line, word wrap).

#include "app/layout.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"

// Maps between window pixels and the logical canvas, and lays out controls and text in logical
// units. canvasCamera produces the zoom and offset; coverDestination undoes them and scissorRect
// applies them, so both need the camera made for the current window size. The functions keep no
// state. For a 1600x720 window the zoom is min(1, 1.25) = 1 and offset.x is (1600 - 1280) / 2 =
// 160.
Camera2D canvasCamera(float windowWidth, float windowHeight) {
    float zoom = std::min(windowHeight / CANVAS_HEIGHT, windowWidth / CANVAS_WIDTH);
    Camera2D camera = {};
    camera.zoom = zoom;
    camera.target = Vector2{0, 0};
    camera.rotation = 0;
    camera.offset = Vector2{(windowWidth - zoom * CANVAS_WIDTH) / 2, (windowHeight - zoom * CANVAS_HEIGHT) / 2};
    return camera;
}

Rectangle coverDestination(float pictureWidth, float pictureHeight, float windowWidth, float windowHeight,
                           Camera2D camera) {
    // The larger ratio leaves no side uncovered: a 1000x500 picture in a 1600x900 window gets
    // max(1.8, 1.6) = 1.8, so it is 1800x900 and x is -100.
    float scale = std::max(windowHeight / pictureHeight, windowWidth / pictureWidth);
    float width = pictureWidth * scale;
    float height = pictureHeight * scale;
    float x = (windowWidth - width) / 2;  // window pixels
    float y = (windowHeight - height) / 2;
    // The result is drawn through the camera, so its transform is undone here; the zoom must not
    // be 0. At zoom 1.25 and offset 0, x = -100 becomes -80 and the width 1800 becomes 1440.
    return Rectangle{(x - camera.offset.x) / camera.zoom, (y - camera.offset.y) / camera.zoom, width / camera.zoom,
                     height / camera.zoom};
}

PixelRect scissorRect(Rectangle clip, Camera2D camera) {
    int left = static_cast<int>(std::lround(clip.x * camera.zoom + camera.offset.x));
    int top = static_cast<int>(std::lround(clip.y * camera.zoom + camera.offset.y));
    // Rounds the far edge, not the width. At zoom 1.25 and offset 0, a clip from 1 to 2 gives
    // pixels 1 to 3, and its neighbour starts at 3 too.
    int right = static_cast<int>(std::lround((clip.x + clip.width) * camera.zoom + camera.offset.x));
    int bottom = static_cast<int>(std::lround((clip.y + clip.height) * camera.zoom + camera.offset.y));
    return PixelRect{left, top, right - left, bottom - top};
}

namespace {

constexpr float PANEL_MARGIN = 25;        // the overlay's lines start this far inside the panel
constexpr float VOLUME_LABEL_WIDTH = 180;  // "Lautstärke Musik:" before the track
constexpr float PERCENT_FROM_RIGHT = 80;
constexpr float KNOB_GAP = 7;  // free room between the knob at 100 % and the percentage

}  // namespace

VolumeLayout volumeLayout(Rectangle panel, float y) {
    float left = panel.x + PANEL_MARGIN + VOLUME_LABEL_WIDTH;
    float percentX = panel.x + panel.width - PERCENT_FROM_RIGHT;
    float right = percentX - KNOB_GAP - SLIDER_KNOB_RADIUS;
    return VolumeLayout{Rectangle{left, y + 2, right - left, 20}, percentX};
}

std::string wrapWords(const std::string& text, float maxWidth,
                      const std::function<float(const std::string&)>& widthOf) {
    std::string result;
    std::string line;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = line.empty() ? word : line + " " + word;
        // An empty line takes its word unmeasured, which keeps an overlong word from producing an
        // empty line before it.
        if (!line.empty() && widthOf(candidate) > maxWidth) {
            result += line + "\n";
            line = word;
        } else {
            line = std::move(candidate);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result + line;
}
