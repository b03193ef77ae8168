#include "tests/update/update_test_util.h"

#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace updatetest {

namespace fs = std::filesystem;

Folder::Folder() {
    std::string pattern = (fs::temp_directory_path() / "stapix-update-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
}

Folder::~Folder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

void write(const fs::path& file, const std::string& content) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string bytes(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull | 1;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;  // xorshift64
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = static_cast<char>(state);
    }
    return out;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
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
