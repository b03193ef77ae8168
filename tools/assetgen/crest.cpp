// The crest ("wappen.png"): a pointed shield with a golden rim, a blue chief
// with three small tiles, and a cyan T of four bevelled blocks on the dark
// field above a small orange lozenge. It is shown at 80 by 96 in the corner
// of every screen and shrunk to 52 by 64 for the window icon, so the shapes
// are few and bold. Drawn four times larger and averaged down.
//
// Index of this file:
//   [SECTION] Layout
//   [SECTION] Shapes
//   [SECTION] Painting
//   [SECTION] makeCrest

#include <algorithm>
#include <cmath>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/canvas.h"

namespace assetgen {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Layout (pixels of the large drawing, 4 x the final 250 by 300)
//-----------------------------------------------------------------------------

constexpr int kSuper = 4;
constexpr int kWidth = 250 * kSuper;
constexpr int kHeight = 300 * kSuper;
constexpr float kShieldLeft = 34, kShieldRight = kWidth - 34;
constexpr float kShieldTop = 30, kShieldBottom = kHeight - 40;
constexpr float kShoulder = 0.40f;     // where the straight sides start to curve in
constexpr float kRim = 46;             // golden rim width
constexpr float kChiefBottom = 0.27f;  // fraction of the shield height
constexpr float kCell = 156;           // side of one block of the T

const unsigned RIM_COLOURS[3] = {0xFFE7A8, 0xFFAA00, 0xA85A00};
const unsigned FIELD_COLOURS[2] = {0x222A40, 0x0D0F18};
const unsigned CHIEF_COLOURS[2] = {0x1E8FE8, 0x0A4C96};
constexpr unsigned kChiefTile = 0xFFD36E;
constexpr unsigned kBlockColour = 0x00E6F0;
constexpr unsigned kLozengeColour = 0xFFAA00;
constexpr unsigned kShadowColour = 0x000000;

// The T in cells (column, row) relative to its top-left cell.
const int T_CELLS[4][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};

//-----------------------------------------------------------------------------
// [SECTION] Shapes
//-----------------------------------------------------------------------------

bool insideShield(float x, float y) {
  if (y < kShieldTop || y > kShieldBottom) return false;
  float cx = (kShieldLeft + kShieldRight) * 0.5f, half = (kShieldRight - kShieldLeft) * 0.5f;
  float v = (y - kShieldTop) / (kShieldBottom - kShieldTop);
  // The top edge rises a little towards its corners.
  float u = std::fabs(x - cx) / half;
  if (y < kShieldTop + 26 * u * u) return false;
  float reach = 1.0f;
  if (v > kShoulder) reach = 1.0f - std::pow((v - kShoulder) / (1.0f - kShoulder), 1.9f);
  return u <= reach;
}

float chiefBottomY() { return kShieldTop + kChiefBottom * (kShieldBottom - kShieldTop); }

// Top-left corner of the T, centred in the field below the chief.
float tLeft() { return kWidth * 0.5f - 1.5f * kCell; }
float tTop() { return chiefBottomY() + 70; }

bool insideSquare(float x, float y, float left, float top, float side) {
  return x >= left && x < left + side && y >= top && y < top + side;
}

bool insideLozenge(float x, float y) {
  float cx = kWidth * 0.5f, cy = tTop() + 2 * kCell + 150, r = 78;
  return std::fabs(x - cx) + std::fabs(y - cy) * 0.8f <= r;
}

// Three small tiles across the chief.
bool insideChiefTile(float x, float y) {
  float side = 88, top = (kShieldTop + 26 + chiefBottomY()) * 0.5f - side * 0.5f + 8;
  for (int i = -1; i <= 1; ++i)
    if (insideSquare(x, y, kWidth * 0.5f + i * 190 - side * 0.5f, top, side)) return true;
  return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Painting
//-----------------------------------------------------------------------------

Rgb vertical(const unsigned* colours, int count, float t) {
  t = clamp01(t) * (count - 1);
  int i = std::min(static_cast<int>(t), count - 2);
  return mix(rgb(colours[i]), rgb(colours[i + 1]), t - i);
}

// Lit colour of a bevelled surface: towards the light it turns whiter.
Rgb lit(Rgb base, float shade, float whiten) {
  if (shade >= 1.0f) return mix(base, rgb(0xFFFFFF), clamp01((shade - 1.0f) * whiten));
  return scale(base, 0.4f + 0.6f * shade);
}

void paintBevelled(Canvas& canvas, const Mask& shape, float bevel,
                   const std::function<Rgb(int x, int y)>& base) {
  Mask shade = emboss(distanceInside(shape), bevel, 1.3f);
  paintMask(canvas, shape, 0, 0, [&](int x, int y) { return lit(base(x, y), shade.at(x, y), 0.8f); });
}

void paintShadow(Canvas& canvas, const Mask& shield) {
  Mask shadow(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) shadow.at(x, y) = shield.clamped(x, y - 14);
  blur(shadow, 22);
  Rgb c = rgb(kShadowColour);
  paintMask(canvas, shadow, 0, 0, [&](int, int) { return c; }, 0.7f);
}

void paintBlocks(Canvas& canvas) {
  const float gap = 10;  // dark seam between the blocks
  Mask seam = coverage(kWidth, kHeight, 1, [&](float x, float y) {
    for (const auto& cell : T_CELLS)
      if (insideSquare(x, y, tLeft() + cell[0] * kCell - gap, tTop() + cell[1] * kCell - gap, kCell + 2 * gap))
        return true;
    return false;
  });
  Rgb dark = rgb(0x05070C);
  paintMask(canvas, seam, 0, 0, [&](int, int) { return dark; }, 0.9f);
  for (const auto& cell : T_CELLS) {
    float left = tLeft() + cell[0] * kCell + gap * 0.5f, top = tTop() + cell[1] * kCell + gap * 0.5f;
    float side = kCell - gap;
    Mask block = coverage(kWidth, kHeight, 1, [&](float x, float y) { return insideSquare(x, y, left, top, side); });
    paintBevelled(canvas, block, 30, [&](int x, int y) {
      // A soft glow in the middle of each block, as on the game's pieces.
      float dx = (x - left) / side - 0.5f, dy = (y - top) / side - 0.5f;
      float r = std::sqrt(dx * dx + dy * dy) / 0.5f;
      return mix(mix(rgb(kBlockColour), rgb(0xFFFFFF), 0.25f), scale(rgb(kBlockColour), 0.8f), clamp01(r));
    });
  }
}

Canvas paintCrest() {
  Canvas canvas(kWidth, kHeight);
  Mask shield = coverage(kWidth, kHeight, 1, insideShield);
  paintShadow(canvas, shield);
  paintBevelled(canvas, shield, 26, [](int, int y) {
    return vertical(RIM_COLOURS, 3, (y - kShieldTop) / (kShieldBottom - kShieldTop));
  });

  Mask field = offsetMask(shield, -kRim);
  // The field lies lower than the rim: its lighting comes from a dark inner
  // edge rather than a bevel.
  Mask fieldDepth = distanceInside(field);
  paintMask(canvas, field, 0, 0, [&](int x, int y) {
    Rgb base = y < chiefBottomY()
                   ? vertical(CHIEF_COLOURS, 2, (y - kShieldTop) / (chiefBottomY() - kShieldTop))
                   : vertical(FIELD_COLOURS, 2, (y - chiefBottomY()) / (kShieldBottom - chiefBottomY()));
    float edge = smoothstep(0.0f, 40.0f, fieldDepth.at(x, y));
    return scale(base, 0.55f + 0.45f * edge);
  });
  // A thin golden line between chief and field.
  Mask line = coverage(kWidth, kHeight, 1, [&](float x, float y) {
    return std::fabs(y - chiefBottomY()) < 7 && field.at(static_cast<int>(x), static_cast<int>(y)) > 0.5f;
  });
  paintMask(canvas, line, 0, 0, [](int, int) { return rgb(0xFFC24A); });

  Mask chiefTiles = coverage(kWidth, kHeight, 1, insideChiefTile);
  paintBevelled(canvas, chiefTiles, 18, [](int, int) { return rgb(kChiefTile); });
  paintBlocks(canvas);
  Mask lozenge = coverage(kWidth, kHeight, 1, insideLozenge);
  paintBevelled(canvas, lozenge, 22, [](int, int) { return rgb(kLozengeColour); });
  return canvas;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] makeCrest
//-----------------------------------------------------------------------------

bool makeCrest(const std::string& picsDir, std::string& error) {
  return exportPng(downsample(paintCrest(), kSuper), picsDir + "/wappen.png", false, error);
}

}  // namespace assetgen
