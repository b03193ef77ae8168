// Files that must survive a crash: replacing a small stored file as a whole,
// and writing a file's data or a folder's entries to the disk before the next
// step depends on them. One source file per platform (files_posix.cpp,
// files_windows.cpp, and files_web.cpp, which also keeps the change in the
// browser).
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Writes `contents` to a new temporary file in the folder of `path`, flushes
// it to the disk and renames it over `path`, so that a crash, a kill or a full
// disk at any moment leaves either the old or the new complete file. The file
// is readable and writable by its owner only. False when it failed; the old
// file is then unchanged.
bool replaceFile(const std::filesystem::path& path, std::string_view contents);

// replaceFile for a text whose lines end in line feeds: the file gets the
// system's own line ends, as text mode writes them (carriage return and line
// feed on Windows). The readers of our files accept both.
bool replaceTextFile(const std::filesystem::path& path, std::string_view text);

// Deletes a stored file. False when it is still there.
bool removeFile(const std::filesystem::path& path);

// Writes the file's data to the disk; false when it cannot be opened or synced.
bool syncFile(const std::filesystem::path& file);

// Writes the folder's entries (names created, renamed or removed) to the disk.
bool syncFolder(const std::filesystem::path& folder);

}  // namespace platform
