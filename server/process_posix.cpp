// Process settings of the server on POSIX systems.

#include <sys/resource.h>

#include <csignal>

#include "server/server.h"

namespace server {

void prepareProcess() {
    // A peer that vanished is a failed write, not the end of the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor: take all the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace server
