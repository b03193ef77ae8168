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
    bool selectAll = false;   // Ctrl+A was pressed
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

// Text that must stay inside a width (names above all): drawn at `size`,
// shrunk one unit at a time down to minSize while too wide, and at minSize
// cut and ended with "…". textFit keeps the line's vertical middle where it
// is at `size`; textCenteredFit fits into the width of r.
void textFit(const std::string& text, float x, float y, float maxWidth, float size, float minSize, Color color);
void textCenteredFit(const std::string& text, Rectangle r, float size, float minSize, Color color);

// Typed characters a text field takes: the code point to add (a filter may
// map it, to upper case for example), or 0 to ignore it.
using CharFilter = int (*)(int codepoint);

// Whether any button fired in this frame (since beginFrame): the click sound.
bool buttonPressed();
bool button(Rectangle r, const std::string& label, Color base, Color textColor, float fontSize,
            bool enabled = true, Color border = {0, 0, 0, 0});
// An empty field shows its placeholder, dimmed, until the first character is
// typed. Ctrl+A selects the whole value: the next character typed or
// Backspace replaces it. The value is shrunk, then cut at its start with "…",
// to fit the box. True when the value changed in this frame.
bool textField(Rectangle r, std::string& value, int id, int& focusedId, int maxLength, bool password,
               const std::string& placeholder, CharFilter filter = nullptr);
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
// One typed code point into a field's value: mapped by `filter` when there
// is one, taken when acceptable and fewer than maxLength code points are
// held. A value selected as a whole is replaced by the first one taken.
bool typeCodepoint(std::string& value, bool& allSelected, int codepoint, int maxLength, CharFilter filter);
// Backspace: the last code point goes, or the whole value when it is selected.
void eraseBack(std::string& value, bool& allSelected);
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

// Width of a text at a size: the font's (textWidth), or a fake in the tests.
using TextWidth = float (*)(const std::string& text, float size);
float textWidth(const std::string& text, float size);

struct FittedText {
    std::string text;
    float size = 0;
};
// A line that holds a name, before + name + after, fitted into maxWidth:
// the size goes down one unit at a time from `size` to minSize; if the line
// is still too wide there, the name keeps as many code points as fit,
// followed by "…" (blanks before it dropped). Only the name is ever cut.
FittedText fitLine(std::string_view before, std::string_view name, std::string_view after, float maxWidth,
                   float size, float minSize, TextWidth widthOf);
// A text field's value fitted into maxWidth: shrunk like fitLine, then cut
// at its start ("…" + the end), so the end where typing goes stays in view.
// `reserve` is text drawn after it (the caret) that must fit as well.
FittedText fitFieldText(std::string_view shown, std::string_view reserve, float maxWidth, float size, float minSize,
                        TextWidth widthOf);

}  // namespace ui
