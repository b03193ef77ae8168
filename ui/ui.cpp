// The immediate-mode widget toolkit. No widget objects: each call draws one
// widget and reports this frame's interaction.
//
// Index of this file:
//   [SECTION] Module state
//   [SECTION] Pure helpers (colours, roundness, UTF-8, slider, layout, cursor)
//   [SECTION] Fitting text into a width
//   [SECTION] Font
//   [SECTION] Frame and input
//   [SECTION] Text
//   [SECTION] Shapes
//   [SECTION] Widgets (button, textField, slider)

#include "ui/palette.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

//-----------------------------------------------------------------------------
// [SECTION] Module state
//-----------------------------------------------------------------------------

namespace {

bool gInputEnabled = true;
bool gWantsHandCursor = false;
bool gButtonPressed = false;  // some button fired in this frame
bool gWantsIBeam = false;
Vector2 gMouse = {0, 0};
Presses gPresses;
Font gFont = {};
bool gFontLoaded = false;
// raylib's SetMouseCursor creates a new system cursor on every call, so the
// cursor is only set when this frame's wish differs from the one shown.
int gCursorShown = -1;
// The text field whose whole value is selected (Ctrl+A), and the frame in
// which it was last drawn focused: a selection lives only while its field
// stays focused from frame to frame, so it never comes back on a later visit.
constexpr int kNoField = -2147483647 - 1;
int gSelectedField = kNoField;
unsigned long gFrame = 0;
unsigned long gSelectionSeen = 0;

constexpr int kRoundSegments = 8;
constexpr float kFontAtlasSize = 72;
constexpr float kLineHeightFactor = 1.15f;

constexpr float kButtonRadius = 6;
constexpr float kButtonBorderWidth = 1.5f;
constexpr float kFieldRadius = 4;
constexpr float kFieldValueSize = 18;
constexpr float kFieldMinValueSize = 12;
constexpr float kFieldPadding = 8;  // the value keeps this far from the box's sides
constexpr float kFieldPlaceholderSize = 17;
constexpr float kSliderRadius = 3;
constexpr float kSliderTrackHeight = 6;
constexpr float kSliderKnobRadius = 9;

constexpr unsigned kFieldFill = palette::CARD_FILL;
constexpr unsigned kFieldBorder = palette::PANEL_BORDER;
constexpr unsigned kFieldBorderFocused = palette::ACCENT;
constexpr unsigned kFieldPlaceholder = 0x666C85;
constexpr unsigned kFieldSelection = palette::SECOND_PLAYER;  // behind a value selected with Ctrl+A
constexpr unsigned kSliderTrack = palette::QUIET_FILL;
constexpr unsigned kSliderFilled = palette::SECOND_PLAYER;

float spacingFor(float size) { return 0.02f * size; }

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Pure helpers
// hex, fontCodepoints, roundness, codepointCount, popCodepoint,
// acceptsCodepoint, appendCodepoint, typeCodepoint, eraseBack, shownValue, caretVisible, sliderValue,
// lineCount, firstLineTop, buttonFill, buttonLabelColor, cursorFor
//-----------------------------------------------------------------------------

Color hex(unsigned rgb, float alpha) {
    return Color{static_cast<unsigned char>((rgb >> 16) & 0xFF), static_cast<unsigned char>((rgb >> 8) & 0xFF),
                 static_cast<unsigned char>(rgb & 0xFF), static_cast<unsigned char>(std::lroundf(255 * alpha) & 0xFF)};
}

const std::array<int, kFontCodepointCount>& fontCodepoints() {
    // Printable ASCII, Latin-1 Supplement and Latin Extended-A (umlauts, ß),
    // then the typographic marks the German texts use.
    static const std::array<int, kFontCodepointCount> codepoints = [] {
        static constexpr int kRanges[][2] = {{0x20, 0x7E}, {0xA0, 0x17F}};
        static constexpr int kExtras[] = {0x2013, 0x2014, 0x2022, 0x2026, 0x201E, 0x201C, 0x20AC};
        std::array<int, kFontCodepointCount> list{};
        size_t n = 0;
        for (const auto& range : kRanges)
            for (int cp = range[0]; cp <= range[1]; ++cp) list[n++] = cp;
        for (int cp : kExtras) list[n++] = cp;
        return list;
    }();
    return codepoints;
}

float roundness(float radius, float width, float height) {
    float shorter = std::min(width, height);
    if (!(shorter > 0)) return 0;
    return std::min(1.0f, 2 * radius / shorter);
}

int codepointCount(std::string_view utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !isContinuationByte(c); }));
}

