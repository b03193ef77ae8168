// The per-user folder of every stored file: settings, records, the tournament
// and the updater's stamp.
#pragma once

#include <filesystem>

namespace platform {

// "VelbrinStapix" under $APPDATA, else under $XDG_CONFIG_HOME, else under
// ~/.config; else the working directory. It is not created here.
std::filesystem::path configDir();

}  // namespace platform
