// The sound effects as raylib sounds: loaded once at start-up from the asset
// folder, started at the end of each frame from what the frame gathered.
// Different effects sound at once; one effect started again restarts.

#include "app/app.h"
#include "ui/ui.h"

void App::loadSoundEffects() {
    if (!audioOpen) return;  // without a device nothing sounds
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        std::string path = assetDir + SOUND_EFFECT_FILES[i];
        if (!FileExists(path.c_str())) continue;  // that effect stays silent
        effectSounds[i] = LoadSound(path.c_str());
        effectLoaded[i] = IsSoundValid(effectSounds[i]);
        if (!effectLoaded[i]) effectSounds[i] = Sound{};
    }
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
    unsigned bits = effectsToStart(effectQueue);
    effectQueue = EffectQueue{};
    if (bits == 0 || settings.effects <= 0) return;
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        if (!((bits >> i) & 1u) || !effectLoaded[i]) continue;
        SetSoundVolume(effectSounds[i], settings.effects);
        PlaySound(effectSounds[i]);
    }
}
