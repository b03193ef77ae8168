// Whole files for the tests and benchmarks: read or written in one call, as
// bytes (no line-end translation), and fixed pseudo-random content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kit {

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Writes `content` as the whole file, making missing parent folders; false on failure.
bool writeFile(const std::filesystem::path& file, const std::string& content);

// `size` bytes from a fixed pseudo-random sequence: the same seed gives the
// same bytes, and every seed (0 included) its own.
std::string pseudoRandomBytes(std::size_t size, std::uint64_t seed);

}  // namespace kit
