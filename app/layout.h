// Pure layout arithmetic of the App: how the logical canvas sits in the
// window, where a covering background picture goes, the volume line of the
// controls overlay, and word wrapping with a given text measure. No window is needed, so the unit tests call these.
#pragma once

#include <functional>
#include <string>

#include "raylib.h"

// A rectangle in whole window pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The camera that scales the 1280x720 canvas into a window of the given size:
// zoom s = min(h / 720, w / 1280), the canvas centred, the rest left as bands.
Camera2D canvasCamera(float windowWidth, float windowHeight);

// Where a picture goes, in logical coordinates, so that it covers the whole
// window centred with its aspect ratio kept (the parts that stick out are cut).
Rectangle coverDestination(float pictureWidth, float pictureHeight, float windowWidth, float windowHeight,
                           Camera2D camera);

// A logical rectangle in window pixels (clip x zoom + offset), edges rounded
// to the nearest pixel so that neighbouring clips neither overlap nor gap.
PixelRect scissorRect(Rectangle clip, Camera2D camera);

// A volume line of the controls overlay in its panel (px, py, pw, ph) whose
// text stands at y: the slider's track from px + 205 at y + 2, 20 high, and
// the left edge of the percentage at px + pw - 80. The track ends so that the knob (radius
// SLIDER_KNOB_RADIUS) at 100 % stays clear of the percentage.
inline constexpr float SLIDER_KNOB_RADIUS = 9;
struct VolumeLayout {
    Rectangle track;
    float percentX;
};
VolumeLayout volumeLayout(Rectangle panel, float y);

// Word wrap: words are the pieces between single spaces; a line grows while
// widthOf(line) stays within maxWidth; a word wider than that stands alone.
std::string wrapWords(const std::string& text, float maxWidth,
                      const std::function<float(const std::string&)>& widthOf);
