// The game's pictures, music and sound effects, made from code at build
// time. Each maker writes its files and returns false with one German
// sentence on failure.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

// "block1.png" .. "block8.png" in picsDir: one picture per piece id.
bool makeBlocks(const std::string& picsDir, std::string& error);
// "bg.png" and its blurred copy "bg_blur.png".
bool makeBackground(const std::string& picsDir, std::string& error);
// "title.png" (the game's name) and "titlebottom.png" (its sub-line).
bool makeTitle(const std::string& picsDir, const std::string& fontPath, std::string& error);
// "wappen.png": the crest, also the window icon.
bool makeCrest(const std::string& picsDir, std::string& error);
// The program icons from the crest picture: iconDir/hicolor/<N>x<N>/apps/velbrin-stapix.png
// for each size N.
bool makeIcons(const std::string& crestPng, const std::vector<int>& sizes, const std::string& iconDir,
               std::string& error);
// The background music loop as 16-bit stereo WAV.
bool makeMusic(const std::string& wavPath, std::string& error);
// The sound effects as short 16-bit mono WAV files in assetDir/audio, one
// per entry of the game's effect table (app/sound_effects.h).
bool makeSounds(const std::string& assetDir, std::string& error);

}  // namespace assetgen
