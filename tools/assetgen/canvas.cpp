// Index of this file:
//   [SECTION] Colours
//   [SECTION] Painting (blendOver, paintMask, coverage, downsample)
//   [SECTION] Blur
//   [SECTION] Distance fields and relief (distanceInside/Outside, emboss, offsetMask, pad)
//   [SECTION] Text
//   [SECTION] Export

#include "tools/assetgen/canvas.h"

#include <raylib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace assetgen {

//-----------------------------------------------------------------------------
// [SECTION] Colours
//-----------------------------------------------------------------------------

Rgb rgb(unsigned hex) {
  return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f};
}

// t is not clamped, so values outside 0..1 extrapolate past a or b; callers that need a bounded
// colour clamp t first.
Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Clamps the position between the edges to 0..1, then bends it so the slope is zero at both ends.
// The edges must differ, since their difference is the divisor.
float smoothstep(float edge0, float edge1, float v) {
  float t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

// Positions outside the mask read the nearest border value. The mask must hold at least one pixel,
// or the clamp range would be reversed.
float Mask::clamped(int x, int y) const {
  return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

//-----------------------------------------------------------------------------
// [SECTION] Painting
//-----------------------------------------------------------------------------

void blendOver(Canvas& canvas, int x, int y, Rgb c, float alpha) {
  // Clipping here lets callers paint shapes that hang over the canvas edge without checking
  // offsets themselves.
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0) return;
  alpha = std::min(alpha, 1.0f);
  Pixel& p = canvas.at(x, y);
  float keep = 1.0f - alpha;
  // c is a plain colour and gets multiplied by alpha here, while the stored pixel already is.
  // White at alpha 0.5 over an empty pixel stores 0.5 in all four components; exportPng divides by
  // alpha to get white back.
  p.r = c.r * alpha + p.r * keep;
  p.g = c.g * alpha + p.g * keep;
  p.b = c.b * alpha + p.b * keep;
  p.a = alpha + p.a * keep;
}

// colourAt receives mask coordinates, not canvas coordinates, so a gradient stays attached to the
// shape wherever ox and oy put it. It is called just for pixels with coverage.
void paintMask(Canvas& canvas, const Mask& mask, int ox, int oy,
               const std::function<Rgb(int x, int y)>& colourAt, float opacity) {
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      float a = mask.at(x, y) * opacity;
      if (a <= 0) continue;
      blendOver(canvas, ox + x, oy + y, colourAt(x, y), a);
    }
  }
}

// Samples sit at the centres of an ss by ss grid: ss = 2 tests offsets 0.25 and 0.75 on each axis,
// giving steps of a quarter. With ss = 1 the pixel centre alone decides, so the mask holds just 0
// or 1 and smooth edges must come from a later downsample.
Mask coverage(int w, int h, int ss, const std::function<bool(float x, float y)>& inside) {
  Mask m(w, h);
  float step = 1.0f / ss;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx)
          if (inside(x + (sx + 0.5f) * step, y + (sy + 0.5f) * step)) ++hits;
      m.at(x, y) = static_cast<float>(hits) / (ss * ss);
    }
  }
  return m;
}

// Integer division drops columns and rows left over when the size is no multiple of factor.
// Averaging premultiplied values keeps transparent pixels from tinting the edges: they add nothing
// to the colour sum.
Canvas downsample(const Canvas& big, int factor) {
  Canvas small(big.width / factor, big.height / factor);
  float n = static_cast<float>(factor * factor);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      Pixel sum;
      for (int sy = 0; sy < factor; ++sy) {
        for (int sx = 0; sx < factor; ++sx) {
          const Pixel& p = big.at(x * factor + sx, y * factor + sy);
          sum.r += p.r;
          sum.g += p.g;
          sum.b += p.b;
          sum.a += p.a;
        }
      }
      small.at(x, y) = {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
    }
  }
  return small;
}

//-----------------------------------------------------------------------------
// [SECTION] Blur
//-----------------------------------------------------------------------------

