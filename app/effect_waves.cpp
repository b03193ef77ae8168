// The sound effects' files as waves (see effect_waves.h).

#include "app/effect_waves.h"

void readEffectWaves(const std::string& assetDir, EffectWaves& effects) {
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        std::string path = assetDir + SOUND_EFFECT_FILES[i];
        if (!FileExists(path.c_str())) continue;  // that effect stays silent
        Wave wave = LoadWave(path.c_str());
        if (!IsWaveValid(wave)) {
            UnloadWave(wave);  // whatever a damaged file left
            continue;
        }
        effects.waves[i] = wave;
        effects.read[i] = true;
    }
}

void unloadEffectWaves(EffectWaves& effects) {
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        if (effects.read[i]) UnloadWave(effects.waves[i]);
        effects.waves[i] = Wave{};
        effects.read[i] = false;
    }
}
