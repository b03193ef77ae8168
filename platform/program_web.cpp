// The program's path and process start in the browser: there is no program
// file and no second process. Nothing asks for them there, as the browser
// game has no self-update and no restart; the answers say so.

#include "platform/program.h"

namespace platform {

void recordProgramPath() {}

const std::string& programPath() {
    static const std::string none;
    return none;
}

std::string programDir() { return {}; }

bool startDetached(const std::string&) { return false; }

bool startAgain(const std::string&, const char*) { return false; }

void keepGamepadLibraryLoaded() {}  // no library of the window system is unloaded early here

}  // namespace platform