namespace {

// One box pass of half-width r along a line of n values spaced by stride;
// edges repeat the border value so the picture does not darken at its rim.
void boxLine(float* data, int n, int stride, int r, std::vector<float>& tmp) {
  tmp.resize(n);
  // The line is written back in place, yet the window still needs original values behind the
  // current position, so it reads from this copy.
  for (int i = 0; i < n; ++i) tmp[i] = data[static_cast<size_t>(i) * stride];
  auto get = [&](int i) { return tmp[std::clamp(i, 0, n - 1)]; };
  // The running sum makes the cost per value independent of r. It is a double to keep rounding
  // errors from building up along a long line.
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += get(i);
  float inv = 1.0f / (2 * r + 1);
  for (int i = 0; i < n; ++i) {
    data[static_cast<size_t>(i) * stride] = static_cast<float>(sum) * inv;
    // Moves the window from i to i + 1: the value at i + r + 1 enters and the one at i - r leaves.
    sum += get(i + r + 1) - get(i - r);
  }
}

// Filters one channel in place; stride is the number of floats between neighbouring pixels, so the
// same code serves a mask (1) and a canvas (4). A radius of 3.5 gives r = 2, a box of width 5 and
// sigma^2 = 6. The half-width is at least 1, so even radius 0 softens the picture.
void blurPlane(float* data, int w, int h, int stride, float radius) {
  // Three box passes of width b give a Gaussian with sigma^2 = (b^2 - 1) / 4.
  int r = std::max(1, static_cast<int>(std::lround(radius * 0.58f)));
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) boxLine(data + static_cast<size_t>(y) * w * stride, w, stride, r, tmp);
    // Going down a column, neighbours lie a whole row apart, hence the stride of w * stride.
    for (int x = 0; x < w; ++x) boxLine(data + static_cast<size_t>(x) * stride, h, w * stride, r, tmp);
  }
}

}  // namespace

void blur(Mask& mask, float radius) { blurPlane(mask.values.data(), mask.width, mask.height, 1, radius); }

void blur(Canvas& canvas, float radius) {
  // Treats the pixels as one run of floats, which relies on Pixel being exactly four floats, and
  // on the canvas not being empty. Blurring premultiplied colour together with alpha avoids dark
  // or coloured fringes.
  float* base = &canvas.pixels[0].r;
  for (int c = 0; c < 4; ++c) blurPlane(base + c, canvas.width, canvas.height, 4, radius);
}

//-----------------------------------------------------------------------------
// [SECTION] Distance fields and relief
//-----------------------------------------------------------------------------

namespace {

// Stands for "no target here". It exceeds the squared distances that occur but stays finite,
// because infinities would turn the subtraction in distanceLine into NaN.
constexpr double kFar = 1e20;

// Squared distance transform of one line (Felzenszwalb and Huttenlocher):
// the lower envelope of parabolas rooted at every sample.
void distanceLine(const std::vector<double>& f, int n, std::vector<double>& d, std::vector<int>& v,
                  std::vector<double>& z) {
  d.resize(n);
  v.resize(n);
  z.resize(n + 1);
  // Position where the parabolas rooted at p and q are equally high; q is the lower one to its
  // right. With f = 0 at both 0 and 3 this gives 9 / 6 = 1.5, the midpoint.
  auto meet = [&](int q, int p) { return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p)); };
  // Invariant: parabola v[k] is the lowest between z[k] and z[k + 1], and k is the last one on the
  // envelope.
  int k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    // If the new parabola takes over before the last one even begins, that one is never lowest and
    // is removed. z[0] is minus infinity, so the loop stops before k falls below 0.
    while (s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  // The second sweep reads the envelope from left to right; q only grows, so k never has to step
  // back.
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    double dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

// Distance of every pixel where `target` is false to the nearest target pixel.
Mask distanceTo(const Mask& mask, bool targetInside) {
  int w = mask.width, h = mask.height;
  std::vector<double> grid(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < grid.size(); ++i)
    grid[i] = ((mask.values[i] >= 0.5f) == targetInside) ? 0.0f : kFar;
  std::vector<double> line, d, z;
  std::vector<int> v;
  line.resize(std::max(w, h));
  // Squared distances split by axis, so columns go first and their results feed the rows. For a
  // sole target 3 across and 4 down, the column pass leaves 16 in the target's column and the row
  // pass makes it 9 + 16 = 25, stored below as 5 - 0.5 = 4.5.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) line[y] = grid[static_cast<size_t>(y) * w + x];
    distanceLine(line, h, d, v, z);
    for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = grid[static_cast<size_t>(y) * w + x];
    distanceLine(line, w, d, v, z);
    for (int x = 0; x < w; ++x) grid[static_cast<size_t>(y) * w + x] = d[x];
  }
  Mask out(w, h);
  for (size_t i = 0; i < grid.size(); ++i) {
    if (grid[i] >= kFar * 0.5f) continue;  // no target pixel at all
    // Target pixels stay at 0 instead of becoming -0.5.
    if (grid[i] == 0) continue;
    // The edge lies about half way to the first pixel of the other side.
    out.values[i] = static_cast<float>(std::sqrt(grid[i])) - 0.5f;
  }
  return out;
}

}  // namespace

