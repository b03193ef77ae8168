// The background music: a calm loop of 24 bars at 76 beats per minute
// (about 76 seconds) in D major, three passes over one eight-bar chord
// progression. Soft detuned pads and a round bass carry every pass; a bell
// arpeggio grows from quarter to eighth notes; a gentle lead sings in the
// second and third pass.
//
// Every note is written into a circular buffer as long as the loop, so the
// releases at the end ring on at the start, and the echo and the reverb run
// over the loop twice so that their tails wrap as well: the loop has no seam.
//
// Index of this file:
//   [SECTION] Score (tempo, chords, melody, arpeggio patterns)
//   [SECTION] Instruments (wavetables, pad, bass, bell, lead)
//   [SECTION] Effects (echo, reverb)
//   [SECTION] Mixing and WAV output

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/wav.h"

namespace assetgen {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Score
//-----------------------------------------------------------------------------

constexpr int kRate = 44100;
constexpr double kBeatsPerMinute = 76;
constexpr int kBeatsPerBar = 4;
constexpr int kBarsPerPass = 8;
constexpr int kPasses = 3;
constexpr double kBeat = 60.0 / kBeatsPerMinute;  // seconds
constexpr double kTwoPi = 2 * std::numbers::pi;

struct Chord {
  int bass;       // MIDI note
  int pad[4];     // voice-led pad notes, also the arpeggio's tones an octave up
};

const Chord PROGRESSION[kBarsPerPass] = {
    {38, {50, 54, 57, 61}},  // Dmaj7
    {35, {50, 54, 57, 59}},  // Bm7
    {43, {50, 54, 55, 59}},  // Gmaj7
    {45, {49, 52, 57, 59}},  // Aadd9
    {42, {49, 52, 54, 57}},  // F#m7
    {43, {50, 54, 55, 59}},  // Gmaj7
    {40, {50, 52, 55, 59}},  // Em7
    {45, {50, 52, 57, 62}},  // Asus4
};

struct Note {
  int bar;      // within the pass
  float beat;   // start within the bar
  float beats;  // length
  int midi;
};

// The lead of the second pass and its quieter, higher answer in the third.
const Note MELODY_SECOND[] = {
    {0, 0, 1.5f, 69}, {0, 1.5f, 2.5f, 78}, {1, 0, 1, 76},    {1, 1, 1, 74},    {1, 2, 2, 71},
    {2, 0, 1.5f, 74}, {2, 1.5f, 1.5f, 78}, {2, 3, 1, 81},    {3, 0, 3, 76},    {3, 3, 1, 73},
    {4, 0, 1.5f, 73}, {4, 1.5f, 1.5f, 76}, {4, 3, 1, 81},    {5, 0, 2, 78},    {5, 2, 2, 74},
    {6, 0, 1, 71},    {6, 1, 1, 74},       {6, 2, 2, 76},    {7, 0, 2, 74},    {7, 2, 2, 76},
};
const Note MELODY_THIRD[] = {
    {0, 0, 3, 78}, {0, 3, 1, 81},    {1, 0, 2, 78}, {1, 2, 2, 74}, {2, 0, 2, 83}, {2, 2, 1, 81},
    {2, 3, 1, 78}, {3, 0, 4, 76},    {4, 0, 2, 73}, {4, 2, 1, 76}, {4, 3, 1, 78}, {5, 0, 4, 74},
    {6, 0, 2, 71}, {6, 2, 2, 69},
};

// Arpeggio per pass: tone index per step (-1 rest), steps per beat.
struct ArpPattern {
  int stepsPerBeat;
  std::array<int, 8> tones;
  float level;
};

const ArpPattern ARPS[kPasses] = {
    {1, {0, 2, 1, 3, -1, -1, -1, -1}, 0.75f},
    {2, {0, 1, 2, 3, 2, 1, 3, 2}, 0.7f},
    {2, {3, 2, 0, 1, 3, 2, 1, 2}, 0.6f},
};

double frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

//-----------------------------------------------------------------------------
// [SECTION] Instruments
//-----------------------------------------------------------------------------

constexpr int kTableSize = 4096;

// One period of a wave from a list of harmonic amplitudes.
std::vector<float> wavetable(int harmonics, double (*amplitude)(int)) {
  std::vector<float> table(kTableSize + 1);
  for (int i = 0; i <= kTableSize; ++i) {
    double x = kTwoPi * i / kTableSize, v = 0;
    for (int k = 1; k <= harmonics; ++k) v += amplitude(k) * std::sin(k * x);
    table[i] = static_cast<float>(v);
  }
  return table;
}

struct Tables {
  std::vector<float> sine = wavetable(1, [](int) { return 1.0; });
  // A mellow saw: the higher harmonics fade out early.
  std::vector<float> softSaw = wavetable(14, [](int k) { return std::exp(-k / 5.0) / k * 1.6; });
};

float lookup(const std::vector<float>& table, double phase) {  // phase in cycles
  double p = (phase - std::floor(phase)) * kTableSize;
  int i = static_cast<int>(p);
  float f = static_cast<float>(p - i);
  return table[i] + (table[i + 1] - table[i]) * f;
}

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(size_t n) : left(n, 0.0f), right(n, 0.0f) {}
  size_t size() const { return left.size(); }
};

