// Whole-file replacement on POSIX systems: mkstemp (mode 0600), write,
// fsync, rename, fsync of the folder so the rename itself is on the disk.

#include "settings/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the file is complete either way; only durability is lost
    fsync(fd);
    close(fd);
}

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A hidden name in the same folder: rename is atomic only within one file system.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600, a fresh name per save
    if (fd < 0) return false;
    bool written = writeAll(fd, contents) && fsync(fd) == 0;
    if (close(fd) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool removeFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error;
}

bool replaceTextFile(const std::filesystem::path& path, std::string_view text) { return replaceFile(path, text); }
