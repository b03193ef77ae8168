// When the game's sound effects sound: the match core's events of a local
// match, what an online seat's board shows, and the buttons. Effects are
// gathered for a frame and started together at its end, each at most once,
// so that a piece sent to the wall in one frame clicks once and not ten times.
#pragma once

#include "app/match_stats.h"
#include "app/sound_effects.h"
#include "game/match.h"

struct EffectQueue {
    unsigned bits = 0;  // bit i: SoundEffect i
    void add(SoundEffect effect) { bits |= 1u << static_cast<int>(effect); }
    bool has(SoundEffect effect) const { return (bits >> static_cast<int>(effect)) & 1u; }
};
static_assert(SOUND_EFFECT_COUNT <= 32);

// The effect of one event into `queue` (many events have none). In versus a
// top-out ends the match with a winner: it sounds as a win.
void queueMatchEvent(EffectQueue& queue, const stapix::Event& event, bool versus);
// The own seat's board in an online match.
void queueBoardChange(EffectQueue& queue, const BoardChange& change);
// What is started at the end of the frame: a lock that cleared lines sounds
// as the clear alone.
unsigned effectsToStart(const EffectQueue& queue);
// What of that has a sound to play: an effect whose file did not load stays
// silent (nothing stands in for it), and at volume 0 nothing sounds.
unsigned effectsToPlay(const EffectQueue& queue, const bool (&loaded)[SOUND_EFFECT_COUNT], float volume);
