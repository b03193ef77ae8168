// Program path and process start on POSIX systems (Linux: /proc/self/exe).

#include "platform/program.h"
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

extern char** environ;

namespace platform {

namespace {

std::string gProgramPath;

}  // namespace

void recordProgramPath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    gProgramPath = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

const std::string& programPath() { return gProgramPath; }

std::string programDir() {
    std::size_t slash = gProgramPath.rfind('/');
    if (slash == std::string::npos) return {};
    return gProgramPath.substr(0, slash + 1);
}

bool spawnDetached(const std::string& path, bool searchPath) {
    // The path goes unquoted: the argument list reaches the program as it is
    // (quoting only matters where a platform joins arguments into one line).
    std::string argument = path;
    char* argv[] = {argument.data(), nullptr};
    pid_t pid = 0;  // not waited for: the child outlives this process
    int failed = searchPath ? posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv, environ)
                            : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    return failed == 0;
}

void keepGamepadLibraryLoaded() {}  // no library of the window system is unloaded early here

}  // namespace platform
