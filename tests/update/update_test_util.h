// Helpers of the update tests: the kit's temporary folder, whole files and
// fixed bytes under short names, and comparisons of whole folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"

namespace updatetest {

using Folder = kit::TempFolder;

inline bool write(const std::filesystem::path& file, const std::string& content) {
    return kit::writeFile(file, content);
}
inline std::string read(const std::filesystem::path& file) { return kit::readFile(file); }
inline std::string bytes(std::size_t size, std::uint64_t seed) { return kit::pseudoRandomBytes(size, seed); }
// Every regular file below `folder` by its relative generic path, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);
// Success when `folder` holds exactly `files`; otherwise names the differing files only.
::testing::AssertionResult holds(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

}  // namespace updatetest
