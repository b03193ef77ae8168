// fsync on POSIX systems; a folder is synced through a read-only descriptor.

#include "update/sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace update::sys {

namespace {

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

}  // namespace update::sys