void popCodepoint(std::string& utf8) {
    size_t end = utf8.size();
    while (end > 0 && isContinuationByte(utf8[end - 1])) --end;
    // end is one past the last lead byte; cut before it (or empty the string)
    utf8.resize(end > 0 ? end - 1 : 0);
}

bool acceptsCodepoint(int codepoint) {
    return (codepoint >= 32 && codepoint <= 126) || (codepoint >= 160 && codepoint <= 383);
}

bool appendCodepoint(std::string& utf8, int codepoint, int maxLength) {
    if (!acceptsCodepoint(codepoint) || codepointCount(utf8) >= maxLength) return false;
    // Encoded here rather than with raylib's CodepointToUTF8, whose static
    // buffer would keep the last character typed into a password field.
    if (codepoint < 0x80) {
        utf8 += static_cast<char>(codepoint);
    } else {  // accepted code points end at U+017F: two bytes
        utf8 += static_cast<char>(0xC0 | (codepoint >> 6));
        utf8 += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
    return true;
}

bool typeCodepoint(std::string& value, bool& allSelected, int codepoint, int maxLength, CharFilter filter) {
    if (filter) codepoint = filter(codepoint);
    if (!acceptsCodepoint(codepoint)) return false;  // an ignored key keeps the selection
    if (allSelected) {
        value.clear();
        allSelected = false;
    }
    return appendCodepoint(value, codepoint, maxLength);
}

void eraseBack(std::string& value, bool& allSelected) {
    if (allSelected) {
        value.clear();
        allSelected = false;
        return;
    }
    popCodepoint(value);
}

std::string shownValue(std::string_view value, bool password) {
    if (!password) return std::string(value);
    static constexpr std::string_view kBullet = "\u2022";
    std::string shown;
    int count = codepointCount(value);
    shown.reserve(static_cast<size_t>(count) * kBullet.size());
    for (int i = 0; i < count; ++i) shown += kBullet;
    return shown;
}

bool caretVisible(double seconds) { return seconds - std::floor(seconds) < 0.5; }

float sliderValue(float mouseX, Rectangle r, float step) {
    // A track without width has no inside: the mouse is left or right of it.
    float t = r.width > 0 ? std::clamp((mouseX - r.x) / r.width, 0.0f, 1.0f) : (mouseX > r.x ? 1.0f : 0.0f);
    if (!(step > 0)) return t;  // no step: continuous
    return std::round(t / step) * step;
}

int lineCount(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

float firstLineTop(Rectangle r, int lineCount, float size) {
    float h = kLineHeightFactor * size;
    return r.y + (r.height - lineCount * h) / 2 + (h - size) / 2;
}

Color buttonFill(Color base, bool hovered, bool enabled) {
    Color fill = base;
    if (!enabled) {
        fill.a = static_cast<unsigned char>(base.a * 35 / 100);  // integer maths: exact truncation
        return fill;
    }
    if (!hovered) return fill;
    bool dark = base.r + base.g + base.b <= 200;
    fill = ColorBrightness(base, dark ? 0.15f : -0.12f);
    fill.a = base.a;
    return fill;
}

Color buttonLabelColor(Color textColor, bool enabled) {
    if (!enabled) textColor.a = static_cast<unsigned char>(textColor.a / 2);
    return textColor;
}

int cursorFor(bool wantsIBeam, bool wantsHandCursor) {
    if (wantsIBeam) return MOUSE_CURSOR_IBEAM;
    if (wantsHandCursor) return MOUSE_CURSOR_POINTING_HAND;
    return MOUSE_CURSOR_DEFAULT;
}

//-----------------------------------------------------------------------------
// [SECTION] Fitting text into a width
// fitLine, fitFieldText
//-----------------------------------------------------------------------------

namespace {

// Byte offsets of the code point starts of `text`, and its length at the end.
std::vector<std::size_t> codepointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!isContinuationByte(text[i])) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The size from `size` down to minSize, one unit at a time, at which the text
// first fits; minSize when it fits at none.
float shrunkSize(const std::string& text, float maxWidth, float size, float minSize, TextWidth widthOf) {
    while (size - 1 >= minSize && widthOf(text, size) > maxWidth) size -= 1;
    return size;
}

// The largest count in [0, most] for which fits(count) holds, fits being true
// up to some count and false beyond; 0 when it holds for none.
template <typename Fits>
std::size_t largestFitting(std::size_t most, Fits fits) {
    std::size_t low = 0, high = most;
    while (low < high) {
        std::size_t middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

}  // namespace

FittedText fitLine(std::string_view before, std::string_view name, std::string_view after, float maxWidth,
                   float size, float minSize, TextWidth widthOf) {
    FittedText fitted;
    fitted.text.reserve(before.size() + name.size() + after.size());
    fitted.text.append(before).append(name).append(after);
    fitted.size = shrunkSize(fitted.text, maxWidth, size, minSize, widthOf);
    if (widthOf(fitted.text, fitted.size) <= maxWidth) return fitted;

    std::vector<std::size_t> starts = codepointStarts(name);
    auto cut = [&](std::size_t keep) {
        std::string_view kept = name.substr(0, starts[keep]);
        while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
        std::string line;
        line.reserve(before.size() + kept.size() + kEllipsis.size() + after.size());
        line.append(before).append(kept).append(kEllipsis).append(after);
        return line;
    };
    std::size_t count = starts.size() - 1;
    std::size_t keep = largestFitting(count, [&](std::size_t k) { return widthOf(cut(k), fitted.size) <= maxWidth; });
    fitted.text = cut(keep);
    return fitted;
}

FittedText fitFieldText(std::string_view shown, std::string_view reserve, float maxWidth, float size, float minSize,
                        TextWidth widthOf) {
    std::string whole;
    whole.append(shown).append(reserve);
    FittedText fitted;
    fitted.size = shrunkSize(whole, maxWidth, size, minSize, widthOf);
    if (widthOf(whole, fitted.size) <= maxWidth) {
        fitted.text.assign(shown);
        return fitted;
    }
    std::vector<std::size_t> starts = codepointStarts(shown);
    auto tail = [&](std::size_t keep) {  // "…" and the last `keep` code points
        std::string line(kEllipsis);
        line.append(shown.substr(starts[starts.size() - 1 - keep]));
        return line;
    };
    std::size_t count = starts.size() - 1;
    std::size_t keep = largestFitting(count, [&](std::size_t k) {
        return widthOf(tail(k) + std::string(reserve), fitted.size) <= maxWidth;
    });
    fitted.text = tail(keep);
    return fitted;
}

//-----------------------------------------------------------------------------
// [SECTION] Font
// loadFont, unloadFont
//-----------------------------------------------------------------------------

void loadFont(const std::string& path) {
    const auto& codepoints = fontCodepoints();
    gFont = LoadFontEx(path.c_str(), static_cast<int>(kFontAtlasSize), codepoints.data(), kFontCodepointCount);
    gCursorShown = -1;  // a fresh window shows the default cursor
    if (gFont.texture.id == 0) {  // file missing or unreadable: the game runs with the built-in font
        gFontLoaded = false;
        gFont = GetFontDefault();
        return;
    }
    gFontLoaded = true;
    // One large atlas drawn at many sizes: mipmaps keep small text smooth.
    GenTextureMipmaps(&gFont.texture);
    SetTextureFilter(gFont.texture, TEXTURE_FILTER_TRILINEAR);
}

void unloadFont() {
    if (gFontLoaded) UnloadFont(gFont);
    gFontLoaded = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame and input
// beginFrame, endFrame, setInputEnabled, inputEnabled, mouse, hovered, clicked,
// mousePressed
//-----------------------------------------------------------------------------

void beginFrame(Vector2 mouse, Presses presses) {
    ++gFrame;
    gButtonPressed = false;
    gInputEnabled = true;
    gWantsHandCursor = false;
    gWantsIBeam = false;
    gMouse = mouse;
    gPresses = presses;
}

void endFrame() {
    int cursor = cursorFor(gWantsIBeam, gWantsHandCursor);
    if (cursor == gCursorShown) return;
    SetMouseCursor(cursor);
    gCursorShown = cursor;
}

void setInputEnabled(bool enabled) { gInputEnabled = enabled; }

bool inputEnabled() { return gInputEnabled; }

Vector2 mouse() { return gMouse; }

bool hovered(Rectangle r) { return gInputEnabled && CheckCollisionPointRec(gMouse, r); }

bool clicked(Rectangle r) { return hovered(r) && mousePressed(); }

bool mousePressed() { return gPresses.clicks > 0; }

//-----------------------------------------------------------------------------
// [SECTION] Text
// measure, textWidth, text, textCentered, textFit, textCenteredFit
//-----------------------------------------------------------------------------

Vector2 measure(const std::string& text, float size) {
    return MeasureTextEx(gFont, text.c_str(), size, spacingFor(size));
}

float textWidth(const std::string& text, float size) { return measure(text, size).x; }

void text(const std::string& text, float x, float y, float size, Color color) {
    DrawTextEx(gFont, text.c_str(), Vector2{std::round(x), std::round(y)}, size, spacingFor(size), color);
}

namespace {

void drawCenteredLine(const std::string& line, Rectangle r, float y, float size, Color color) {
    if (line.empty()) return;  // nothing to draw, but the line still takes its height
    float width = measure(line, size).x;
    DrawTextEx(gFont, line.c_str(), Vector2{std::round(r.x + (r.width - width) / 2), std::round(y)}, size,
               spacingFor(size), color);
}

}  // namespace

void textCentered(const std::string& text, Rectangle r, float size, Color color) {
    float y0 = firstLineTop(r, lineCount(text), size);
    float h = kLineHeightFactor * size;
    if (text.find('\n') == std::string::npos) {  // the common case: no copy
        drawCenteredLine(text, r, y0, size, color);
        return;
    }
    std::string line;  // reused for every line
    size_t start = 0;
    for (int k = 0;; ++k) {
        size_t end = text.find('\n', start);
        line.assign(text, start, end == std::string::npos ? std::string::npos : end - start);
        drawCenteredLine(line, r, y0 + k * h, size, color);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void textFit(const std::string& text, float x, float y, float maxWidth, float size, float minSize, Color color) {
    float fittedSize = shrunkSize(text, maxWidth, size, minSize, textWidth);
    float middle = (size - fittedSize) / 2;  // the smaller text keeps the line's middle
    if (textWidth(text, fittedSize) <= maxWidth) {  // the common case: no copy
        ui::text(text, x, y + middle, fittedSize, color);
        return;
    }
    ui::text(fitLine("", text, "", maxWidth, size, minSize, textWidth).text, x, y + middle, fittedSize, color);
}

void textCenteredFit(const std::string& text, Rectangle r, float size, float minSize, Color color) {
    float fittedSize = shrunkSize(text, r.width, size, minSize, textWidth);
    if (textWidth(text, fittedSize) <= r.width) {
        textCentered(text, r, fittedSize, color);
        return;
    }
    textCentered(fitLine("", text, "", r.width, size, minSize, textWidth).text, r, fittedSize, color);
}

//-----------------------------------------------------------------------------
// [SECTION] Shapes
// rect, rectLines, panel
//-----------------------------------------------------------------------------

void rect(Rectangle r, float radius, Color color) {
    if (radius <= 0) {
        DrawRectangleRec(r, color);
        return;
    }
    DrawRectangleRounded(r, roundness(radius, r.width, r.height), kRoundSegments, color);
}

void rectLines(Rectangle r, float radius, float thickness, Color color) {
    if (radius <= 0) {
        DrawRectangleLinesEx(r, thickness, color);
        return;
    }
    DrawRectangleRoundedLinesEx(r, roundness(radius, r.width, r.height), kRoundSegments, thickness, color);
}

void panel(Rectangle r, float radius, Color fill, Color border, float borderWidth) {
    rect(r, radius, fill);
    if (border.a != 0 && borderWidth > 0) rectLines(r, radius, borderWidth, border);  // alpha 0: no border
}

//-----------------------------------------------------------------------------
// [SECTION] Widgets
// button, textField, slider
//-----------------------------------------------------------------------------

bool button(Rectangle r, const std::string& label, Color base, Color textColor, float fontSize, bool enabled,
            Color border) {
    // A disabled button ignores the mouse: no hover, no hand cursor, no click.
    bool isHovered = enabled && gInputEnabled && CheckCollisionPointRec(gMouse, r);
    if (isHovered) gWantsHandCursor = true;

    float round = roundness(kButtonRadius, r.width, r.height);
    DrawRectangleRounded(r, round, kRoundSegments, buttonFill(base, isHovered, enabled));
    if (border.a != 0)  // the border keeps its colour when disabled
        DrawRectangleRoundedLinesEx(r, round, kRoundSegments, kButtonBorderWidth, border);
    textCentered(label, r, fontSize, buttonLabelColor(textColor, enabled));

    bool fired = isHovered && mousePressed();  // fires on the press
    gButtonPressed = gButtonPressed || fired;
    return fired;
}

bool buttonPressed() { return gButtonPressed; }

namespace {

// Typed characters go to the focused field only, whether or not the mouse
// is enabled. Each Backspace pressed since the last frame erases one code
// point (or the selection), a held key one per repeat. True when the value
// changed.
bool editFocusedField(std::string& value, int maxLength, CharFilter filter, bool& allSelected) {
    if (gPresses.selectAll) allSelected = !value.empty();
    bool edited = false;
    for (int ch = GetCharPressed(); ch != 0; ch = GetCharPressed())
        edited = typeCodepoint(value, allSelected, ch, maxLength, filter) || edited;
    int erase = gPresses.backspaces > 0 ? gPresses.backspaces : (IsKeyPressedRepeat(KEY_BACKSPACE) ? 1 : 0);
    for (; erase > 0 && !value.empty(); --erase) {
        eraseBack(value, allSelected);
        edited = true;
    }
    if (value.empty()) allSelected = false;
    return edited;
}

void drawFieldBox(Rectangle r, bool focused) {
    float round = roundness(kFieldRadius, r.width, r.height);
    DrawRectangleRounded(r, round, kRoundSegments, hex(kFieldFill, 1));
    if (focused)
        DrawRectangleRoundedLinesEx(r, round, kRoundSegments, 2, hex(kFieldBorderFocused, 1));
    else
        DrawRectangleRoundedLinesEx(r, round, kRoundSegments, 1, hex(kFieldBorder, 1));
}

// The dimmed placeholder; a focused field shows its caret just before it.
void drawPlaceholder(Rectangle r, const std::string& placeholder, bool focused) {
    textCentered(placeholder, r, kFieldPlaceholderSize, hex(kFieldPlaceholder, 1));
    if (!focused || !caretVisible(GetTime())) return;
    float left = r.x + (r.width - textWidth(placeholder, kFieldPlaceholderSize)) / 2;
    float caretWidth = textWidth("|", kFieldValueSize);
    text("|", left - caretWidth - 1, firstLineTop(r, 1, kFieldValueSize), kFieldValueSize, WHITE);
}

void drawValue(Rectangle r, const std::string& value, bool password, bool focused, bool allSelected) {
    // The caret's room is kept whenever the field is focused, so the size
    // does not jump while the caret blinks.
    FittedText fitted = fitFieldText(shownValue(value, password), focused ? "|" : "", r.width - 2 * kFieldPadding,
                                     kFieldValueSize, kFieldMinValueSize, textWidth);
    if (allSelected) {  // the highlight says what the next key replaces; no caret meanwhile
        Vector2 extent = measure(fitted.text, fitted.size);
        Rectangle mark = {r.x + (r.width - extent.x) / 2 - 2, r.y + (r.height - extent.y) / 2, extent.x + 4, extent.y};
        DrawRectangleRec(mark, hex(kFieldSelection, 0.45f));
    } else if (focused && caretVisible(GetTime())) {
        fitted.text += '|';  // part of the centred text: sits after the last glyph
    }
    textCentered(fitted.text, r, fitted.size, WHITE);
}

}  // namespace

bool textField(Rectangle r, std::string& value, int id, int& focusedId, int maxLength, bool password,
               const std::string& placeholder, CharFilter filter) {
    bool clicked = false;
    if (gInputEnabled && CheckCollisionPointRec(gMouse, r)) {
        gWantsIBeam = true;
        clicked = mousePressed();
        if (clicked) focusedId = id;  // focus is only ever given here, never taken
    }
    bool focused = focusedId == id;
    // A selection ends with a click into the field and with the focus; one
    // left from an earlier visit to the field is gone.
    bool allSelected = focused && !clicked && gSelectedField == id && gSelectionSeen + 1 >= gFrame;
    bool edited = focused && editFocusedField(value, maxLength, filter, allSelected);
    if (allSelected) {
        gSelectedField = id;
        gSelectionSeen = gFrame;
    } else if (gSelectedField == id) {
        gSelectedField = kNoField;
    }

    drawFieldBox(r, focused);
    if (value.empty() && !placeholder.empty())
        drawPlaceholder(r, placeholder, focused);
    else
        drawValue(r, value, password, focused, allSelected);
    return edited;
}

float slider(Rectangle r, float value, float step, bool& dragging) {
    Rectangle hitArea = {r.x - 8, r.y - 10, r.width + 16, r.height + 20};
    if (gInputEnabled && CheckCollisionPointRec(gMouse, hitArea)) {
        gWantsHandCursor = true;
        if (mousePressed()) dragging = true;
    }
    // A drag lasts as long as the button is held, wherever the mouse goes. A
    // click released before this frame still counts as held for this frame,
    // so that it moves the knob.
    if (!gPresses.buttonHeld && !mousePressed())
        dragging = false;
    else if (dragging)
        value = sliderValue(gMouse.x, r, step);

    float cy = r.y + r.height / 2;
    Rectangle track = {r.x, cy - kSliderTrackHeight / 2, r.width, kSliderTrackHeight};
    Rectangle filled = {r.x, track.y, r.width * value, kSliderTrackHeight};
    DrawRectangleRounded(track, roundness(kSliderRadius, track.width, track.height), kRoundSegments,
                         hex(kSliderTrack, 1));
    DrawRectangleRounded(filled, roundness(kSliderRadius, filled.width, filled.height), kRoundSegments,
                         hex(kSliderFilled, 1));
    DrawCircleV(Vector2{r.x + r.width * value, cy}, kSliderKnobRadius, WHITE);
    return value;
}

}  // namespace ui
