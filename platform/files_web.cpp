// Stored files in the browser: the per-user folder lives in memory and is
// copied into the browser's IndexedDB after every change (the page's
// storeFiles, see app/web/page.js), so a reload finds it again. A file in
// memory is replaced in one step; the copy takes the folder as it is then.
// Memory has no disk to sync to.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace platform {

namespace {

void storeFiles() { EM_ASM(Module.storeFiles()); }

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view contents) {
    const std::string temporary = path.string() + ".neu";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    if (std::fclose(file) != 0) written = false;
    std::error_code error;
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    storeFiles();
    return true;
}

bool removeFile(const std::filesystem::path& path) {
    std::error_code error;
    const bool removed = std::filesystem::remove(path, error);
    if (removed) storeFiles();
    return !error;
}

bool replaceTextFile(const std::filesystem::path& path, std::string_view text) { return replaceFile(path, text); }

bool syncFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

bool syncFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

}  // namespace platform
