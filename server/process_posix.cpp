// Process settings of the server on POSIX systems.

#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "server/server.h"

namespace server {

// Both settings hold for the whole process, and a failure of either is not reported: the server
// then runs with the limit it has.
void prepareProcess() {
    // A peer that vanished is a failed write, not the end of the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor: take all the system allows.
    rlimit files{};
    // Raising the soft limit up to the hard one needs no privilege: soft 1024 with hard 4096
    // becomes 4096.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Prompts only when stdin is a terminal, so piped input works too; false when the input ends with
// nothing read.
bool readSecretLine(const std::string& prompt, std::string& line) {
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {  // typed, not shown
        std::fputs(prompt.c_str(), stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // Restored whether or not a line was read, since the terminal keeps its settings after the
        // process ends.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The typed Enter was not echoed either, so the cursor still stands behind the prompt.
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return read;
}

bool readNodeSecret(const std::string& path, std::string& secret, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read the secret file " + path;
        return false;
    }
    // Any group or other bit refuses the file: 0640 leaves 040, 0600 leaves 0.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "the secret file " + path + " may be read by others than its owner (chmod 600 it)";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    secret = text.str();
    // startNode hashes these bytes into the key, so a trailing line end would give this instance a
    // different key from the others.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
        secret.pop_back();
    if (!file || secret.size() < MIN_NODE_SECRET) {
        error = "the secret file " + path + " holds less than " + std::to_string(MIN_NODE_SECRET) +
                " characters (openssl rand -base64 32 makes one)";
        return false;
    }
    return true;
}

}  // namespace server
