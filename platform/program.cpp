// Starting a program on the desktop systems, on top of their spawnDetached.

#include "platform/program.h"
#include "platform/spawn.h"

namespace platform {

bool startDetached(const std::string& path) { return spawnDetached(path, false); }

bool startAgain(const std::string& recordedPath, const char* argv0) {
    if (!recordedPath.empty()) return spawnDetached(recordedPath, false);
    if (argv0 == nullptr || argv0[0] == '\0') return false;
    // Without the recorded path only argv[0] is left, and a game started by
    // its name through PATH must be found there again, not in the working
    // directory.
    return spawnDetached(argv0, true);
}

}  // namespace platform
