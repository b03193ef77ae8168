/*
 * Reads and writes whole files through binary streams, and generates repeatable filler bytes from
 * a seed.
 */
#include "tests/kit/files.h"

#include <fstream>
#include <sstream>

namespace kit {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const fs::path& file, const std::string& content) {
    std::error_code ignored;
    // The error is dropped because a missing folder makes the open below fail, which the stream
    // state reports.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

std::string pseudoRandomBytes(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    // Xorshift can never leave state 0, so the low bit is forced on; seed 0 starts from 1.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull | 1;
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;  // xorshift64
        state ^= state >> 7;
        state ^= state << 17;
        // Lowest byte first; for size 10 the second round stores only two bytes.
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(state >> (8 * k));
    }
    return bytes;
}

}  // namespace kit
