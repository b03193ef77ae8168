// Helpers of the update tests: a temporary folder, whole files, fixed bytes,
// and a folder made read-only even for root.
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

// Makes a folder unwritable while it lives: write permission removed, and the
// immutable attribute set when running as root (root ignores permissions).
class ReadOnly {
public:
    explicit ReadOnly(const std::filesystem::path& folder);
    ~ReadOnly();
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    bool active() const { return ok; }

private:
    std::filesystem::path folder;
    bool ok = false;
    bool immutable = false;
};

}  // namespace updatetest
