// Replacing a small file as a whole, for the stored files of the per-user folder.
#pragma once

#include <filesystem>
#include <string_view>

// Writes `contents` to a new temporary file in the folder of `path`, flushes
// it to the disk and renames it over `path`, so that a crash, a kill or a full
// disk at any moment leaves either the old or the new complete file. The file
// is readable and writable by its owner only. False when it failed; the old
// file is then unchanged. One file per platform (replace_file_posix.cpp,
// _windows.cpp, and _web.cpp, which also keeps the change in the browser).
bool replaceFile(const std::filesystem::path& path, std::string_view contents);

// Deletes a stored file. False when it is still there.
bool removeFile(const std::filesystem::path& path);

// replaceFile for a text whose lines end in line feeds: the file gets the
// system's own line ends, as text mode writes them (carriage return and line
// feed on Windows). The readers of our files accept both.
bool replaceTextFile(const std::filesystem::path& path, std::string_view text);
