// The background picture: dark navy with soft light from the upper left,
// slow ribbons of light and a few drifting translucent tiles, calm enough to
// sit behind the game's frosted panels. Its blurred copy shows through them.
//
// Index of this file:
//   [SECTION] Scene tables
//   [SECTION] Layers (base, glows, ribbons, tiles, sparks, vignette)
//   [SECTION] makeBackground

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/canvas.h"

namespace assetgen {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Scene tables
//-----------------------------------------------------------------------------

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr float kBlurRadius = 28;  // of the frosted copy

struct Glow {
  float x, y;      // centre, fractions of the picture
  float radius;    // fraction of the width
  unsigned colour;
  float strength;
};

const Glow GLOWS[] = {
    {0.16f, 0.12f, 0.60f, 0x0078D0, 0.24f},
    {0.05f, 0.55f, 0.30f, 0x00AAFF, 0.10f},
    {0.92f, 0.86f, 0.42f, 0x00B8C8, 0.14f},
    {0.97f, 0.02f, 0.22f, 0xFFAA00, 0.035f},
    {0.50f, 1.05f, 0.50f, 0x3A2A7A, 0.12f},
};

// A ribbon is a sine wave across the picture, drawn as a soft band with a
// fine bright thread in it.
struct Ribbon {
  float baseY;      // fraction of the height at x = 0
  float slope;      // rise over the width, fraction of the height
  float amplitude;  // fraction of the height
  float waves;      // periods across the width
  float phase;
  float width;      // pixels, soft band
  unsigned colour;
  float strength;
};

const Ribbon RIBBONS[] = {
    {0.70f, -0.30f, 0.07f, 0.85f, 0.4f, 70, 0x00AAFF, 0.12f},
    {0.74f, -0.30f, 0.065f, 0.85f, 0.7f, 40, 0x00F0F0, 0.08f},
    {0.79f, -0.28f, 0.06f, 0.80f, 1.0f, 26, 0x2F6DF6, 0.08f},
    {0.30f, 0.22f, 0.05f, 0.6f, 2.4f, 90, 0x5060FF, 0.05f},
};

// Translucent tiles drifting at different depths: far ones are soft.
struct Tile {
  float x, y;   // centre, fractions of the picture
  float size;   // side in pixels
  float angle;  // degrees
  float softness;
  unsigned colour;
  float fill;
  float edge;
};

const Tile TILES[] = {
    {0.08f, 0.30f, 230, 18, 14, 0x00AAFF, 0.045f, 0.10f},
    {0.20f, 0.78f, 120, 12, 5, 0x00F0F0, 0.05f, 0.16f},
    {0.27f, 0.20f, 70, 24, 2, 0x00F0F0, 0.06f, 0.20f},
    {0.13f, 0.58f, 46, -8, 1.5f, 0xFFAA00, 0.06f, 0.22f},
    {0.36f, 0.90f, 300, 30, 26, 0x2F6DF6, 0.04f, 0.05f},
    {0.62f, 0.12f, 180, -14, 20, 0x00AAFF, 0.035f, 0.07f},
    {0.78f, 0.32f, 90, 16, 3, 0x00F0F0, 0.05f, 0.18f},
    {0.90f, 0.18f, 56, 40, 1.5f, 0xFFAA00, 0.05f, 0.20f},
    {0.86f, 0.60f, 260, 8, 22, 0x00AAFF, 0.04f, 0.07f},
    {0.70f, 0.82f, 64, -22, 2, 0x00F0F0, 0.05f, 0.18f},
    {0.95f, 0.94f, 140, 28, 8, 0x2F6DF6, 0.05f, 0.10f},
    {0.46f, 0.06f, 44, 12, 2, 0x00AAFF, 0.05f, 0.16f},
    {0.03f, 0.92f, 80, -30, 6, 0x00F0F0, 0.04f, 0.12f},
};

constexpr int kSparks = 70;  // small soft dots of light

//-----------------------------------------------------------------------------
// [SECTION] Layers
//-----------------------------------------------------------------------------

using Light = std::vector<Rgb>;  // additive light per pixel

void addAt(Light& light, int x, int y, Rgb c, float k) {
  Rgb& p = light[static_cast<size_t>(y) * kWidth + x];
  p.r += c.r * k;
  p.g += c.g * k;
  p.b += c.b * k;
}

void paintBase(Light& light) {
  Rgb top = rgb(0x121521), bottom = rgb(0x0B0D15);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float t = clamp01(0.75f * y / kHeight + 0.25f * x / kWidth);
      light[static_cast<size_t>(y) * kWidth + x] = mix(top, bottom, t);
    }
  }
}

void paintGlows(Light& light) {
  for (const Glow& g : GLOWS) {
    Rgb c = rgb(g.colour);
    float cx = g.x * kWidth, cy = g.y * kHeight, r = g.radius * kWidth;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        float dx = (x - cx) / r, dy = (y - cy) / r;
        float d2 = dx * dx + dy * dy;
        if (d2 > 4) continue;
        addAt(light, x, y, c, g.strength * std::exp(-2.5f * d2));
      }
    }
  }
}

