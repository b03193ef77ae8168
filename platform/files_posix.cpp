// Durable files on POSIX systems: mkstemp (mode 0600), write, fsync, rename,
// fsync of the folder so the rename itself is on the disk. A folder is synced
// through a read-only descriptor.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {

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

bool syncPath(const std::filesystem::path& path, int flags) {
    int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

}  // namespace

bool syncFile(const std::filesystem::path& file) { return syncPath(file, O_RDONLY); }

bool syncFolder(const std::filesystem::path& folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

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
    syncFolder(folder);  // a failure loses only durability: the file is complete either way
    return true;
}

bool removeFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error;
}

bool replaceTextFile(const std::filesystem::path& path, std::string_view text) { return replaceFile(path, text); }

}  // namespace platform
