// The sound effects' files on their way to the speaker: which effects a
// folder with missing and damaged files leaves silent, and which of a frame's
// effects are played at what volume. Real files in a temporary folder, read
// by raylib's own decoder; the test machine needs no audio device for that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/effect_waves.h"
#include "app/sound_cues.h"
#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned bit(SoundEffect effect) { return 1u << static_cast<int>(effect); }

// A short 16-bit mono PCM file: a few milliseconds of a square wave.
std::string wavFile(int frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = (i / 20) % 2 ? 8000 : -8000;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    std::string out;
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(22050);
    u32(22050 * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return out;
}

class EffectFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTraceLogLevel(LOG_ERROR);  // the damaged files' warnings are expected
        ASSERT_FALSE(folder.empty());
        fs::create_directories(folder / "audio");
        for (const char* file : SOUND_EFFECT_FILES) write(file, wavFile(600));
    }
    void TearDown() override { unloadEffectWaves(effects); }

    void write(const char* file, const std::string& bytes) { kit::writeFile(folder / file, bytes); }
    std::string assetDir() const { return folder.string() + "/"; }

    kit::TempFolder temp{"stapix-effects"};
    fs::path folder = temp.path;
    EffectWaves effects;
};

TEST_F(EffectFilesTest, EveryEffectOfACompleteFolderIsRead) {
    readEffectWaves(assetDir(), effects);
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        EXPECT_TRUE(effects.read[i]) << SOUND_EFFECT_FILES[i];
        EXPECT_EQ(effects.waves[i].frameCount, 600u) << SOUND_EFFECT_FILES[i];
    }
}

// Removed, empty, cut-off and foreign files: each leaves its own effect
// silent, the files after it are read all the same, and a frame plays what
// is left of its effects.
TEST_F(EffectFilesTest, AMissingOrDamagedFileSilencesThatEffectAlone) {
    auto file = [](SoundEffect effect) { return SOUND_EFFECT_FILES[static_cast<int>(effect)]; };
    fs::remove(folder / file(SoundEffect::Move));   // the first of the table
    fs::remove(folder / file(SoundEffect::Click));  // the last
    write(file(SoundEffect::Lock), "");
    write(file(SoundEffect::Clear2), wavFile(600).substr(0, 30));  // cut off inside the header
    write(file(SoundEffect::Go), "ID3\x04 not a wave at all");
    const unsigned silent = bit(SoundEffect::Move) | bit(SoundEffect::Click) | bit(SoundEffect::Lock) |
                            bit(SoundEffect::Clear2) | bit(SoundEffect::Go);

    readEffectWaves(assetDir(), effects);
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        bool expected = !((silent >> i) & 1u);
        EXPECT_EQ(effects.read[i], expected) << SOUND_EFFECT_FILES[i];
        if (!effects.read[i]) {
            EXPECT_EQ(effects.waves[i].data, nullptr) << SOUND_EFFECT_FILES[i];
        }
    }

    struct Frame {
        std::vector<SoundEffect> queued;
        unsigned played;
    };
    const Frame frames[] = {
        {{SoundEffect::Move, SoundEffect::Rotate, SoundEffect::Click}, bit(SoundEffect::Rotate)},
        {{SoundEffect::HardDrop, SoundEffect::Garbage, SoundEffect::Lock},
         bit(SoundEffect::HardDrop) | bit(SoundEffect::Garbage)},
        {{SoundEffect::Lock, SoundEffect::Clear2}, 0u},  // the lock does not stand in for the clear
        {{SoundEffect::Lock, SoundEffect::Clear3}, bit(SoundEffect::Clear3)},
        {{SoundEffect::Tick}, bit(SoundEffect::Tick)},
        {{SoundEffect::Go}, 0u},
    };
    for (const Frame& frame : frames) {
        EffectQueue queue;
        for (SoundEffect effect : frame.queued) queue.add(effect);
        EXPECT_EQ(effectsToPlay(queue, effects.read, 0.5f), frame.played) << "queued bits " << queue.bits;
    }
}

TEST_F(EffectFilesTest, NoFolderAtAllLeavesEverythingSilent) {
    readEffectWaves(assetDir() + "nowhere/", effects);
    EffectQueue queue;
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) {
        EXPECT_FALSE(effects.read[i]) << SOUND_EFFECT_FILES[i];
        queue.add(static_cast<SoundEffect>(i));
    }
    EXPECT_EQ(effectsToPlay(queue, effects.read, 1.0f), 0u);
}

// The "Effekte" volume: 0 mutes every effect, the smallest step up plays them.
TEST(EffectsVolume, ZeroMutesEveryEffect) {
    bool loaded[SOUND_EFFECT_COUNT];
    std::fill(std::begin(loaded), std::end(loaded), true);
    EffectQueue everything;
    for (int i = 0; i < SOUND_EFFECT_COUNT; ++i) everything.add(static_cast<SoundEffect>(i));
    const unsigned all = effectsToStart(everything);
    ASSERT_NE(all, 0u);
    struct Case {
        float volume;
        unsigned played;
    };
    for (const Case& c : {Case{0.0f, 0u}, Case{0.05f, all}, Case{0.5f, all}, Case{1.0f, all}}) {
        EXPECT_EQ(effectsToPlay(everything, loaded, c.volume), c.played) << "volume " << c.volume;
    }
}

}  // namespace