void paintRibbons(Light& light) {
  const float twoPi = 2 * std::numbers::pi_v<float>;
  for (const Ribbon& rb : RIBBONS) {
    Rgb c = rgb(rb.colour);
    for (int x = 0; x < kWidth; ++x) {
      float u = static_cast<float>(x) / kWidth;
      float centre = kHeight * (rb.baseY + rb.slope * u + rb.amplitude * std::sin(twoPi * rb.waves * u + rb.phase));
      // Fade in from the left edge and out towards the right, so the ribbons
      // seem to pass through rather than being cut by the frame.
      float fade = smoothstep(0.0f, 0.25f, u) * (1.0f - 0.6f * smoothstep(0.6f, 1.0f, u));
      int y0 = std::max(0, static_cast<int>(centre - 3 * rb.width));
      int y1 = std::min(kHeight - 1, static_cast<int>(centre + 3 * rb.width));
      for (int y = y0; y <= y1; ++y) {
        float d = (y - centre) / rb.width;
        float band = std::exp(-d * d * 2.0f);
        float thread = std::exp(-(y - centre) * (y - centre) / 1.6f);
        addAt(light, x, y, c, fade * rb.strength * (band + 1.8f * thread));
      }
    }
  }
}

// Signed distance to a rounded square of half side h (negative inside).
float tileDistance(float px, float py, float h, float radius) {
  float qx = std::fabs(px) - (h - radius), qy = std::fabs(py) - (h - radius);
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

void paintTiles(Light& light) {
  for (const Tile& t : TILES) {
    Rgb c = rgb(t.colour);
    float cx = t.x * kWidth, cy = t.y * kHeight, h = t.size * 0.5f;
    float a = t.angle * std::numbers::pi_v<float> / 180.0f, ca = std::cos(a), sa = std::sin(a);
    float reach = h * 1.5f + 3 * t.softness;
    int x0 = std::max(0, static_cast<int>(cx - reach)), x1 = std::min(kWidth - 1, static_cast<int>(cx + reach));
    int y0 = std::max(0, static_cast<int>(cy - reach)), y1 = std::min(kHeight - 1, static_cast<int>(cy + reach));
    float soft = std::max(1.0f, t.softness);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        float px = dx * ca + dy * sa, py = -dx * sa + dy * ca;
        float d = tileDistance(px, py, h, h * 0.14f);
        float inside = 1.0f - smoothstep(-soft, soft, d);
        float edge = std::exp(-(d * d) / (soft * soft * 1.2f + 1.5f));
        // Light gathers a little towards the top left of each tile.
        float sheen = 1.0f + 0.6f * clamp01(-(px + py) / (2 * h));
        addAt(light, x, y, c, inside * t.fill * sheen + edge * t.edge);
      }
    }
  }
}

// Repeatable pseudo-random numbers, so every build makes the same picture.
struct Random {
  unsigned state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0f;
  }
};

void paintSparks(Light& light) {
  Random random{20240611u};
  const unsigned colours[] = {0x00F0F0, 0x00AAFF, 0xFFAA00, 0x9FD8FF};
  for (int i = 0; i < kSparks; ++i) {
    float cx = random.next() * kWidth, cy = random.next() * kHeight;
    float r = 1.5f + 5.0f * random.next() * random.next();
    float k = 0.05f + 0.18f * random.next();
    Rgb c = rgb(colours[static_cast<int>(random.next() * 4) % 4]);
    int reach = static_cast<int>(r * 4) + 1;
    for (int y = std::max(0, static_cast<int>(cy) - reach); y <= std::min(kHeight - 1, static_cast<int>(cy) + reach); ++y) {
      for (int x = std::max(0, static_cast<int>(cx) - reach); x <= std::min(kWidth - 1, static_cast<int>(cx) + reach); ++x) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
        addAt(light, x, y, c, k * std::exp(-d * d));
      }
    }
  }
}

Canvas finish(const Light& light) {
  Canvas canvas(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float dx = (x - kWidth * 0.5f) / (kWidth * 0.5f), dy = (y - kHeight * 0.5f) / (kHeight * 0.5f);
      float vignette = 1.0f - 0.35f * smoothstep(0.3f, 1.6f, dx * dx * 0.8f + dy * dy);
      Rgb c = light[static_cast<size_t>(y) * kWidth + x];
      // Soft shoulder instead of hard clipping where lights overlap.
      auto tone = [&](float v) { return 1.0f - std::exp(-v * vignette * 1.15f); };
      canvas.at(x, y) = {tone(c.r) / 1.15f, tone(c.g) / 1.15f, tone(c.b) / 1.15f, 1.0f};
    }
  }
  return canvas;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] makeBackground
//-----------------------------------------------------------------------------

bool makeBackground(const std::string& picsDir, std::string& error) {
  Light light(static_cast<size_t>(kWidth) * kHeight);
  paintBase(light);
  paintGlows(light);
  paintRibbons(light);
  paintTiles(light);
  paintSparks(light);
  Canvas canvas = finish(light);
  if (!exportPng(canvas, picsDir + "/bg.png", true, error)) return false;
  blur(canvas, kBlurRadius);
  return exportPng(canvas, picsDir + "/bg_blur.png", true, error);
}

}  // namespace assetgen
