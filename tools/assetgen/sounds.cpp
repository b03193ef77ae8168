// The sound effects: short mono WAV files, one per entry of the game's effect
// table (app/sound_effects.h), synthesised here from sines, a soft bell,
// glides and filtered noise. They are tuned to the music's key (D major) and
// kept soft and short, because moves and rotations sound many times a second.
//
// Index of this file:
//   [SECTION] Synthesis (clips, envelopes, voices, noise)
//   [SECTION] The effects, one recipe each
//   [SECTION] Output

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <system_error>
#include <vector>

#include "app/sound_effects.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/wav.h"

namespace assetgen {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Synthesis
//-----------------------------------------------------------------------------

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

struct Clip {
  std::vector<float> samples;
  explicit Clip(double seconds) : samples(static_cast<size_t>(seconds * kRate), 0.0f) {}
};

double frequency(double midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Rises over `attack` seconds, then falls by e every `decay` seconds.
double pluck(double t, double attack, double decay) {
  return std::min(1.0, t / attack) * std::exp(-t / decay);
}

// Adds voice(t) for t from 0 to `seconds`, starting `start` seconds into the clip.
template <typename Voice>
void add(Clip& clip, double start, double seconds, float level, Voice voice) {
  auto first = static_cast<size_t>(start * kRate);
  auto count = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < count && first + i < clip.samples.size(); ++i) {
    clip.samples[first + i] += level * static_cast<float>(voice(static_cast<double>(i) / kRate));
  }
}

// A sine whose frequency glides exponentially from f0 to f1 over `glide` seconds.
struct Glide {
  double f0, f1, glide;
  double phase = 0;
  double operator()(double t) {
    double k = std::min(1.0, t / glide);
    phase += f0 * std::pow(f1 / f0, k) / kRate;
    return std::sin(kTwoPi * phase);
  }
};

// A soft bell: a sine whose brightness (phase modulation by its octave) fades fast.
double bell(double f, double t, double brightness) {
  double mod = brightness * std::exp(-t / 0.05) * std::sin(kTwoPi * 2 * f * t);
  return std::sin(kTwoPi * f * t + mod);
}

// Repeatable white noise through a one-pole low-pass.
struct Noise {
  std::uint32_t state = 0x2545F491u;
  double low = 0;
  double cutoff;  // Hz
  explicit Noise(double cutoffHz) : cutoff(cutoffHz) {}
  double operator()() {
    state = state * 1664525u + 1013904223u;
    double white = static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    low += (white - low) * (1.0 - std::exp(-kTwoPi * cutoff / kRate));
    return low;
  }
};

// A tone with a few harmonics that fade with order: warmer than a sine.
double warm(double phase, int harmonics) {
  double v = 0;
  for (int k = 1; k <= harmonics; ++k) v += std::sin(kTwoPi * k * phase) / (k * k);
  return v;
}

//-----------------------------------------------------------------------------
// [SECTION] The effects
//-----------------------------------------------------------------------------

// The notes the rising effects climb: D major from D5.
constexpr int D5 = 74, FS5 = 78, A5 = 81, D6 = 86, FS6 = 90, A6 = 93;

Clip move() {
  Clip clip(0.045);
  add(clip, 0, 0.045, 1.0f, [](double t) {
    return (std::sin(kTwoPi * 1320 * t) + 0.3 * std::sin(kTwoPi * 2640 * t)) * pluck(t, 0.001, 0.009);
  });
  return clip;
}

Clip rotate() {
  Clip clip(0.09);
  Glide glide{700, 1050, 0.05};
  add(clip, 0, 0.09, 1.0f, [&](double t) { return glide(t) * pluck(t, 0.002, 0.025); });
  return clip;
}

Clip hold() {
  Clip clip(0.24);
  const int notes[] = {A5, FS5};  // down a third: the piece is put aside
  for (int i = 0; i < 2; ++i) {
    double f = frequency(notes[i]);
    add(clip, 0.06 * i, 0.18, 1.0f, [f](double t) { return bell(f, t, 0.8) * pluck(t, 0.002, 0.05); });
  }
  return clip;
}

Clip hardDrop() {
  Clip clip(0.22);
  Glide thump{180, 45, 0.12};
  add(clip, 0, 0.22, 1.0f, [&](double t) { return thump(t) * pluck(t, 0.002, 0.06); });
  Noise noise(1800);
  add(clip, 0, 0.08, 0.5f, [&](double t) { return noise() * pluck(t, 0.001, 0.018); });
  return clip;
}

Clip lock() {
  Clip clip(0.1);
  add(clip, 0, 0.1, 1.0f, [](double t) {
    return (std::sin(kTwoPi * 196 * t) + 0.5 * std::sin(kTwoPi * 392 * t)) * pluck(t, 0.001, 0.022);
  });
  Noise noise(3000);
  add(clip, 0, 0.01, 0.4f, [&](double t) { return noise() * pluck(t, 0.0005, 0.003); });
  return clip;
}

// One bell per line cleared, climbing D major; four lines add a high octave
// and ring longer.
Clip clear(int lines) {
  const int notes[] = {D5, FS5, A5, D6, FS6};
  int count = lines >= 4 ? 5 : lines;
  double step = 0.05, ring = 0.16 + 0.05 * lines;
  Clip clip(step * (count - 1) + ring * 4);
  for (int i = 0; i < count; ++i) {
    double f = frequency(notes[i] + (lines - 1) * 2);  // each count starts a step higher
    add(clip, step * i, ring * 4, 0.8f, [f, ring](double t) { return bell(f, t, 1.2) * pluck(t, 0.002, ring); });
  }
  return clip;
}

Clip garbage() {
  Clip clip(0.3);
  double phase = 0;
  add(clip, 0, 0.3, 1.0f, [&](double t) {
    phase += 110 * std::pow(70.0 / 110.0, std::min(1.0, t / 0.25)) / kRate;  // falls from A2 to about D2
    double tremolo = 0.75 + 0.25 * std::sin(kTwoPi * 22 * t);
    return warm(phase, 6) * tremolo * pluck(t, 0.004, 0.09);
  });
  Noise noise(600);
  add(clip, 0, 0.3, 0.6f, [&](double t) { return noise() * pluck(t, 0.003, 0.07); });
  return clip;
}

Clip tick() {
  Clip clip(0.12);
  double f = frequency(A5);
  add(clip, 0, 0.12, 1.0f, [f](double t) { return bell(f, t, 0.6) * pluck(t, 0.001, 0.035); });
  return clip;
}

Clip go() {
  Clip clip(0.5);
  for (int note : {D6, FS6, A6}) {
    double f = frequency(note);
    add(clip, 0, 0.5, 0.6f, [f](double t) { return bell(f, t, 1.0) * pluck(t, 0.002, 0.14); });
  }
  return clip;
}

// A rising arpeggio that settles on a ringing chord with a slow vibrato.
Clip levelWon() {
  Clip clip(1.5);
  const int notes[] = {D5, FS5, A5, D6};
  for (int i = 0; i < 4; ++i) {
    double f = frequency(notes[i]);
    add(clip, 0.11 * i, 0.5, 0.7f, [f](double t) { return bell(f, t, 1.0) * pluck(t, 0.002, 0.12); });
  }
  for (int note : {D6, FS6, A6}) {
    double f = frequency(note);
    double phase = 0;
    add(clip, 0.44, 1.05, 0.35f, [f, phase](double t) mutable {
      phase += f * (1.0 + 0.004 * std::sin(kTwoPi * 5 * t)) / kRate;
      return (std::sin(kTwoPi * phase) + 0.2 * std::sin(kTwoPi * 2 * phase)) * pluck(t, 0.03, 0.35);
    });
  }
  return clip;
}

// Falling through D minor to a low, soft thud.
Clip gameOver() {
  Clip clip(1.5);
  const int notes[] = {69, 65, 62, 57};  // A4, F4, D4, A3
  for (int i = 0; i < 4; ++i) {
    double f = frequency(notes[i]);
    double length = i == 3 ? 0.9 : 0.3;
    double phase = 0;
    add(clip, 0.22 * i, length, 0.8f, [f, length, phase](double t) mutable {
      phase += f * (1.0 - 0.03 * std::min(1.0, t / length)) / kRate;  // each note sags a little
      return warm(phase, 5) * pluck(t, 0.01, length * 0.45);
    });
  }
  Glide thud{90, 40, 0.3};
  add(clip, 0.66, 0.6, 0.7f, [&](double t) { return thud(t) * pluck(t, 0.003, 0.15); });
  return clip;
}

Clip click() {
  Clip clip(0.035);
  add(clip, 0, 0.035, 1.0f, [](double t) { return std::sin(kTwoPi * 1500 * t) * pluck(t, 0.0008, 0.006); });
  Noise noise(4000);
  add(clip, 0, 0.006, 0.3f, [&](double t) { return noise() * pluck(t, 0.0003, 0.002); });
  return clip;
}

struct Recipe {
  SoundEffect effect;
  Clip (*make)();
  float peak;  // loudness against the others: frequent effects stay quiet
};

const Recipe RECIPES[] = {
    {SoundEffect::Move, move, 0.22f},
    {SoundEffect::Rotate, rotate, 0.28f},
    {SoundEffect::Hold, hold, 0.35f},
    {SoundEffect::HardDrop, hardDrop, 0.6f},
    {SoundEffect::Lock, lock, 0.38f},
    {SoundEffect::Clear1, [] { return clear(1); }, 0.5f},
    {SoundEffect::Clear2, [] { return clear(2); }, 0.56f},
    {SoundEffect::Clear3, [] { return clear(3); }, 0.62f},
    {SoundEffect::Clear4, [] { return clear(4); }, 0.7f},
    {SoundEffect::Garbage, garbage, 0.55f},
    {SoundEffect::Tick, tick, 0.4f},
    {SoundEffect::Go, go, 0.55f},
    {SoundEffect::LevelWon, levelWon, 0.65f},
    {SoundEffect::GameOver, gameOver, 0.6f},
    {SoundEffect::Click, click, 0.2f},
};
static_assert(std::size(RECIPES) == SOUND_EFFECT_COUNT, "one recipe per sound effect");

//-----------------------------------------------------------------------------
// [SECTION] Output
//-----------------------------------------------------------------------------

// Scales the clip to its peak and fades its last milliseconds, so it never
// ends in a click.
void finish(Clip& clip, float peak) {
  float loudest = 1e-6f;
  for (float v : clip.samples) loudest = std::max(loudest, std::fabs(v));
  const float gain = peak / loudest;
  const size_t fade = std::min(clip.samples.size(), static_cast<size_t>(0.004 * kRate));
  for (size_t i = 0; i < clip.samples.size(); ++i) {
    size_t left = clip.samples.size() - i;
    float tail = left < fade ? static_cast<float>(left) / static_cast<float>(fade) : 1.0f;
    clip.samples[i] *= gain * tail;
  }
}

}  // namespace

bool makeSounds(const std::string& assetDir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(assetDir + "/audio", ec);
  if (ec) {
    error = "Der Ordner " + assetDir + "/audio lässt sich nicht anlegen.";
    return false;
  }
  for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
    const Recipe& recipe = RECIPES[i];
    if (static_cast<int>(recipe.effect) != i) {  // the table's order is the effects' order
      error = "Die Klangliste passt nicht zur Liste der Effekte.";
      return false;
    }
    Clip clip = recipe.make();
    finish(clip, recipe.peak);
    if (!writeWav(assetDir + "/" + SOUND_EFFECT_FILES[i], clip.samples, 1, kRate, error)) return false;
  }
  return true;
}

}  // namespace assetgen
