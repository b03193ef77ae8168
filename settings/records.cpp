// The personal bests and their file "records.txt".

#include "settings/records.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folder.h"

namespace {

// Holds the bests in memory and moves them to and from a small text file of key=value lines.
// Loading fills a separate record and takes it over only when every line was accepted, while
// saving writes just the values above zero. recordSolo and recordEndless change memory only and
// report what was beaten, so a new best reaches the disk only through a later save().
constexpr const char* RECORDS_FILE = "records.txt";
constexpr std::string_view FIRST_LINE = "stapixRecords=1";
constexpr long MAX_FILE = 4096;  // far above what the game writes
constexpr int MAX_VALUE = 1000000000;

// The whole of `text` as a number 1..MAX_VALUE.
bool readValue(std::string_view text, int& value) {
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
    // end check rejects it. A number out of range, such as 0, is already stored in `value` when
    // false is returned.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= MAX_VALUE;
}

// "solo.<level>.score" and the like: where its value goes, or nullptr.
int* field(Records& records, std::string_view key) {
    if (key == "endless.score") return &records.endlessScore;
    if (key.substr(0, 5) != "solo.") return nullptr;
    key.remove_prefix(5);
    int level = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), level);
    if (error != std::errc{} || level < 1 || level > stapix::LEVEL_COUNT) return nullptr;
    // For "solo.3.score" the number ends after "3", which leaves ".score" to be matched exactly.
    std::string_view rest = key.substr(static_cast<std::size_t>(end - key.data()));
    if (rest == ".score") return &records.soloScore[level];
    if (rest == ".time") return &records.soloTimeMs[level];
    return nullptr;
}

bool parse(Records& records, std::string_view text) {
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(0, end);
        // Skips the line feed too; a last line without one uses up the text and ends the loop.
        text.remove_prefix(end < text.size() ? end + 1 : end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != FIRST_LINE) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return false;
        int* target = field(records, line.substr(0, equals));
        // A repeated key is accepted, and its later line wins.
        if (target == nullptr || !readValue(line.substr(equals + 1), *target)) return false;
    }
    // An empty file never passed the first-line check and is refused.
    return !first;
}

void addLine(std::string& out, const std::string& key, int value) {
    // A zero must stay out: readValue refuses it, and the next load would then drop every record.
    if (value > 0) out += key + "=" + std::to_string(value) + "\n";
}

}  // namespace

void Records::load() {
    *this = Records{};
    std::FILE* file = std::fopen((platform::configDir() / RECORDS_FILE).string().c_str(), "rb");
    if (file == nullptr) return;
    // The extra byte reveals an oversized file: a read of 4097 bytes means it exceeds the limit.
    std::string text(MAX_FILE + 1, '\0');
    std::size_t size = std::fread(text.data(), 1, text.size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || size > static_cast<std::size_t>(MAX_FILE)) return;
    text.resize(size);
    // parse writes into its target as it goes, so a failure halfway must not touch *this.
    Records read;
    if (parse(read, text)) *this = read;
}

bool Records::save() const {
    std::string out = std::string(FIRST_LINE) + "\n";
    for (int level = 1; level <= stapix::LEVEL_COUNT; ++level) {
        std::string key = "solo." + std::to_string(level);
        addLine(out, key + ".score", soloScore[level]);
        addLine(out, key + ".time", soloTimeMs[level]);
    }
    addLine(out, "endless.score", endlessScore);
    std::error_code ignored;
    std::filesystem::create_directories(platform::configDir(), ignored);
    return platform::replaceTextFile(platform::configDir() / RECORDS_FILE, out);
}

NewBest recordSolo(Records& records, int level, int score, bool won, int timeMs) {
    NewBest best;
    if (level < 1 || level > stapix::LEVEL_COUNT) return best;
    // A tie is no new best. The upper bound keeps out a score that load would reject along with
    // the whole file.
    if (score > records.soloScore[level] && score <= MAX_VALUE) {
        records.soloScore[level] = score;
        best.score = true;
    }
    // A stored 0 means no time yet and needs its own test, since no valid time is below it.
    if (won && timeMs >= 1 && timeMs <= MAX_VALUE &&
        (records.soloTimeMs[level] == 0 || timeMs < records.soloTimeMs[level])) {
        records.soloTimeMs[level] = timeMs;
        best.time = true;
    }
    return best;
}

NewBest recordEndless(Records& records, int score) {
    NewBest best;
    if (score > records.endlessScore && score <= MAX_VALUE) {
        records.endlessScore = score;
        best.score = true;
    }
    return best;
}
