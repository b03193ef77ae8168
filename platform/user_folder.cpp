// Where the stored files lie: one rule for every system, read from the
// environment (APPDATA is the Windows name and lets a test pick the folder).

#include "platform/user_folder.h"

#include <cstdlib>

namespace platform {

namespace {

constexpr const char* FOLDER_NAME = "VelbrinStapix";

// An environment variable that is set and not empty.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path configDir() {
    if (const char* appData = environment("APPDATA")) return std::filesystem::path(appData) / FOLDER_NAME;
    const char* config = environment("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / FOLDER_NAME;  // relative: invalid
    if (const char* home = environment("HOME")) return std::filesystem::path(home) / ".config" / FOLDER_NAME;
    return ".";
}

}  // namespace platform
