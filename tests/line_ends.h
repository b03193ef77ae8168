// Text files the game saves end their lines as the system does: a carriage
// return and a line feed on Windows, a line feed elsewhere. The tests read
// them back with line feeds only, after checking that every line ends so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
inline constexpr const char* SYSTEM_LINE_END = "\r\n";
#else
inline constexpr const char* SYSTEM_LINE_END = "\n";
#endif

// `saved` with each system line end turned into a line feed; a line feed
// without the carriage return before it on Windows is a failure.
inline std::string withLineFeeds(const std::string& saved) {
#ifdef _WIN32
    std::string text;
    text.reserve(saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') continue;
        if (saved[i] == '\n' && (i == 0 || saved[i - 1] != '\r')) ADD_FAILURE() << "a bare line feed at byte " << i;
        text += saved[i];
    }
    return text;
#else
    return saved;
#endif
}