// Only pixels of the mask count as outside, not the area beyond its border. A shape touching the
// border gets no edge there unless it is padded first.
Mask distanceInside(const Mask& mask) { return distanceTo(mask, false); }

Mask distanceOutside(const Mask& mask) { return distanceTo(mask, true); }

Mask emboss(const Mask& insideDistance, float bevel, float steepness) {
  const Mask& d = insideDistance;
  Mask height(d.width, d.height);
  for (size_t i = 0; i < d.values.size(); ++i) {
    // bevel must be above 0. With bevel 26, a pixel 13 deep has t = 0.5 and height 26 * 0.75 =
    // 19.5; the surface flattens out at depth 26.
    float t = clamp01(d.values[i] / bevel);
    height.values[i] = bevel * (1.0f - (1.0f - t) * (1.0f - t));  // rounded shoulder
  }
  // The distance field steps along curved edges; a light blur hides the
  // steps that would otherwise show as streaks in the lighting.
  blur(height, 3.5f);
  // Light from the upper left, a little above the surface.
  const float lx = -0.45f, ly = -0.6f, lz = 0.66f;
  Mask shade(d.width, d.height);
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      // Central differences give the slope, and clamped reads keep the border pixels valid. The
      // surface normal is (-gx, -gy, 1) divided by its length.
      float gx = (height.clamped(x + 1, y) - height.clamped(x - 1, y)) * 0.5f * steepness;
      float gy = (height.clamped(x, y + 1) - height.clamped(x, y - 1)) * 0.5f * steepness;
      float len = std::sqrt(gx * gx + gy * gy + 1.0f);
      float lit = (-gx * lx - gy * ly + lz) / len;
      // Dividing by lz makes flat ground exactly 1. A slope rising to the right with gx = 1 gives
      // 1.11 / 1.41 / 0.66, about 1.19; the opposite slope gives about 0.23.
      shade.at(x, y) = std::max(0.0f, lit / lz);
    }
  }
  return shade;
}

// The result keeps the size of the input, so a shape that is to grow needs room around it, for
// example from pad. The new edge is a ramp one pixel wide: for r = 2, distance 1.5 gives 1, 2
// gives 0.5 and 2.5 gives 0.
Mask offsetMask(const Mask& mask, float r) {
  Mask out(mask.width, mask.height);
  if (r >= 0) {
    Mask d = distanceOutside(mask);
    for (size_t i = 0; i < out.values.size(); ++i)
      out.values[i] = mask.values[i] >= 0.5f ? 1.0f : clamp01(r + 0.5f - d.values[i]);
  } else {
    Mask d = distanceInside(mask);
    for (size_t i = 0; i < out.values.size(); ++i)
      out.values[i] = mask.values[i] < 0.5f ? 0.0f : clamp01(d.values[i] + r + 0.5f);
  }
  return out;
}

Mask pad(const Mask& mask, int border) {
  Mask out(mask.width + 2 * border, mask.height + 2 * border);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) out.at(x + border, y + border) = mask.at(x, y);
  return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Text
//-----------------------------------------------------------------------------

