// Canvas scaling, covering pictures, scissor rectangles, the volume line and word wrap.

#include <gtest/gtest.h>

#include <string>

#include "app/layout.h"

namespace {

// One window size with the camera expected for it. The offsets are in window pixels, half of what
// the scaled canvas leaves free: 1280x1000 gives zoom 1 and (1000 - 720) / 2 = 140 above.
struct ScalingCase {
    float width, height;
    float zoom, offsetX, offsetY;
};

// s = min(h / 720, w / 1280); the canvas is centred, the rest are bands.
const ScalingCase SCALING[] = {
    {1280, 720, 1.0f, 0, 0},
    {1920, 1080, 1.5f, 0, 0},     // no margins
    {1280, 1000, 1.0f, 0, 140},   // bands above and below
    {1600, 720, 1.0f, 160, 0},    // bands left and right
    {640, 360, 0.5f, 0, 0},       // the smallest window
    {1000, 1000, 1000.0f / 1280, 0, (1000 - 720 * 1000.0f / 1280) / 2},
};

TEST(CanvasCamera, ScalesAndCentresTheCanvas) {
    for (const ScalingCase& c : SCALING) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Camera2D camera = canvasCamera(c.width, c.height);
        EXPECT_FLOAT_EQ(camera.zoom, c.zoom);
        EXPECT_FLOAT_EQ(camera.offset.x, c.offsetX);
        EXPECT_FLOAT_EQ(camera.offset.y, c.offsetY);
        // Compared exactly: with target and rotation at zero the camera is a plain scale and
        // shift, which is all that toWindow applies.
        EXPECT_EQ(camera.target.x, 0);
        EXPECT_EQ(camera.target.y, 0);
        EXPECT_EQ(camera.rotation, 0);
    }
}

// Back from logical coordinates into window pixels.
Rectangle toWindow(Rectangle r, Camera2D camera) {
    return Rectangle{r.x * camera.zoom + camera.offset.x, r.y * camera.zoom + camera.offset.y, r.width * camera.zoom,
                     r.height * camera.zoom};
}

TEST(CoverDestination, CoversTheWholeWindowCentredWithTheAspectKept) {
    struct Case {
        float pictureWidth, pictureHeight, windowWidth, windowHeight;
        Rectangle expected;  // window pixels
    };
    // The larger of the two ratios sets the scale, so no band stays open. A 100x100 picture in a
    // 1280x720 window takes max(12.8, 7.2) = 12.8, becomes 1280x1280 and starts at (720 - 1280) /
    // 2 = -280.
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1080, 1280, 1000, {(1280 - 1920 * 1000.0f / 1080) / 2, 0, 1920 * 1000.0f / 1080, 1000}},  // sides cut
        {1920, 1080, 2560, 1080, {0, (1080 - 1440) / 2.0f, 2560, 1440}},  // top and bottom cut
        {100, 100, 1280, 720, {0, -280, 1280, 1280}},
    };
    for (const Case& c : cases) {
        Camera2D camera = canvasCamera(c.windowWidth, c.windowHeight);
        // The function answers in canvas coordinates, for drawing under the camera, so the result
        // is mapped back before it is compared with window pixels.
        Rectangle window = toWindow(coverDestination(c.pictureWidth, c.pictureHeight, c.windowWidth, c.windowHeight,
                                                     camera),
                                    camera);
        EXPECT_NEAR(window.x, c.expected.x, 0.01);
        EXPECT_NEAR(window.y, c.expected.y, 0.01);
        EXPECT_NEAR(window.width, c.expected.width, 0.01);
        EXPECT_NEAR(window.height, c.expected.height, 0.01);
    }
}

