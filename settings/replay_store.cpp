// Index of this file
// - Names: replayFolder, fileName, localTimeText
// - Saving: saveReplay, pruneReplays
// - Reading: listReplays, loadReplay
#include "settings/replay_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folder.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* FOLDER_NAME = "replays";
constexpr const char* NAME_PREFIX = "replay-";
constexpr const char* NAME_SUFFIX = ".txt";
// The list reads this much of a file's start for its header (a header is a
// few hundred bytes) and this much of its end for the end line.
constexpr std::size_t HEADER_BYTES = 4096;
constexpr std::size_t TAIL_BYTES = 16;
// Larger files are no replay of ours; reading them would stall the game.
constexpr std::uintmax_t MAX_REPLAY_BYTES = 64u << 20;
constexpr const char* MSG_NOT_READ = "Die Wiederholung konnte nicht gelesen werden.";

bool isReplayName(const std::string& name) {
    std::string_view prefix = NAME_PREFIX, suffix = NAME_SUFFIX;
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// std::gmtime and std::localtime share one buffer: the game reads them on its main thread only.
std::string timeText(std::chrono::system_clock::time_point when, bool utc, const char* format) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const std::tm* parts = utc ? std::gmtime(&seconds) : std::localtime(&seconds);
    char text[64] = "";
    if (parts == nullptr || std::strftime(text, sizeof text, format, parts) == 0) return "";
    return text;
}

fs::path freeName(const fs::path& folder, std::chrono::system_clock::time_point when) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char millis[8];
    std::snprintf(millis, sizeof millis, "-%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    std::string stem = NAME_PREFIX + timeText(when, true, "%Y%m%d-%H%M%S") + millis;
    fs::path path = folder / (stem + NAME_SUFFIX);
    std::error_code ignored;
    // "~" sorts after ".": a later game of the same millisecond stays the newer one.
    char more[8];
    for (int n = 2; fs::exists(path, ignored) && n < 100; ++n) {
        std::snprintf(more, sizeof more, "~%02d", n);
        path = folder / (stem + more + NAME_SUFFIX);
    }
    return path;
}

// Our files, oldest first (the names sort by time).
std::vector<fs::path> replayFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (isReplayName(name)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void pruneReplays(const fs::path& folder) {
    std::vector<fs::path> files = replayFiles(folder);
    for (std::size_t i = 0; i + MAX_KEPT_REPLAYS < files.size(); ++i) platform::removeFile(files[i]);
}

// Up to `count` bytes from `offset` (from the end when negative).
std::string readBytes(std::ifstream& in, std::streamoff offset, std::size_t count) {
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(offset, offset < 0 ? std::ios::end : std::ios::beg);
    if (!in) return "";
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool endsWithEndLine(std::string_view tail) {
    if (tail.size() >= 2 && tail.substr(tail.size() - 2) == "\r\n") tail.remove_suffix(2);
    else if (!tail.empty() && tail.back() == '\n') tail.remove_suffix(1);
    else return false;
    return tail == "end" || (tail.size() > 3 && tail.substr(tail.size() - 4) == "\nend");
}

ReplayEntry readEntry(const fs::path& file) {
    ReplayEntry entry;
    entry.file = file;
    entry.error = stapix::MSG_REPLAY_UNREADABLE;
    std::error_code error;
    std::uintmax_t size = fs::file_size(file, error);
    if (error || size > MAX_REPLAY_BYTES) return entry;
    std::ifstream in(file, std::ios::binary);
    if (!in) return entry;
    std::string head = readBytes(in, 0, HEADER_BYTES);
    if (!stapix::readReplayHeader(head, entry.header, entry.error)) return entry;
    std::size_t tail = static_cast<std::size_t>(std::min<std::uintmax_t>(size, TAIL_BYTES));
    if (!endsWithEndLine(readBytes(in, -static_cast<std::streamoff>(tail), tail))) {
        entry.error = stapix::MSG_REPLAY_UNREADABLE;  // cut off while it was written
        return entry;
    }
    entry.readable = true;
    entry.error.clear();
    return entry;
}

}  // namespace

fs::path replayFolder() { return platform::configDir() / FOLDER_NAME; }

//-----------------------------------------------------------------------------
// Saving
//-----------------------------------------------------------------------------

bool saveReplay(const fs::path& folder, stapix::Replay& replay, std::chrono::system_clock::time_point endedAt,
                std::string& error, fs::path* written) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    replay.header.started = timeText(endedAt - std::chrono::milliseconds(replay.header.durationMs), false,
                                     "%Y-%m-%d %H:%M:%S");
    fs::path path = freeName(folder, endedAt);
    if (!platform::replaceFile(path, stapix::writeReplay(replay))) {  // line feeds only: the same bytes in every build
        error = MSG_REPLAY_NOT_SAVED;
        return false;
    }
    if (written != nullptr) *written = path;
    pruneReplays(folder);
    return true;
}

//-----------------------------------------------------------------------------
// Reading
//-----------------------------------------------------------------------------

std::vector<ReplayEntry> listReplays(const fs::path& folder) {
    std::vector<ReplayEntry> entries;
    std::vector<fs::path> files = replayFiles(folder);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        bool regular = it->is_regular_file(error);
        error.clear();
        // Foreign files in the folder are listed too (as unreadable), after ours;
        // hidden ones are the temporary files of an interrupted save.
        if (regular && !name.empty() && name[0] != '.' && !isReplayName(name)) files.insert(files.begin(), it->path());
    }
    entries.reserve(files.size());
    for (auto it = files.rbegin(); it != files.rend(); ++it) entries.push_back(readEntry(*it));
    return entries;
}

bool loadReplay(const fs::path& file, stapix::Replay& replay, std::string& error) {
    std::error_code sizeError;
    std::uintmax_t size = fs::file_size(file, sizeError);
    if (sizeError) return error = MSG_NOT_READ, false;
    if (size > MAX_REPLAY_BYTES) return error = stapix::MSG_REPLAY_UNREADABLE, false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return error = MSG_NOT_READ, false;
    std::string text = readBytes(in, 0, static_cast<std::size_t>(size));
    return stapix::readReplay(text, replay, error);
}
