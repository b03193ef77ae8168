// make_assets: writes the game's pictures into ASSET_DIR/pics, copies the
// UI font into ASSET_DIR/fonts, writes the sound effects into ASSET_DIR/audio
// and the music as a WAV file (the build encodes it to MP3), all from code; with --icons, the program icons of an
// installed game from the crest picture, one per size in pixels.
//
//   make_assets ASSET_DIR FONT_FILE MUSIC_WAV
//   make_assets --icons CREST_PNG ICON_DIR SIZE...
//
// Opens no window: only raylib's CPU-side image and font functions are used.

#include <raylib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/assetgen/assetgen.h"

namespace {

// The file name the game loads its UI font from, whatever the source is called.
constexpr const char* kFontName = "NotoSans-Bold.ttf";

struct Job {
  const char* what;
  std::function<bool(std::string& error)> make;
};

bool run(const Job& job) {
  std::string error;
  if (job.make(error)) return true;
  std::fprintf(stderr, "make_assets: %s: %s\n", job.what, error.c_str());
  return false;
}

int iconsCommand(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 4; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "make_assets: %s ist keine Symbolgröße (1 bis 1024 Pixel).\n", argv[i]);
      return 2;
    }
    sizes.push_back(size);
  }
  return run({"Symbole", [&](std::string& e) { return assetgen::makeIcons(argv[2], sizes, argv[3], e); }}) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  SetTraceLogLevel(LOG_WARNING);
  if (argc >= 5 && std::string(argv[1]) == "--icons") return iconsCommand(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr,
                 "Aufruf: make_assets ASSET_ORDNER SCHRIFTDATEI MUSIK_WAV\n"
                 "        make_assets --icons WAPPEN_PNG SYMBOLORDNER GRÖSSE...\n");
    return 2;
  }
  const std::string assetDir = argv[1];
  const std::string fontPath = argv[2];
  const std::string wavPath = argv[3];

  std::error_code ec;
  if (!std::filesystem::is_regular_file(fontPath, ec)) {
    std::fprintf(stderr,
                 "make_assets: Die Schrift %s fehlt; bitte das Debian-Paket fonts-noto-core "
                 "installieren (tools/deps.sh).\n",
                 fontPath.c_str());
    return 1;
  }
  const std::string picsDir = assetDir + "/pics";
  const std::string fontsDir = assetDir + "/fonts";
  for (const std::string& dir : {picsDir, fontsDir}) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "make_assets: Der Ordner %s lässt sich nicht anlegen.\n", dir.c_str());
      return 1;
    }
  }
  const std::string fontCopy = fontsDir + "/" + kFontName;
  std::filesystem::copy_file(fontPath, fontCopy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "make_assets: Die Schrift lässt sich nicht nach %s kopieren.\n", fontCopy.c_str());
    return 1;
  }

  const Job music{"Musik", [&](std::string& e) { return assetgen::makeMusic(wavPath, e); }};
  const Job pictures[] = {
      {"Steine", [&](std::string& e) { return assetgen::makeBlocks(picsDir, e); }},
      {"Hintergrund", [&](std::string& e) { return assetgen::makeBackground(picsDir, e); }},
      {"Titel", [&](std::string& e) { return assetgen::makeTitle(picsDir, fontPath, e); }},
      {"Wappen", [&](std::string& e) { return assetgen::makeCrest(picsDir, e); }},
      {"Klänge", [&](std::string& e) { return assetgen::makeSounds(assetDir, e); }},
  };
  // The music takes about as long as all pictures together: one thread each
  // (the sound effects take a few hundredths of a second).
  bool musicOk = false;
  std::thread musicThread([&] { musicOk = run(music); });
  bool ok = true;
  for (const Job& job : pictures) ok = run(job) && ok;
  musicThread.join();
  return ok && musicOk ? 0 : 1;
}
