// Creating the publisher's key files. One source file per platform
// (new_file_posix.cpp, new_file_windows.cpp).
#pragma once

#include <string>

namespace release {

// Creates the file `path` with `text`; false when anything already exists
// there (a symlink included, which is never followed) or it cannot be
// written. With `ownerOnly` nobody but the creating user may read it from its
// first moment on: it is created with that access, never changed afterwards.
bool createNewFile(const std::string& path, const std::string& text, bool ownerOnly);

}  // namespace release
