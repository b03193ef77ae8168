// The browser's C++ library has no to_chars/from_chars for floating point:
// there snprintf and strtod stand in, in the browser's one fixed "C" locale.
#include "game/decimal.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace stapix {

#if defined(__cpp_lib_to_chars)

char* writeDecimal(char* first, char* last, double value) { return std::to_chars(first, last, value).ptr; }

const char* readDecimal(const char* first, const char* last, double& value) {
    auto [end, fault] = std::from_chars(first, last, value);
    return fault == std::errc() ? end : nullptr;
}

#else

char* writeDecimal(char* first, char* last, double value) {
    char buffer[32];
    for (int digits = 1; digits <= 17; ++digits) {  // the fewest digits that read back the same
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::size_t length = std::strlen(buffer);
    if (length > static_cast<std::size_t>(last - first)) length = static_cast<std::size_t>(last - first);
    std::memcpy(first, buffer, length);
    return first + length;
}

const char* readDecimal(const char* first, const char* last, double& value) {
    std::string_view text(first, static_cast<std::size_t>(last - first));
    if (text.empty() || text[0] == '+') return nullptr;
    std::size_t length = std::min(text.find_first_not_of("0123456789.eE+-"), text.size());
    char buffer[64];
    if (length >= sizeof buffer) return nullptr;
    std::memcpy(buffer, first, length);
    buffer[length] = '\0';
    char* end = nullptr;
    errno = 0;
    double read = std::strtod(buffer, &end);
    if (end == buffer || errno == ERANGE) return nullptr;
    value = read;
    return first + (end - buffer);
}

#endif

}  // namespace stapix
