// The Wine side of the window tests: the loader, Windows programs run to
// their end, the prefix's APPDATA folder and the virtual desktop.

#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

// Starts Wine programs as child processes and waits for each with a time limit; the desktop switch
// takes the same path by running Wine's reg tool. Children inherit this process's environment, so
// one WINEPREFIX decides both the prefix they use and the folder appData builds.
extern char** environ;

namespace e2e::wine {

namespace fs = std::filesystem;

namespace {

const char* const DESKTOP_KEY = "HKCU\\Software\\Wine\\Explorer";
const char* const DESKTOP_SIZE = "1600x900";

}  // namespace

std::string loader() {
    const char* set = std::getenv("STAPIX_WINE_LOADER");
    return set != nullptr && *set != '\0' ? set : "/usr/lib/wine/wine64";
}

int run(const std::vector<std::string>& arguments, const std::string& log, Milliseconds timeout) {
    std::vector<std::string> words = {loader()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change or go away before the
    // spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Actions run in the order they were added: descriptor 1 is already the log here, so stderr
    // shares its open file and offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            // Reaps the killed child so no zombie stays. A timeout returns -1, as a failed spawn
            // or death by signal does.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(Milliseconds{20});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path appData() {
    const char* prefix = std::getenv("WINEPREFIX");
    const passwd* user = getpwuid(getuid());
    if (prefix == nullptr || user == nullptr) return {};
    return fs::path(prefix) / "drive_c" / "users" / user->pw_name / "AppData" / "Roaming";
}

bool virtualDesktop(bool on, const std::string& log) {
    if (!on) return run({"reg", "delete", DESKTOP_KEY, "/v", "Desktop", "/f"}, log) == 0;
    // Desktop names the entry Default, whose size the second call stores; && skips that call when
    // the first fails.
    return run({"reg", "add", DESKTOP_KEY, "/v", "Desktop", "/d", "Default", "/f"}, log) == 0 &&
           run({"reg", "add", std::string(DESKTOP_KEY) + "\\Desktops", "/v", "Default", "/d", DESKTOP_SIZE, "/f"},
               log) == 0;
}

}  // namespace e2e::wine
