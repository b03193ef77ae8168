// The running program's path and folder, and starting a program without
// waiting for it: what the restart after an update needs. One source file
// per platform (program_posix.cpp, program_windows.cpp, program_web.cpp).
#pragma once

#include <string>

namespace platform {

// Records the running program's path as it is at start-up. Call first thing in
// main: an installed update renames the running file, and the restart must
// start the new file under the original name.
void recordProgramPath();

// The path recorded by recordProgramPath(); empty when the system did not tell.
const std::string& programPath();

// The folder of programPath() with a trailing "/"; empty when unknown.
std::string programDir();

// Starts the executable at `path` as a new, independent process with the
// one-element argument list {path} and does not wait for it. False when the
// process could not be started.
bool startDetached(const std::string& path);

// Starts the running program again: `recordedPath` when it is known, else
// `argv0` as the program was started, where a bare name (no "/") is looked up
// in PATH as the shell did. False when nothing could be started.
bool startAgain(const std::string& recordedPath, const char* argv0);

// Keeps the gamepad library that the window system loaded (Windows: XInput)
// in the process until it ends, also after the window is closed. Wine's
// XInput stops its reading thread when the library is unloaded and unmaps its
// code while that thread may still be returning into it, which crashes the
// closing program now and then. Call after the window is open; does nothing
// on other systems.
void keepGamepadLibraryLoaded();

}  // namespace platform
