#include "tests/update/update_test_util.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

namespace {

bool setImmutable(const fs::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ReadOnly::ReadOnly(const fs::path& folder) : folder(folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    ok = !error;
    if (ok && ::geteuid() == 0) ok = immutable = setImmutable(folder, true);
}

ReadOnly::~ReadOnly() {
    if (immutable) setImmutable(folder, false);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
}

}  // namespace updatetest
