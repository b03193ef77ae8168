// The title pictures of the main menu: the game's name as a two-line logo
// ("VELBRIN" in the cyan of the UI over "STAPIX" in its orange, both set to
// the same width, bevelled, outlined and glowing) and the sub-line under it.
// Letters come from the game's own font (Noto Sans Bold), rasterised on the
// CPU.
//
// Index of this file:
//   [SECTION] Tables
//   [SECTION] Lettering (fitted text, bevelled word)
//   [SECTION] makeTitle

#include <algorithm>
#include <cmath>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/canvas.h"

namespace assetgen {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

// Everything is drawn at twice the size and then halved, which keeps the
// bevels on slanted strokes smooth. Sizes below are in final pixels.
constexpr int kSuper = 2;
constexpr int kTitleTextWidth = 880;  // both lines of the name are this wide
constexpr int kLineGap = 32;
constexpr int kMargin = 40;           // room for outline and glow
constexpr int kOutline = 7;

// A vertical gradient of three stops with a coloured glow around the word.
struct WordStyle {
  unsigned top, middle, bottom;
  unsigned glow;
  float glowStrength;
};

const WordStyle UPPER_WORD = {0xE6FFFF, 0x00F0F0, 0x0090F0, 0x00C8FF, 0.55f};
const WordStyle LOWER_WORD = {0xFFF0B8, 0xFFAA00, 0xE86A00, 0xFF9000, 0.5f};
constexpr unsigned kOutlineColour = 0x080A12;

constexpr const char* kName[2] = {"VELBRIN", "STAPIX"};
constexpr const char* kSubLine = "DAS BLOCKSPIEL";
constexpr int kSubLineSize = 64;
constexpr float kSubLineSpacing = 10;
constexpr int kSubLineMargin = 10;  // only a thin outline around the sub-line
constexpr unsigned kSubLineColour = 0xCFEFFF;
// Small tiles either side of the sub-line, in the colours of two pieces.
constexpr unsigned kSubLineTiles[2] = {0xFFAA00, 0x00F0F0};

//-----------------------------------------------------------------------------
// [SECTION] Lettering
//-----------------------------------------------------------------------------

// Renders text so that its inked width is `width` pixels.
TextMaskResult fittedText(const std::string& fontPath, const char* text, int width, float spacingEm) {
  const int probeSize = 160;
  TextMaskResult probe = textMask(fontPath, text, probeSize, probeSize * spacingEm);
  if (!probe.ok) return probe;
  int size = static_cast<int>(std::lround(probeSize * static_cast<float>(width) / probe.mask.width));
  return textMask(fontPath, text, size, size * spacingEm);
}

Rgb gradient(const WordStyle& style, float t) {
  if (t < 0.5f) return mix(rgb(style.top), rgb(style.middle), smoothstep(0.0f, 0.5f, t));
  return mix(rgb(style.middle), rgb(style.bottom), (t - 0.5f) * 2.0f);
}

// Paints a word mask with glow, dark outline and a bevelled gradient face;
// (x, y) is where the word's inked top left lands.
void paintWord(Canvas& canvas, const Mask& word, int x, int y, const WordStyle& style) {
  const int border = kMargin * kSuper;
  Mask shape = pad(word, border);
  int ox = x - border, oy = y - border;

  Mask glow = offsetMask(shape, 5 * kSuper);
  blur(glow, 16 * kSuper);
  Rgb glowColour = rgb(style.glow);
  paintMask(canvas, glow, ox, oy, [&](int, int) { return glowColour; }, style.glowStrength);

  Mask outline = offsetMask(shape, kOutline * kSuper);
  Rgb outlineColour = rgb(kOutlineColour);
  paintMask(canvas, outline, ox, oy, [&](int, int) { return outlineColour; });

  Mask shade = emboss(distanceInside(shape), 6.0f * kSuper, 1.4f);
  paintMask(canvas, shape, ox, oy, [&](int px, int py) {
    float t = clamp01(static_cast<float>(py - border) / word.height);
    Rgb face = gradient(style, t);
    float s = shade.at(px, py);
    // Slopes towards the light turn white, those away darken.
    if (s >= 1.0f) return mix(face, rgb(0xFFFFFF), clamp01((s - 1.0f) * 0.9f));
    return scale(face, 0.45f + 0.55f * s);
  });
}

// A small bevelled tile (the sub-line's ornament), centre (cx, cy).
void paintTile(Canvas& canvas, float cx, float cy, float side, unsigned colour) {
  int size = static_cast<int>(side) + 8 * kSuper;
  float half = side * 0.5f;
  Mask tile = coverage(size, size, 4, [&](float px, float py) {
    return std::fabs(px - size * 0.5f) < half && std::fabs(py - size * 0.5f) < half;
  });
  Mask shade = emboss(distanceInside(tile), side * 0.18f, 1.2f);
  Mask outline = offsetMask(tile, 3 * kSuper);
  int ox = static_cast<int>(cx - size * 0.5f), oy = static_cast<int>(cy - size * 0.5f);
  Rgb dark = rgb(kOutlineColour), base = rgb(colour);
  paintMask(canvas, outline, ox, oy, [&](int, int) { return dark; });
  paintMask(canvas, tile, ox, oy, [&](int px, int py) {
    float s = shade.at(px, py);
    if (s >= 1.0f) return mix(base, rgb(0xFFFFFF), clamp01((s - 1.0f) * 0.9f));
    return scale(base, 0.45f + 0.55f * s);
  });
}

bool makeName(const std::string& path, const std::string& fontPath, std::string& error) {
  const int textWidth = kTitleTextWidth * kSuper, margin = kMargin * kSuper;
  TextMaskResult upper = fittedText(fontPath, kName[0], textWidth, 0.06f);
  TextMaskResult lower = fittedText(fontPath, kName[1], textWidth, 0.04f);
  if (!upper.ok || !lower.ok) {
    error = upper.ok ? lower.error : upper.error;
    return false;
  }
  int width = textWidth + 2 * margin;
  int height = upper.mask.height + kLineGap * kSuper + lower.mask.height + 2 * margin;
  height += (kSuper - height % kSuper) % kSuper;
  Canvas canvas(width, height);
  paintWord(canvas, upper.mask, (width - upper.mask.width) / 2, margin, UPPER_WORD);
  paintWord(canvas, lower.mask, (width - lower.mask.width) / 2,
            margin + upper.mask.height + kLineGap * kSuper, LOWER_WORD);
  return exportPng(downsample(canvas, kSuper), path, false, error);
}

bool makeSubLine(const std::string& path, const std::string& fontPath, std::string& error) {
  const int margin = kSubLineMargin * kSuper;
  TextMaskResult text = textMask(fontPath, kSubLine, kSubLineSize * kSuper, kSubLineSpacing * kSuper);
  if (!text.ok) {
    error = text.error;
    return false;
  }
  const float tile = text.mask.height * 0.62f;
  const int tileGap = 26 * kSuper;
  int width = text.mask.width + 2 * (static_cast<int>(tile) + tileGap) + 2 * margin;
  int height = text.mask.height + 2 * margin;
  width += (kSuper - width % kSuper) % kSuper;
  height += (kSuper - height % kSuper) % kSuper;
  Canvas canvas(width, height);
  int tx = (width - text.mask.width) / 2;
  Mask shape = pad(text.mask, margin);
  Mask outline = offsetMask(shape, 4 * kSuper);
  Rgb dark = rgb(kOutlineColour), light = rgb(kSubLineColour);
  paintMask(canvas, outline, tx - margin, 0, [&](int, int) { return dark; }, 0.85f);
  paintMask(canvas, shape, tx - margin, 0, [&](int, int py) {
    float t = clamp01(static_cast<float>(py - margin) / text.mask.height);
    return mix(rgb(0xFFFFFF), light, t);
  });
  float cy = margin + text.mask.height * 0.5f;
  paintTile(canvas, tx - tileGap - tile * 0.5f, cy, tile, kSubLineTiles[0]);
  paintTile(canvas, tx + text.mask.width + tileGap + tile * 0.5f, cy, tile, kSubLineTiles[1]);
  return exportPng(downsample(canvas, kSuper), path, false, error);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] makeTitle
//-----------------------------------------------------------------------------

bool makeTitle(const std::string& picsDir, const std::string& fontPath, std::string& error) {
  return makeName(picsDir + "/title.png", fontPath, error) &&
         makeSubLine(picsDir + "/titlebottom.png", fontPath, error);
}

}  // namespace assetgen
