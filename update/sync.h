// Making file-system changes durable before the next step depends on them:
// the installation writes its plan and the new files to the disk before it
// moves anything. One source file per platform (sync_posix.cpp here).
#pragma once

#include <filesystem>

namespace update::sys {

// Writes the file's data to the disk; false when it cannot be opened or synced.
bool syncFile(const std::filesystem::path& file);
// Writes the folder's entries (names created, renamed or removed) to the disk.
bool syncFolder(const std::filesystem::path& folder);

}  // namespace update::sys
