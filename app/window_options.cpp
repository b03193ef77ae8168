/*
 * Parses raw setting texts without failing: missing or unusable values give the defaults.
 */
#include "app/window_options.h"

#include <charconv>
#include <cstring>

namespace window_options {

bool multisampling(const char* setting) { return setting == nullptr || std::strcmp(setting, "0") != 0; }

int framesPerSecond(const char* setting) {
    if (setting == nullptr) return FRAMES_PER_SECOND;
    const char* end = setting + std::strlen(setting);
    int wanted = 0;
    auto [rest, error] = std::from_chars(setting, end, wanted);
    // from_chars stops quietly at the first non-digit: "60fps" gives 60, and only rest != end
    // rejects it.
    if (error != std::errc() || rest != end || wanted < 1 || wanted > FRAMES_PER_SECOND) return FRAMES_PER_SECOND;
    return wanted;
}

}  // namespace window_options
