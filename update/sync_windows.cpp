// FlushFileBuffers on Windows. Folder entries need no step of their own:
// NTFS writes its own metadata through its journal, and Windows offers no
// call that flushes one folder.

#include "update/sync.h"

#include <windows.h>

namespace update::sys {

bool syncFile(const std::filesystem::path& file) {
    // Flushing needs write access; nothing else is written through the handle.
    HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool synced = ::FlushFileBuffers(handle) != 0;
    ::CloseHandle(handle);
    return synced;
}

bool syncFolder(const std::filesystem::path& folder) { return std::filesystem::is_directory(folder); }

}  // namespace update::sys
