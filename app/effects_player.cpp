// The sound effects as raylib sounds: loaded once at start-up from the asset
// folder, started at the end of each frame from what the frame gathered.
// Different effects sound at once; one effect started again restarts.

#include "app/app.h"
#include "app/effect_waves.h"
#include "ui/ui.h"

void App::loadSoundEffects() {
    if (!audioOpen) return;  // without a device nothing sounds
    EffectWaves effects;
    readEffectWaves(assetDir, effects);  // a missing or damaged file: that effect stays silent
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        if (!effects.read[i]) continue;
        effectSounds[i] = LoadSoundFromWave(effects.waves[i]);
        effectLoaded[i] = IsSoundValid(effectSounds[i]);
        if (!effectLoaded[i]) effectSounds[i] = Sound{};
    }
    unloadEffectWaves(effects);  // the sounds hold their own copies
}

void App::unloadSoundEffects() {
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        if (effectLoaded[i]) UnloadSound(effectSounds[i]);
        effectLoaded[i] = false;
        effectSounds[i] = Sound{};
    }
}

void App::startQueuedEffects() {
    if (ui::buttonPressed()) effectQueue.add(SoundEffect::Click);
    unsigned bits = effectsToPlay(effectQueue, effectLoaded, settings.effects);
    effectQueue = EffectQueue{};
    if (bits == 0) return;
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        if (!((bits >> i) & 1u)) continue;
        SetSoundVolume(effectSounds[i], settings.effects);
        PlaySound(effectSounds[i]);
    }
}