// Attack, then hold until `length`, then an exponential release.
float envelope(double t, double attack, double length, double release) {
  if (t < attack) return static_cast<float>(std::sin(0.5 * std::numbers::pi * t / attack));
  if (t < length) return 1.0f;
  return static_cast<float>(std::exp(-(t - length) / (release / 4.6)));  // about -40 dB after `release`
}

// Writes one voice into the loop, wrapping around its end.
template <typename Voice>
void renderNote(Stereo& out, double start, double seconds, float pan, Voice voice) {
  size_t n = out.size();
  auto first = static_cast<size_t>(start * kRate);
  auto count = static_cast<size_t>(seconds * kRate);
  float gl = std::sqrt(2.0f * (1.0f - pan)), gr = std::sqrt(2.0f * pan);  // equal power, 1 in the middle
  for (size_t i = 0; i < count; ++i) {
    float v = voice(static_cast<double>(i) / kRate);
    size_t at = (first + i) % n;
    out.left[at] += v * gl;
    out.right[at] += v * gr;
  }
}

void padChord(Stereo& out, const Tables& tables, const Chord& chord, double start, double length) {
  // Envelope and filter opening are the same for all twelve oscillators:
  // computed once per chord.
  const double seconds = length + 2.5;
  const auto count = static_cast<size_t>(seconds * kRate);
  std::vector<float> gain(count), opening(count);
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    gain[i] = envelope(t, 1.4, length, 2.2) * 0.035f;
    double cutoff = 900.0 + 700.0 * std::exp(-t / 1.5);
    opening[i] = static_cast<float>(1.0 - std::exp(-kTwoPi * cutoff / kRate));
  }
  const double detune[3] = {-0.0035, 0.0, 0.004};
  for (int voice = 0; voice < 4; ++voice) {
    double f = frequency(chord.pad[voice]);
    for (int d = 0; d < 3; ++d) {
      double freq = f * (1.0 + detune[d]);
      double phase0 = 0.17 * voice + 0.31 * d;
      float pan = 0.5f + 0.32f * static_cast<float>(d - 1) * (voice % 2 ? 1.0f : -1.0f);
      float lowpass = 0;  // one-pole filter, closing slowly over the note
      renderNote(out, start, seconds, pan, [&, freq, phase0](double t) {
        auto i = std::min(static_cast<size_t>(t * kRate), count - 1);
        lowpass += (lookup(tables.softSaw, phase0 + freq * t) - lowpass) * opening[i];
        return lowpass * gain[i];
      });
    }
  }
}

void bassNote(Stereo& out, const Tables& tables, int midi, double start, double length) {
  double f = frequency(midi);
  renderNote(out, start, length + 1.0, 0.5f, [&, f](double t) {
    float v = lookup(tables.sine, f * t) + 0.25f * lookup(tables.sine, 2 * f * t) +
              0.08f * lookup(tables.sine, 3 * f * t);
    return v * envelope(t, 0.04, length, 0.8) * 0.1f;
  });
}

