// The program icons of an installed game: the crest ("wappen.png") shrunk to
// each pixel size of the desktop's icon theme and centred on a transparent
// square, written as hicolor/<N>x<N>/apps/velbrin-stapix.png.

#include <raylib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/assetgen/assetgen.h"

namespace assetgen {

namespace {

constexpr const char* kIconName = "velbrin-stapix.png";

bool writeIcon(const Image& crest, int size, const std::string& iconDir, std::string& error) {
  const std::string folder = iconDir + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "Der Ordner " + folder + " lässt sich nicht anlegen.";
    return false;
  }
  // The crest is taller than wide: it fills the height and keeps its shape.
  const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(size) * crest.width / crest.height)));
  Image icon = ImageCopy(crest);
  ImageResize(&icon, width, size);
  ImageResizeCanvas(&icon, size, size, (size - width) / 2, 0, BLANK);
  const std::string path = folder + "/" + kIconName;
  const bool ok = ExportImage(icon, path.c_str());
  UnloadImage(icon);
  if (!ok) error = "Das Bild " + path + " lässt sich nicht schreiben.";
  return ok;
}

}  // namespace

bool makeIcons(const std::string& crestPng, const std::vector<int>& sizes, const std::string& iconDir,
               std::string& error) {
  Image crest = LoadImage(crestPng.c_str());
  if (crest.data == nullptr) {
    error = "Das Wappen " + crestPng + " lässt sich nicht lesen.";
    return false;
  }
  ImageFormat(&crest, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  bool ok = true;
  for (int size : sizes) {
    if (!writeIcon(crest, size, iconDir, error)) {
      ok = false;
      break;
    }
  }
  UnloadImage(crest);
  return ok;
}

}  // namespace assetgen
