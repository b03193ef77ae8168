// The piece pictures: one per piece id, the piece's unrotated bounds in
// cells with only its filled cells drawn. The game cuts locked blocks out of
// these pictures cell by cell and turns each by the piece's rotation, so
// every cell is lit the same from all four sides (a rounded glass tile with
// a glow in its middle) and looks right whichever way it is turned.

#include <cmath>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/canvas.h"

namespace assetgen {

namespace {

constexpr int kCell = 64;  // pixels per cell side

struct PieceArt {
  const char* rows[2];  // '#' filled; rows from the top
  int width;            // bounds in cells
  int height;
  unsigned colour;
  float glow;  // how much the middle of the face lights up
};

// Index = piece id - 1 (ids 1..7 pieces, 8 garbage).
const PieceArt PIECES[8] = {
    {{"####", ""}, 4, 1, 0x1CD6E6, 0.3f},      // 1 I, cyan
    {{"#..", "###"}, 3, 2, 0x2F6DF6, 0.3f},    // 2 J, blue
    {{"..#", "###"}, 3, 2, 0xFF9B21, 0.3f},    // 3 L, orange
    {{"##", "##"}, 2, 2, 0xF2CE3A, 0.3f},      // 4 O, yellow
    {{".##", "##."}, 3, 2, 0x3CCB6A, 0.3f},    // 5 S, green
    {{".#.", "###"}, 3, 2, 0xA660EE, 0.3f},    // 6 T, purple
    {{"##.", ".##"}, 3, 2, 0xEE4B5C, 0.3f},    // 7 Z, red
    {{"#", ""}, 1, 1, 0x7C8190, 0.08f},        // 8 garbage, grey, dull
};

// Distance of point (x, y) inside the cell to the cell's rounded border.
float borderDistance(float x, float y) {
  const float radius = kCell * 0.12f;
  float half = kCell * 0.5f;
  float qx = std::fabs(x - half) - (half - radius);
  float qy = std::fabs(y - half) - (half - radius);
  float outside = std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f));
  float inside = std::fmin(std::fmax(qx, qy), 0.0f);
  return radius - (outside + inside);  // > 0 inside
}

// Colour of one cell pixel; px, py are the pixel centre inside the cell.
// From the border inwards: a dark seam, a bright rim, a slope that darkens
// towards the rim, and a face with a soft glow in its middle.
Rgb cellColour(const PieceArt& art, float px, float py) {
  Rgb base = rgb(art.colour);
  float e = borderDistance(px, py) * 64.0f / kCell;  // in 64-pixel cell units
  if (e < 2.0f) return mix(rgb(0x0A0C12), scale(base, 0.3f), 0.5f);
  if (e < 4.5f) return mix(mix(base, rgb(0xFFFFFF), 0.5f), base, smoothstep(2.0f, 4.5f, e) * 0.4f);
  if (e < 14.0f) return mix(scale(base, 0.6f), scale(base, 0.88f), smoothstep(4.5f, 14.0f, e));
  float cx = px / kCell - 0.5f, cy = py / kCell - 0.5f;
  float r = std::sqrt(cx * cx + cy * cy) / 0.4f;
  return mix(mix(base, rgb(0xFFFFFF), art.glow), base, smoothstep(0.0f, 1.0f, r));
}

Canvas pieceCanvas(const PieceArt& art) {
  Canvas canvas(art.width * kCell, art.height * kCell);
  for (int row = 0; row < art.height; ++row) {
    for (int col = 0; col < art.width; ++col) {
      if (art.rows[row][col] != '#') continue;
      for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
          blendOver(canvas, col * kCell + x, row * kCell + y,
                    cellColour(art, x + 0.5f, y + 0.5f), 1.0f);
    }
  }
  return canvas;
}

}  // namespace

bool makeBlocks(const std::string& picsDir, std::string& error) {
  for (int id = 1; id <= 8; ++id) {
    Canvas canvas = pieceCanvas(PIECES[id - 1]);
    if (!exportPng(canvas, picsDir + "/block" + std::to_string(id) + ".png", false, error)) return false;
  }
  return true;
}

}  // namespace assetgen
