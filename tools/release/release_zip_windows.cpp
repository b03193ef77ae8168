// The zip of a Windows release is made on Linux (libzip is not built for
// Windows); the Windows release tool only says so.

#include "tools/release/release_zip.h"

namespace release {

std::string readMe(const std::string&) { return {}; }

bool makeZip(const ZipOptions&, ZipResult& result, std::string& error) {
    result = ZipResult{};
    error = "Das Zip einer Fassung macht das Release-Werkzeug unter Linux.";
    return false;
}

}  // namespace release
