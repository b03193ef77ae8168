// Temporary folders of the tests and benchmarks: made fresh under the
// system's temporary folder, removed with everything in them when their
// owner goes. AppDataFolder is a player's per-user folder: APPDATA points at
// it while it lives, so the game's folder is <folder>/VelbrinStapix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kit {

// $TMPDIR or /tmp on Linux, the user's temporary folder on Windows.
std::filesystem::path systemTemporaryFolder();

// Makes "<base>/<prefix>-XXXXXX" with a fresh suffix; empty when it cannot.
// Nobody removes it: for folders that live as long as the process.
std::filesystem::path makeFolder(const std::string& prefix, const std::filesystem::path& base);

// A fresh folder that is removed with its content when the object goes.
// `path` is empty when it could not be made.
struct TempFolder {
    explicit TempFolder(const std::string& prefix = "stapix-test",
                        const std::filesystem::path& base = systemTemporaryFolder());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // `name` inside the folder, as the string a command line or a C API takes.
    std::string file(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

// A TempFolder that APPDATA names while it lives; the previous value comes back after.
struct AppDataFolder : TempFolder {
    explicit AppDataFolder(const std::string& prefix = "stapix-appdata");
    ~AppDataFolder();

    // The game's own folder in it, where settings.cfg and the other files go.
    std::filesystem::path gameFolder() const { return path / "VelbrinStapix"; }

private:
    std::optional<std::string> previous;
};

}  // namespace kit
