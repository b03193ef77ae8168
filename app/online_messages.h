// The German sentences of the online session's codes (online/problems.h):
// one table from code to sentence, read by the online screens wherever they
// show the session's `error` or `notice`. A code that names something (a
// player, the server's unknown code, the transport's own sentence) puts its
// report's detail into the sentence.
#pragma once

#include <string>

#include "online/problems.h"

// The sentence of a report; empty for Problem::None.
std::string reportText(const online::Report& report);

// A code's sentence: `before` alone, or before + detail + after for a code
// that names something (the transport's sentence is the detail alone).
struct ProblemSentence {
    const char* before;
    const char* after = "";
    bool namesDetail = false;
};
ProblemSentence problemSentence(online::Problem problem);
