// PNG files for the harness, through raylib's image functions (no window
// needed). Kept apart from the Xlib code: both libraries define `Font`.

#include "raylib.h"
#include "tests/e2e/harness.h"

namespace e2e {

bool loadPng(const std::string& path, Picture& picture) {
    SetTraceLogLevel(LOG_WARNING);
    Image image = LoadImage(path.c_str());
    if (image.data == nullptr) return false;
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    picture.width = image.width;
    picture.height = image.height;
    const auto* bytes = static_cast<const unsigned char*>(image.data);
    picture.rgba.assign(bytes, bytes + static_cast<std::size_t>(image.width) * image.height * 4);
    UnloadImage(image);
    return true;
}

bool savePng(const Picture& picture, const std::string& path) {
    SetTraceLogLevel(LOG_WARNING);
    Image image = {};
    image.data = const_cast<unsigned char*>(picture.rgba.data());  // only read by ExportImage
    image.width = picture.width;
    image.height = picture.height;
    image.mipmaps = 1;
    image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return ExportImage(image, path.c_str());
}

}  // namespace e2e
