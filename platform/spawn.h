// The one call each desktop system answers differently when the game starts
// a program: program_posix.cpp and program_windows.cpp define it,
// program.cpp builds startDetached and startAgain on it.
#pragma once

#include <string>

namespace platform {

// Starts the program at `path` without waiting for it, with the one-element
// argument list {path}. `searchPath`: a bare name is looked up in PATH as the
// shell does. False when the process could not be started.
bool spawnDetached(const std::string& path, bool searchPath);

}  // namespace platform
