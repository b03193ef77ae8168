// Helpers of the update tests: a temporary folder, whole files and fixed bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace updatetest {

// A fresh folder under the system's temporary folder, removed with its content.
struct Folder {
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::filesystem::path path;
};

void write(const std::filesystem::path& file, const std::string& content);
std::string read(const std::filesystem::path& file);
// `size` bytes from a fixed pseudo-random sequence per seed.
std::string bytes(std::size_t size, std::uint64_t seed);
// Every regular file below `folder` by its relative generic path, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);
// Success when `folder` holds exactly `files`; otherwise names the differing files only.
::testing::AssertionResult holds(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

}  // namespace updatetest
