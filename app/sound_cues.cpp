// When the sound effects sound (see sound_cues.h).

#include "app/sound_cues.h"

// Only sets bits, so the events of one frame may come in any order and repeats merge. A Lock and a
// clear can both end up queued here; effectsToStart settles that.
void queueMatchEvent(EffectQueue& queue, const stapix::Event& event, bool versus) {
    using stapix::Event;
    switch (event.kind) {
        case Event::Countdown: queue.add(event.value > 0 ? SoundEffect::Tick : SoundEffect::Go); break;
        case Event::Moved: queue.add(SoundEffect::Move); break;
        case Event::Rotated: queue.add(SoundEffect::Rotate); break;
        case Event::HardDropped: queue.add(SoundEffect::HardDrop); break;
        case Event::Held: queue.add(SoundEffect::Hold); break;
        case Event::Locked: queue.add(SoundEffect::Lock); break;
        case Event::LinesCleared: queue.add(clearEffect(event.value)); break;
        case Event::GarbageReceived: queue.add(SoundEffect::Garbage); break;
        case Event::LevelWon: queue.add(SoundEffect::LevelWon); break;
        case Event::ToppedOut: queue.add(versus ? SoundEffect::LevelWon : SoundEffect::GameOver); break;
        default: break;  // the start, soft drops, gravity, points and garbage sent have no sound
    }
}

// Lines win over the lock here already, so a clearing piece queues no Lock at all.
void queueBoardChange(EffectQueue& queue, const BoardChange& change) {
    if (change.lines > 0) queue.add(clearEffect(change.lines));
    else if (change.locked) queue.add(SoundEffect::Lock);
    // Tested on its own, not as another else: garbage can arrive with the same change as a lock or
    // a clear and sounds along with it.
    if (change.garbageRows > 0) queue.add(SoundEffect::Garbage);
}

unsigned effectsToStart(const EffectQueue& queue) {
    unsigned bits = queue.bits;
    bool cleared = queue.has(SoundEffect::Clear1) || queue.has(SoundEffect::Clear2) ||
                   queue.has(SoundEffect::Clear3) || queue.has(SoundEffect::Clear4);
    // Lock is bit 4 and Clear1 bit 5, so a queue of 110000 in binary becomes 100000.
    if (cleared) bits &= ~(1u << static_cast<int>(SoundEffect::Lock));
    return bits;
}

unsigned effectsToPlay(const EffectQueue& queue, const bool (&loaded)[SOUND_EFFECT_COUNT], float volume) {
    // Written as a negation so that a NaN volume is silent too, like zero and negative ones.
    if (!(volume > 0)) return 0;
    // The lock is dropped before the loaded files are looked at, so a clear whose file is missing
    // stays silent and does not bring the lock click back.
    unsigned bits = effectsToStart(queue);
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i)
        if (!loaded[i]) bits &= ~(1u << i);
    return bits;
}
