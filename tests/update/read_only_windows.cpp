// ReadOnly on Windows: a folder's read-only attribute does not stop Windows
// programs from writing into it, and under Wine the tests run as root, whom
// the host's permissions do not stop either; so the folder stays writable and
// the tests that need it skip.

#include "tests/update/update_test_util.h"

namespace updatetest {

ReadOnly::ReadOnly(const std::filesystem::path& folder) : folder(folder) {}

ReadOnly::~ReadOnly() = default;

}  // namespace updatetest
