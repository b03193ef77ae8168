// The immediate-mode widget toolkit: every frame the screens call these with
// a rectangle in logical canvas units and act on what they return.
//
// Calling order per frame: beginFrame (after the 2D camera is set up), then
// setInputEnabled(false) while a modal overlay is open, then the widgets,
// then endFrame once. loadFont once at start-up, unloadFont once at shutdown.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "raylib.h"

namespace ui {

// hex(0xRRGGBB, alpha 0..1)
Color hex(unsigned rgb, float alpha);

void loadFont(const std::string& path);
void unloadFont();

// What the mouse and the keyboard did since the last frame, as the frame
// loop latched it: presses are counted, not found by comparing the states at
// two frames, so a click or key tap shorter than a frame is not lost.
struct Presses {
    int clicks = 0;           // presses of the left mouse button
    bool buttonHeld = false;  // the left button is down now
    int backspaces = 0;       // presses of Backspace
};

void beginFrame(Vector2 mouse, Presses presses = {});
void endFrame();
void setInputEnabled(bool enabled);
bool inputEnabled();
Vector2 mouse();
bool hovered(Rectangle r);
// The left button went down since the last frame over r (hovered) / anywhere.
bool clicked(Rectangle r);
bool mousePressed();

Vector2 measure(const std::string& text, float size);
void text(const std::string& text, float x, float y, float size, Color color);
void textCentered(const std::string& text, Rectangle r, float size, Color color);

void rect(Rectangle r, float radius, Color color);
void rectLines(Rectangle r, float radius, float thickness, Color color);
void panel(Rectangle r, float radius, Color fill, Color border, float borderWidth);

bool button(Rectangle r, const std::string& label, Color base, Color textColor, float fontSize,
            bool enabled = true, Color border = {0, 0, 0, 0});
void textField(Rectangle r, std::string& value, int id, int& focusedId, int maxLength, bool password,
               const std::string& placeholder);
float slider(Rectangle r, float value, float step, bool& dragging);

// ---------------------------------------------------------------------------
// Pure helpers behind the widgets (no window needed), exposed for the tests.
// ---------------------------------------------------------------------------

constexpr int kFontCodepointCount = 326;
// The code points rasterised into the font atlas, in atlas order.
const std::array<int, kFontCodepointCount>& fontCodepoints();

// Corner radius -> raylib roundness: min(1, 2*radius / shorter side), 0 when
// the shorter side is 0 or negative.
float roundness(float radius, float width, float height);

// UTF-8 helpers for the text field; they count and cut at lead bytes.
int codepointCount(std::string_view utf8);
void popCodepoint(std::string& utf8);
// Typed code points the field takes: printable ASCII and Latin-1/Extended-A.
bool acceptsCodepoint(int codepoint);
// Appends when accepted and fewer than maxLength code points are held.
bool appendCodepoint(std::string& utf8, int codepoint, int maxLength);
// What a field shows for its value: the value, or one bullet per code point.
std::string shownValue(std::string_view value, bool password);
// The blinking caret shows in the first half of every second.
bool caretVisible(double seconds);

// Slider value for a mouse x over track r, snapped to step (half away from zero).
float sliderValue(float mouseX, Rectangle r, float step);

// Number of lines of a text split at "\n" ("" is one line, "a\n" two).
int lineCount(std::string_view text);
// Top y of the first of lineCount centred lines of height 1.15*size in r.
float firstLineTop(Rectangle r, int lineCount, float size);

// Button colours: hover brightening or darkening, disabled fading.
Color buttonFill(Color base, bool hovered, bool enabled);
Color buttonLabelColor(Color textColor, bool enabled);

// raylib cursor id for this frame's wishes (the text cursor wins).
int cursorFor(bool wantsIBeam, bool wantsHandCursor);

}  // namespace ui