TEST(ScissorRect, MapsTheClipIntoWindowPixels) {
    // Zoom 1 with a band of 140 above: the clip's y of 30 becomes 170, its size stays.
    Camera2D letterbox = canvasCamera(1280, 1000);
    PixelRect r = scissorRect(Rectangle{410, 30, 460, 660}, letterbox);
    EXPECT_EQ(r.x, 410);
    EXPECT_EQ(r.y, 170);
    EXPECT_EQ(r.width, 460);
    EXPECT_EQ(r.height, 660);

    Camera2D large = canvasCamera(1920, 1080);
    r = scissorRect(Rectangle{140, 0, 1000, 58}, large);
    EXPECT_EQ(r.x, 210);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1500);
    EXPECT_EQ(r.height, 87);
}

TEST(ScissorRect, NeighbouringClipsShareTheirEdgePixel) {
    Camera2D camera = canvasCamera(1000, 1000);  // zoom 0.78125: edges fall between pixels
    // Both clips meet at 10.3 + 20.6 = 30.9, which is about 24.14 in window pixels. They have to
    // round this edge alike, or a column between them would belong to neither or to both.
    PixelRect left = scissorRect(Rectangle{10.3f, 5, 20.6f, 10}, camera);
    PixelRect right = scissorRect(Rectangle{30.9f, 5, 20.6f, 10}, camera);
    EXPECT_EQ(left.x + left.width, right.x);
}

// Every character is 10 units wide: easy widths to reason about.
float tenPerCharacter(const std::string& text) { return 10.0f * static_cast<float>(text.size()); }

struct WrapCase {
    const char* name;
    std::string text;
    float maxWidth;
    std::string expected;
};

// At 10 units a character, "ab cd" is exactly 50 wide and still fits, so the limit is inclusive. A
// break replaces one space: "ab  cd" is the words "ab", "" and "cd"; "ab " takes 30 of 40, "cd" no
// longer fits, and the space before the empty word stays at the line's end.
const WrapCase WRAPS[] = {
    {"empty text", "", 100, ""},
    {"fits on one line", "ab cd", 50, "ab cd"},
    {"one word per line", "a b c", 10, "a\nb\nc"},
    {"breaks before the word that does not fit", "ab cd ef", 50, "ab cd\nef"},
    {"a word wider than the line stands alone", "a verylongword b", 30, "a\nverylongword\nb"},
    {"a long first word is not split", "verylongword", 30, "verylongword"},
    {"repeated spaces are empty words", "a  b", 40, "a  b"},
    {"empty words also wrap", "ab  cd", 40, "ab \ncd"},
    {"line breaks in the text are ordinary characters", "ab\ncd ef", 50, "ab\ncd\nef"},
};

TEST(WrapWords, BreaksAtSpacesWhereTheLineWouldGetTooWide) {
    for (const WrapCase& c : WRAPS) {
        EXPECT_EQ(wrapWords(c.text, c.maxWidth, tenPerCharacter), c.expected) << c.name;
    }
}

}  // namespace

// The knob at 100 % covered the "1" of "100 %": in both overlay panels the
// knob's whole travel now ends before the percentage starts.
TEST(VolumeLayout, TheKnobNeverReachesThePercentage) {
    const Rectangle panels[] = {{300, 30, 680, 680}, {450, 30, 380, 680}};  // wide, narrow
    for (Rectangle panel : panels) {
        VolumeLayout layout = volumeLayout(panel, 100);
        SCOPED_TRACE("panel at x " + std::to_string(panel.x));
        EXPECT_EQ(layout.track.x, panel.x + 205) << "the track starts after its label";
        EXPECT_EQ(layout.track.y, 102);
        EXPECT_EQ(layout.percentX, panel.x + panel.width - 80);
        // At full volume the knob's centre sits on the track's end, so it reaches one radius
        // further. In the narrow panel the track starts at 655 and the percentage at 750, which
        // leaves 91 for track and radius after the gap of 4.
        float knobRight = layout.track.x + layout.track.width + SLIDER_KNOB_RADIUS;
        EXPECT_LE(knobRight + 4, layout.percentX) << "no room between the knob and the text";
        // Without a lower bound, a track shrunk to nothing would pass the check above.
        EXPECT_GE(layout.track.width, 0.2f * panel.width) << "the track is still a track";
    }
}
