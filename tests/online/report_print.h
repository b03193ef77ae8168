// The session's reports in test messages: the code's number and its detail.
#pragma once

#include <ostream>

#include "online/problems.h"

namespace online {

inline std::ostream& operator<<(std::ostream& out, Problem problem) {
    return out << "Problem " << static_cast<int>(problem);
}

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
    out << report.problem;
    if (!report.detail.empty()) out << " (" << report.detail << ")";
    return out;
}

}  // namespace online