// A soft bell: a sine whose brightness (phase modulation) fades fast. Its
// shape does not depend on the pitch, so it is tabulated once.
struct BellShape {
  static constexpr double kSeconds = 2.6;
  std::vector<float> index, level;
  BellShape() {
    auto count = static_cast<size_t>(kSeconds * kRate);
    index.resize(count);
    level.resize(count);
    for (size_t i = 0; i < count; ++i) {
      double t = static_cast<double>(i) / kRate;
      index[i] = static_cast<float>(1.6 * std::exp(-t / 0.18) / kTwoPi);  // in cycles
      level[i] = static_cast<float>(std::min(1.0, t / 0.004) * std::exp(-t / 0.55) * 0.16);
    }
  }
};

void bell(Stereo& out, const Tables& tables, const BellShape& shape, int midi, double start, float level,
          float pan) {
  double f = frequency(midi);
  renderNote(out, start, BellShape::kSeconds, pan, [&, f, level](double t) {
    auto i = std::min(static_cast<size_t>(t * kRate), shape.level.size() - 1);
    float mod = lookup(tables.sine, 2.0 * f * t) * shape.index[i];
    return lookup(tables.sine, f * t + mod) * shape.level[i] * level;
  });
}

// The lead: a rounded tone with a late, slow vibrato.
void lead(Stereo& out, const Tables& tables, const Note& note, double start, float level) {
  double f = frequency(note.midi), length = note.beats * kBeat;
  double phase = 0;
  renderNote(out, start, length + 1.6, 0.45f, [&, f, length, level](double t) {
    double vibrato = 1.0 + 0.004 * std::sin(kTwoPi * 5.0 * t) * std::min(1.0, t / 0.8);
    phase += f * vibrato / kRate;
    float v = lookup(tables.sine, phase) + 0.18f * lookup(tables.sine, 2 * phase) +
              0.06f * lookup(tables.sine, 3 * phase);
    return v * envelope(t, 0.09, length * 0.92, 1.2) * level * 0.09f;
  });
}

void writeScore(Stereo& dry, Stereo& wet, const Tables& tables) {
  const double bar = kBeatsPerBar * kBeat;
  const BellShape bellShape;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int b = 0; b < kBarsPerPass; ++b) {
      const Chord& chord = PROGRESSION[b];
      double start = (pass * kBarsPerPass + b) * bar;
      padChord(dry, tables, chord, start, bar);
      if (pass == 0) {
        bassNote(dry, tables, chord.bass, start, bar * 0.95);
      } else {
        bassNote(dry, tables, chord.bass, start, bar * 0.45);
        bassNote(dry, tables, chord.bass + (b % 2 ? 12 : 7), start + bar * 0.5, bar * 0.45);
      }
      const ArpPattern& arp = ARPS[pass];
      int steps = arp.stepsPerBeat * kBeatsPerBar;
      for (int s = 0; s < steps; ++s) {
        int tone = arp.tones[s % 8];
        if (tone < 0) continue;
        float accent = (s % arp.stepsPerBeat == 0) ? 1.0f : 0.7f;
        float pan = (s % 2) ? 0.68f : 0.32f;
        bell(wet, tables, bellShape, chord.pad[tone] + 12, start + s * kBeat / arp.stepsPerBeat, arp.level * accent, pan);
      }
    }
  }
  auto sing = [&](const Note* notes, size_t count, int pass, float level) {
    for (size_t i = 0; i < count; ++i) {
      double start = (pass * kBarsPerPass + notes[i].bar) * bar + notes[i].beat * kBeat;
      lead(wet, tables, notes[i], start, level);
    }
  };
  sing(MELODY_SECOND, std::size(MELODY_SECOND), 1, 1.0f);
  sing(MELODY_THIRD, std::size(MELODY_THIRD), 2, 0.8f);
}

//-----------------------------------------------------------------------------
// [SECTION] Effects
//-----------------------------------------------------------------------------

// Runs `process` over the loop twice and keeps the second round, so effect
// tails from the end of the loop sound at its start.
template <typename Process>
void overLoop(Stereo& audio, Process process) {
  Stereo out(audio.size());
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < audio.size(); ++i) {
      float l = audio.left[i], r = audio.right[i];
      process(l, r);
      if (round == 1) {
        out.left[i] = l;
        out.right[i] = r;
      }
    }
  }
  audio = std::move(out);
}

