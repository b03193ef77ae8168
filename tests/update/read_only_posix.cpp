// ReadOnly on Linux: write permission removed, and the immutable attribute
// set when running as root.

#include "tests/update/update_test_util.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace updatetest {

namespace fs = std::filesystem;

namespace {

// Returns false when any step fails. The current flags are read first and one bit is altered, so
// the folder's other attributes survive.
bool setImmutable(const fs::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ReadOnly::ReadOnly(const fs::path& folder) : folder(folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    ok = !error;
    // Root is not held back by permission bits, hence the attribute. If setting it fails, both ok
    // and immutable become false.
    if (ok && ::geteuid() == 0) ok = immutable = setImmutable(folder, true);
}

ReadOnly::~ReadOnly() {
    // Has to come first: an immutable folder refuses the change of permissions below.
    if (immutable) setImmutable(folder, false);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
}

}  // namespace updatetest
