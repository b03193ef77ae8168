// Rewriting a small file so that a crash or power loss at any moment leaves
// either the old or the new contents, never a truncated file: the new text is
// written beside it, synced to the disk and renamed over the old file. One
// source file per platform (replace_file_posix.cpp here).
#pragma once

#include <filesystem>
#include <string_view>

// False when the new contents could not be put in place; the old file then
// stays as it was and no temporary file is left behind.
bool replaceFile(const std::filesystem::path& file, std::string_view contents);
