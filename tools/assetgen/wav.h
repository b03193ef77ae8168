// 16-bit PCM WAV output for the music and the sound effects.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

// Writes `samples` (interleaved by channel, nominally -1..1; clamped) as a
// 16-bit PCM WAV file; false with one German sentence when it cannot.
bool writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate,
              std::string& error);

}  // namespace assetgen
