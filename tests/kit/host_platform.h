// The platform half of the network test kit, in host_platform_posix.cpp and
// host_platform_windows.cpp: blocking sockets for the scripted peers, and the
// Linux programs the tests start (openssl, nginx). The Windows tests run under
// Wine, where a Linux program starts through CreateProcess but comes back
// without a process handle; so a program is followed and stopped by its Linux
// process id, and every path handed to it is the host's name for the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nettest {

//------------------------------------------------------------------------------
// Sockets of the scripted peers: blocking, IPv4, 127.0.0.1 only
//------------------------------------------------------------------------------

namespace testsock {

constexpr long long NONE = -1;

// A listening socket on 127.0.0.1 (port 0: a free one), or NONE.
long long listenOnLoopback(int backlog, int port, int& boundPort);
// A socket bound to a free port on 127.0.0.1 that never listens, or NONE:
// connections to the port are refused, and nobody else can take the port.
long long bindOnLoopback(int& boundPort);
long long acceptFrom(long long listener);
// True when the socket becomes readable before the time is up.
bool waitReadable(long long socket, int timeoutMs);
// Bytes sent, or <0 on failure (never a signal for a closed peer).
long long sendSome(long long socket, const char* data, std::size_t length);
// Bytes received, 0 when the peer closed or reset the connection, <0 on failure.
long long receiveSome(long long socket, char* buffer, std::size_t capacity);
void close(long long socket);

}  // namespace testsock

// The number of file descriptors (on Windows: socket and file handles) this process has open.
int openDescriptorCount();

//------------------------------------------------------------------------------
// Linux programs started by the tests
//------------------------------------------------------------------------------

// The folder new temporary folders go into: $TMPDIR or /tmp, on Windows /tmp as Z:/tmp.
std::string temporaryBase();

// The host's (Linux) name of one of our paths: the same on Linux; under Wine
// the Unix name of a Windows path ("Z:\tmp\a" -> "/tmp/a").
std::string hostPath(const std::string& path);

// `text` as one word of a shell command.
inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a /bin/sh command line of the host to its end, with no input, in the
// host folder `folder`; its exit status, or -1 when it could not run (under
// Wine also when it did not finish within `timeoutMs`). Under Wine every
// program start leaves a handle of the program file open in this process, so
// a test that counts descriptors starts none while it counts.
int runHostShell(const std::string& command, const std::string& folder, int timeoutMs = 60000);

// A Linux program running in the background, its output in a log file. It ends
// on its own after `lifetimeSeconds`, so that a test process killed halfway
// leaves no server behind; the destructor stops it.
class HostProcess {
public:
    HostProcess() = default;
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // `args` (host paths) with a program found through PATH; false when it cannot start.
    bool start(const std::vector<std::string>& args, const std::string& logFile, int lifetimeSeconds = 600);
    // False once the program has ended.
    bool running();
    // Ends the program and waits until it is gone.
    void stop();

private:
    long long pid = -1;
};

}  // namespace nettest
