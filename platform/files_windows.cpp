// Durable files on Windows: write a fresh temporary file in the same folder,
// flush it to the disk, then move it over the old file in one step.
// Folder entries need no step of their own: NTFS writes its own metadata
// through its journal, and Windows offers no call that flushes one folder.

#include "platform/files.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace platform {

namespace {

bool writeAll(HANDLE file, std::string_view contents) {
    while (!contents.empty()) {
        DWORD chunk = contents.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!WriteFile(file, contents.data(), chunk, &written, nullptr) || written == 0) return false;
        contents.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A fresh name per save, in the same folder: the move is atomic only within one volume.
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = (folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                               L"-" + std::to_wstring(GetTickCount64() + attempt)))
                        .wstring();
        // Not shared while it is written; the per-user folder already limits who can read it.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = writeAll(file, contents) && FlushFileBuffers(file);
    if (!CloseHandle(file)) written = false;
    if (written)
        written = MoveFileExW(temporary.c_str(), path.wstring().c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!written) DeleteFileW(temporary.c_str());
    return written;
}

bool removeFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error;
}

bool replaceTextFile(const std::filesystem::path& path, std::string_view text) {
    std::string windowsText;
    windowsText.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') windowsText += '\r';
        windowsText += c;
    }
    return replaceFile(path, windowsText);
}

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

}  // namespace platform
