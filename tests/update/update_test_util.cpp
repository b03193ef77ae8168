/*
 * Turns a folder tree into a map from relative path to content and compares it with an expected
 * map, naming the differing paths but not their contents. Directories are not recorded, so an
 * empty one left behind goes unnoticed.
 */
#include "tests/update/update_test_util.h"

namespace updatetest {

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // An error ends the walk early and yields a shorter map, which a comparison then reports as
    // missing files.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).generic_string()] = read(it->path());
    }
    return files;
}

::testing::AssertionResult holds(const fs::path& folder, const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> now = snapshot(folder);
    if (now == files) return ::testing::AssertionSuccess();
    std::string differences;
    for (const auto& [path, content] : files) {
        auto found = now.find(path);
        if (found == now.end()) differences += " missing " + path + ";";
        else if (found->second != content) differences += " changed " + path + ";";
    }
    for (const auto& [path, content] : now)
        if (!files.count(path)) differences += " extra " + path + ";";
    return ::testing::AssertionFailure() << folder.string() << ":" << differences;
}

}  // namespace updatetest