namespace {

// Smallest mask holding every pixel with coverage.
Mask trim(const Mask& m) {
  // The box starts inside out, so the first covered pixel sets all four sides, and x1 still at -1
  // means nothing was covered.
  int x0 = m.width, y0 = m.height, x1 = -1, y1 = -1;
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      if (m.at(x, y) <= 0) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return Mask(0, 0);
  Mask out(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.at(x, y) = m.at(x + x0, y + y0);
  return out;
}

}  // namespace

TextMaskResult textMask(const std::string& fontPath, const std::string& text, int pixelSize,
                        float letterSpacing) {
  TextMaskResult result;
  int fileSize = 0;
  unsigned char* file = LoadFileData(fontPath.c_str(), &fileSize);
  if (!file) {
    result.error = "Die Schrift " + fontPath + " fehlt (Debian-Paket fonts-noto-core).";
    return result;
  }
  int codepointCount = 0;
  int* codepoints = LoadCodepoints(text.c_str(), &codepointCount);
  int glyphCount = 0;
  // Only the CPU-side glyph bitmaps: no GPU texture, so no window is needed.
  GlyphInfo* glyphs =
      LoadFontData(file, fileSize, pixelSize, codepoints, codepointCount, FONT_DEFAULT, &glyphCount);
  UnloadFileData(file);
  // A glyph count that differs from the number of code points is a failure, so text is not drawn
  // with letters missing. The code points are released on this path as well as at the end.
  if (!glyphs || glyphCount != codepointCount) {
    if (glyphs) UnloadFontData(glyphs, glyphCount);
    UnloadCodepoints(codepoints);
    result.error = "Die Schrift " + fontPath + " lässt sich nicht lesen.";
    return result;
  }

  float width = 0;
  for (int i = 0; i < glyphCount; ++i) width += glyphs[i].advanceX + letterSpacing;
  int margin = pixelSize / 4;  // glyphs may reach a little left of their pen position
  // Deliberately roomy, since trim cuts the rest away: size 40 gives a margin of 10 and a height
  // of 60 + 20 = 80.
  Mask line(static_cast<int>(width) + 2 * margin, pixelSize * 3 / 2 + 2 * margin);
  float pen = static_cast<float>(margin);
  for (int i = 0; i < glyphCount; ++i) {
    const GlyphInfo& g = glyphs[i];
    const auto* bits = static_cast<const unsigned char*>(g.image.data);
    // Only the drawing position is rounded; pen keeps its fraction, so fractional letter spacing
    // does not drift over a long text.
    int gx = static_cast<int>(std::lround(pen)) + g.offsetX;
    int gy = margin + g.offsetY;
    // A glyph without a bitmap draws nothing but still advances the pen below.
    for (int y = 0; bits && y < g.image.height; ++y) {
      for (int x = 0; x < g.image.width; ++x) {
        int px = gx + x, py = gy + y;
        if (px < 0 || py < 0 || px >= line.width || py >= line.height) continue;
        float c = bits[y * g.image.width + x] / 255.0f;
        line.at(px, py) = std::max(line.at(px, py), c);  // overlapping glyphs must not add up
      }
    }
    pen += g.advanceX + letterSpacing;
  }
  UnloadFontData(glyphs, glyphCount);
  UnloadCodepoints(codepoints);
  result.mask = trim(line);
  // trim returns width 0 when no pixel was covered, so text without visible ink is reported as an
  // error.
  result.ok = result.mask.width > 0;
  if (!result.ok) result.error = "Die Schrift " + fontPath + " hat keine Zeichen für \"" + text + "\".";
  return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Export
//-----------------------------------------------------------------------------

namespace {

// 8x8 Bayer matrix, values 0..63.
const unsigned char BAYER8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// dither is the share of a step added before rounding down. A level of 10.25 becomes 11 for the 16
// of 64 matrix cells at 48 or above and 10 elsewhere, so an area averages 10.25. Exact 0 and 1
// stay 0 and 255, and a dither of 0.5 is ordinary rounding.
unsigned char quantize(float v, float dither) {
  return static_cast<unsigned char>(std::clamp(std::floor(v * 255.0f + dither), 0.0f, 255.0f));
}

}  // namespace

bool exportPng(const Canvas& canvas, const std::string& path, bool opaque, std::string& error) {
  Image image = GenImageColor(canvas.width, canvas.height, BLANK);
  auto* out = static_cast<Color*>(image.data);
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const Pixel& p = canvas.at(x, y);
      float dither = (BAYER8[y & 7][x & 7] + 0.5f) / 64.0f;
      // An opaque export ignores the stored alpha and takes the premultiplied colour as it is,
      // which amounts to the picture over black.
      float a = opaque ? 1.0f : clamp01(p.a);
      float inv = a > 0 ? 1.0f / a : 0.0f;  // back from premultiplied alpha
      Color& c = out[static_cast<size_t>(y) * canvas.width + x];
      c.r = quantize(p.r * inv, dither);
      c.g = quantize(p.g * inv, dither);
      c.b = quantize(p.b * inv, dither);
      // Alpha is rounded without the pattern, so soft edges carry no dither texture.
      c.a = quantize(a, 0.5f);
    }
  }
  // The alpha channel may go only after the loop, because out addresses the image as four bytes
  // per pixel.
  if (opaque) ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
  bool ok = ExportImage(image, path.c_str());
  UnloadImage(image);
  if (!ok) error = "Das Bild " + path + " lässt sich nicht schreiben.";
  return ok;
}

}  // namespace assetgen
