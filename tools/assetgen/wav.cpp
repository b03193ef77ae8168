// 16-bit PCM WAV output (see wav.h).

#include "tools/assetgen/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace assetgen {

namespace {

// Writes float samples as a WAV file: a 44-byte header put out field by field, lowest byte first,
// then the sample data in one block. The data size is worked out from the sample count beforehand,
// because two header fields need it. Stream errors stay set until one check at the end.
void putLe(std::ofstream& file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

bool writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate,
              std::string& error) {
  std::ofstream file(path, std::ios::binary);
  const auto channelCount = static_cast<std::uint32_t>(channels);
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  file.write("RIFF", 4);
  // Counts the bytes after this field: 4 + 24 + 8 of header, plus the data.
  putLe(file, 36 + dataBytes, 4);
  file.write("WAVEfmt ", 8);
  putLe(file, 16, 4);
  putLe(file, 1, 2);  // PCM
  putLe(file, channelCount, 2);
  putLe(file, static_cast<std::uint32_t>(rate), 4);
  putLe(file, static_cast<std::uint32_t>(rate) * channelCount * 2, 4);  // bytes per second
  putLe(file, channelCount * 2, 2);                                     // bytes per frame
  putLe(file, 16, 2);
  file.write("data", 4);
  putLe(file, dataBytes, 4);
  std::vector<char> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Both ends scale evenly: 1.0 gives 32767 and -1.0 gives -32767.
    auto v = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    bytes[i * 2 + 0] = static_cast<char>(v & 0xFF);
    bytes[i * 2 + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also sees late write errors.
  file.close();
  if (!file) {
    error = "Die Datei " + path + " lässt sich nicht schreiben.";
    return false;
  }
  return true;
}

}  // namespace assetgen
