// The line transport when the system has no room for its worker thread: a
// child process limits its own address space, which only POSIX can do.

#include <gtest/gtest.h>

#include <cstdio>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/connection.h"

namespace {

const int CONNECT_TIMEOUT_MS = 1000;

// Without address space for a thread's stack, std::thread throws. connect must
// fail the connection with a sentence instead: the exception would cross the
// interface and leave a Connecting state that nobody finishes. Runs in a child
// process, whose address space limit the rest of the tests never feel.
TEST(LineTransportConnect, NoThreadForTheWorkerFailsTheConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        net::TcpConnection connection(CONNECT_TIMEOUT_MS, net::TrustOptions{});
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Room for small allocations, none for a new thread's stack. The stacks
        // glibc keeps from finished threads are smaller than the new default,
        // so none of them is reused.
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, 256u << 20) != 0
            || pthread_setattr_default_np(&attributes) != 0)
            _exit(2);
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
        const rlimit space{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(2);
        connection.connect("127.0.0.1", 1, false);
        const bool failed = connection.state() == net::Failed
            && connection.error() == "Die Verbindung ließ sich nicht starten, weil dem System die Mittel fehlen.";
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong state or message, 2: no limit set";
#endif
}

}  // namespace
