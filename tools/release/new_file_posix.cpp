// POSIX: open with O_CREAT | O_EXCL and the final mode, so that the file never
// exists with wider access; O_EXCL also refuses a symlink in its place. The
// umask may narrow the mode, never widen it.

#include "tools/release/new_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace release {

bool createNewFile(const std::string& path, const std::string& text, bool ownerOnly) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (descriptor < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written > 0) done += static_cast<std::size_t>(written);
        else ok = written < 0 && errno == EINTR;
    }
    ok = ::fsync(descriptor) == 0 && ok;
    ok = ::close(descriptor) == 0 && ok;
    if (!ok) ::unlink(path.c_str());  // a half-written key is worth nothing
    return ok;
}

}  // namespace release
