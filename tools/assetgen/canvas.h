// Pixel buffers for the picture generator: a float colour canvas with
// premultiplied alpha and a float coverage mask, with the few operations the
// pictures are built from (soft shapes, blur, distance fields, embossing,
// text from the game's font) and PNG export through raylib's Image.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace assetgen {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Colour from 0xRRGGBB with components 0..1.
Rgb rgb(unsigned hex);
Rgb mix(Rgb a, Rgb b, float t);
Rgb scale(Rgb c, float f);

float clamp01(float v);
float smoothstep(float edge0, float edge1, float v);

// Premultiplied RGBA, components 0..1.
struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;
};

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;

  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
  Pixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Pixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<float> values;

  Mask(int w, int h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0.0f) {}
  float& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
  float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
  // Value at clamped coordinates, for filters near the border.
  float clamped(int x, int y) const;
};

// Paints colour c with coverage alpha over pixel (x, y).
void blendOver(Canvas& canvas, int x, int y, Rgb c, float alpha);
// Paints a whole mask over the canvas at offset (ox, oy), colour per pixel.
void paintMask(Canvas& canvas, const Mask& mask, int ox, int oy,
               const std::function<Rgb(int x, int y)>& colourAt, float opacity = 1.0f);

// Coverage of an analytic shape, sampled ss x ss times per pixel.
Mask coverage(int w, int h, int ss, const std::function<bool(float x, float y)>& inside);
// Box average down by an integer factor (for supersampled drawing).
Canvas downsample(const Canvas& big, int factor);

// Three box passes approximate a Gaussian of about this radius.
void blur(Mask& mask, float radius);
void blur(Canvas& canvas, float radius);

// Euclidean distance to the mask's edge (its 0.5 level): distanceInside
// gives it for the pixels inside, distanceOutside for those outside; the
// other pixels get 0.
Mask distanceInside(const Mask& mask);
Mask distanceOutside(const Mask& mask);

// Brightness factor of a bevelled relief whose height rises over `bevel`
// pixels from the mask's edge; 1 on flat parts, above 1 facing the light
// (which comes from the upper left), below 1 facing away.
Mask emboss(const Mask& insideDistance, float bevel, float steepness);

// Mask grown or shrunk by r pixels (negative shrinks), from a distance field.
Mask offsetMask(const Mask& mask, float r);

// The mask inside an empty border of `border` pixels all round.
Mask pad(const Mask& mask, int border);

// Text rendered with the font file at a pixel size, cropped to its ink;
// on failure ok is false and error holds one German sentence.
struct TextMaskResult {
  bool ok = false;
  Mask mask{0, 0};
  std::string error;
};
TextMaskResult textMask(const std::string& fontPath, const std::string& text, int pixelSize,
                        float letterSpacing);

// Writes the canvas as an 8-bit RGBA (RGB when opaque) PNG, with a small
// ordered dither so that dark gradients show no bands.
bool exportPng(const Canvas& canvas, const std::string& path, bool opaque, std::string& error);

}  // namespace assetgen