// Ping-pong echo of three eighths.
void echo(Stereo& audio) {
  size_t delay = static_cast<size_t>(1.5 * kBeat * kRate);
  std::vector<float> bufL(delay, 0.0f), bufR(delay, 0.0f);
  size_t pos = 0;
  overLoop(audio, [&](float& l, float& r) {
    float outL = bufL[pos], outR = bufR[pos];
    bufL[pos] = r * 0.5f + outR * 0.38f;  // each side feeds the other
    bufR[pos] = l * 0.5f + outL * 0.38f;
    pos = (pos + 1) % delay;
    l += outL * 0.45f;
    r += outR * 0.45f;
  });
}

struct Comb {
  std::vector<float> buffer;
  size_t pos = 0;
  float damp = 0;
  float process(float in, float feedback, float damping) {
    float out = buffer[pos];
    damp = out * (1 - damping) + damp * damping;
    buffer[pos] = in + damp * feedback;
    pos = (pos + 1) % buffer.size();
    return out;
  }
};

struct Allpass {
  std::vector<float> buffer;
  size_t pos = 0;
  float process(float in) {
    float delayed = buffer[pos];
    float out = delayed - in;
    buffer[pos] = in + delayed * 0.5f;
    pos = (pos + 1) % buffer.size();
    return out;
  }
};

// A small Schroeder reverb: parallel damped combs, then two all-passes; the
// right channel uses slightly longer delays for width.
void reverb(Stereo& audio, float mix) {
  const int COMBS[4] = {1557, 1617, 1491, 1422};
  const int ALLPASSES[2] = {556, 441};
  const int spread = 23;
  std::array<std::array<Comb, 4>, 2> combs;
  std::array<std::array<Allpass, 2>, 2> allpasses;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 4; ++i) combs[c][i].buffer.assign(static_cast<size_t>((COMBS[i] + c * spread) * 1.6), 0.0f);
    for (int i = 0; i < 2; ++i) allpasses[c][i].buffer.assign(ALLPASSES[i] + c * spread, 0.0f);
  }
  overLoop(audio, [&](float& l, float& r) {
    float in = (l + r) * 0.5f * 0.03f;
    float outs[2];
    for (int c = 0; c < 2; ++c) {
      float sum = 0;
      for (Comb& comb : combs[c]) sum += comb.process(in, 0.86f, 0.35f);
      for (Allpass& ap : allpasses[c]) sum = ap.process(sum);
      outs[c] = sum;
    }
    l += outs[0] * mix;
    r += outs[1] * mix;
  });
}

//-----------------------------------------------------------------------------
// [SECTION] Mixing and WAV output
//-----------------------------------------------------------------------------

void addInto(Stereo& to, const Stereo& from) {
  for (size_t i = 0; i < to.size(); ++i) {
    to.left[i] += from.left[i];
    to.right[i] += from.right[i];
  }
}

// Scales the loop to a calm peak level, with a soft knee against clipping.
void master(Stereo& audio) {
  float peak = 1e-6f;
  for (size_t i = 0; i < audio.size(); ++i)
    peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
  float gain = 0.85f / peak;
  for (size_t i = 0; i < audio.size(); ++i) {
    audio.left[i] = std::tanh(audio.left[i] * gain * 1.1f) / std::tanh(1.1f) * 0.95f;
    audio.right[i] = std::tanh(audio.right[i] * gain * 1.1f) / std::tanh(1.1f) * 0.95f;
  }
}

bool writeStereoWav(const Stereo& audio, const std::string& path, std::string& error) {
  std::vector<float> interleaved(audio.size() * 2);
  for (size_t i = 0; i < audio.size(); ++i) {
    interleaved[i * 2] = audio.left[i];
    interleaved[i * 2 + 1] = audio.right[i];
  }
  return writeWav(path, interleaved, 2, kRate, error);
}

}  // namespace

bool makeMusic(const std::string& wavPath, std::string& error) {
  const double seconds = kPasses * kBarsPerPass * kBeatsPerBar * kBeat;
  const auto samples = static_cast<size_t>(std::lround(seconds * kRate));
  Tables tables;
  Stereo dry(samples), wet(samples);  // the wet part goes through the echo
  writeScore(dry, wet, tables);
  echo(wet);
  addInto(dry, wet);
  reverb(dry, 1.0f);
  master(dry);
  return writeStereoWav(dry, wavPath, error);
}

}  // namespace assetgen
