// The sound effects' files read into memory as waves, before they become
// raylib sounds: reading needs no audio device, so what a folder with missing
// or damaged files gives can be seen without one.
#pragma once

#include <string>

#include "app/sound_effects.h"
#include "raylib.h"

struct EffectWaves {
    Wave waves[SOUND_EFFECT_COUNT] = {};
    bool read[SOUND_EFFECT_COUNT] = {};  // a wave to play; false: that effect stays silent
};

// Reads every effect's file from `assetDir` (with its trailing "/"). A file
// that is missing or does not decode leaves its effect silent and the others
// are read all the same.
void readEffectWaves(const std::string& assetDir, EffectWaves& effects);
void unloadEffectWaves(EffectWaves& effects);
