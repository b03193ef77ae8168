// The zip of a Windows release for players: the installation's files (the
// same a publish takes: velbrin_stapix.exe and its assets/ folder) and a
// short German read-me, "LIESMICH.txt", at the top of the archive, so that it
// unpacks into the folder the player chooses. Made on Linux only (libzip).
#pragma once

#include <filesystem>
#include <string>

namespace release {

struct ZipOptions {
    std::filesystem::path from;  // the installation folder of the Windows game
    std::string version;         // e.g. "v1.0.1", named in the read-me
    std::filesystem::path to;    // the zip file; it must not exist yet
};

struct ZipResult {
    int files = 0;  // from the installation; the read-me comes on top
    unsigned long long bytes = 0;
};

// False with a German sentence in `error`; then no zip file is left behind.
bool makeZip(const ZipOptions& options, ZipResult& result, std::string& error);

// The read-me put into the zip: UTF-8 with a byte order mark, Windows line ends.
std::string readMe(const std::string& version);

}  // namespace release
