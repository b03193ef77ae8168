/*
 * Creates randomly named folders and ties their removal, and the APPDATA variable, to object
 * lifetimes. TempFolder keeps the path makeFolder returns and deletes it on destruction;
 * AppDataFolder also points APPDATA there meanwhile. That variable belongs to the whole process,
 * so overlapping AppDataFolder objects must end in reverse order of creation.
 */
#include "tests/kit/temp_folder.h"

#include <cstdlib>
#include <random>

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace kit {

namespace fs = std::filesystem;

namespace {

constexpr int MAKE_ATTEMPTS = 100;  // another process may take a name first

std::string randomSuffix() {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive: sizeof is 63 with the terminating null, so the last index is 61,
    // the '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) c = LETTERS[pick(random)];
    return suffix;
}

void setAppData(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s("APPDATA", value ? value->c_str() : "");  // empty removes it on Windows
#else
    if (value) setenv("APPDATA", value->c_str(), 1);
    else unsetenv("APPDATA");
#endif
}

}  // namespace

fs::path systemTemporaryFolder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

fs::path makeFolder(const std::string& prefix, const fs::path& base) {
    for (int attempt = 0; attempt < MAKE_ATTEMPTS; ++attempt) {
        fs::path folder = base / (prefix + "-" + randomSuffix());
        std::error_code error;
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, error);  // the owner's alone, as mkdtemp makes it
            return folder;
        }
        if (error) return {};  // false without an error: the name was taken
    }
    return {};
}

TempFolder::TempFolder(const std::string& prefix, const fs::path& base) : path(makeFolder(prefix, base)) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

AppDataFolder::AppDataFolder(const std::string& prefix) : TempFolder(prefix) {
    // Copied before setAppData changes the environment, which may invalidate getenv's pointer;
    // without a value, `previous` stays empty and the destructor unsets APPDATA.
    if (const char* value = std::getenv("APPDATA")) previous = value;
    setAppData(path.string());
}

// The base destructor runs after this body, so APPDATA is restored before the folder is deleted.
AppDataFolder::~AppDataFolder() { setAppData(previous); }

}  // namespace kit
