// Freshness of a release: the stamp that the release tool signs at every
// publish (system, serial, digest of latest.txt) and the file in which the
// game keeps the highest serial it has accepted from each update source.
//
// Index of this file
// - Stamp: stampBody, readStamp
// - Serials: loadSerial, saveSerial

#include "update/update.h"

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <mbedtls/base64.h>

namespace update {

namespace fs = std::filesystem;

namespace {

const std::string_view STAMP_MAGIC = "MARULLA-STEMPEL 1\n";
constexpr std::size_t MAX_SERIAL_DIGITS = 19;  // below 2^64
constexpr std::size_t MAX_SOURCES = 32;  // a serial file never grows beyond this many lines

bool parseSerial(std::string_view digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > MAX_SERIAL_DIGITS) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// Takes the line "<key> <value>\n" from the front of `text`.
bool takeLine(std::string_view& text, std::string_view key, std::string_view& value) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return false;
    value = line.substr(key.size() + 1);
    text.remove_prefix(end + 1);
    return true;
}

bool isBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return false;
    return true;
}

std::string decodeBase64(std::string_view text) {
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    if (mbedtls_base64_decode(bytes.data(), bytes.size(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size()) != 0)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

struct SerialLine {
    std::uint64_t serial = 0;
    std::string source;
};

std::vector<SerialLine> readSerials(const fs::path& file) {
    std::vector<SerialLine> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // edited by hand on Windows
        std::size_t space = line.find(' ');
        SerialLine entry;
        if (space == std::string::npos || !parseSerial(std::string_view(line).substr(0, space), entry.serial)) continue;
        entry.source = line.substr(space + 1);
        if (!entry.source.empty()) lines.push_back(std::move(entry));
    }
    return lines;
}

}  // namespace

//------------------------------------------------------------------------------
// Stamp
//------------------------------------------------------------------------------

std::string stampBody(const Stamp& stamp) {
    return std::string(STAMP_MAGIC) + "system " + stamp.system + "\nserial " + std::to_string(stamp.serial) +
           "\nsha256 " + stamp.sha256 + "\n";
}

bool readStamp(std::string_view text, const std::string& publicKeyPem, Stamp& out) {
    out = Stamp{};
    std::string_view rest = text;
    if (!rest.starts_with(STAMP_MAGIC)) return false;
    rest.remove_prefix(STAMP_MAGIC.size());
    std::string_view system, serial, digest, signature;
    if (!takeLine(rest, "system", system) || !takeLine(rest, "serial", serial) || !takeLine(rest, "sha256", digest))
        return false;
    std::string_view body = text.substr(0, text.size() - rest.size());
    if (!takeLine(rest, "signature", signature) || !rest.empty()) return false;
    Stamp stamp{std::string(system), 0, std::string(digest)};
    if (!safePath(system) || system.find('/') != std::string_view::npos || !parseSerial(serial, stamp.serial) ||
        stamp.serial == 0 || digest.size() != SHA256_HEX_LENGTH || !isBase64(signature))
        return false;
    // The serial's text must be the number's own: no leading zeros, so that
    // one signed body has one meaning.
    if (stampBody(stamp) != body) return false;
    if (!verifySignature(body, decodeBase64(signature), publicKeyPem)) return false;
    out = std::move(stamp);
    return true;
}

//------------------------------------------------------------------------------
// Serials
//------------------------------------------------------------------------------

std::uint64_t loadSerial(const fs::path& file, const std::string& source) {
    std::uint64_t highest = 0;
    for (const SerialLine& line : readSerials(file))
        if (line.source == source && line.serial > highest) highest = line.serial;
    return highest;
}

bool saveSerial(const fs::path& file, const std::string& source, std::uint64_t serial) {
    if (source.empty() || source.find('\n') != std::string::npos) return false;
    std::vector<SerialLine> lines;
    for (SerialLine& line : readSerials(file))
        if (line.source != source) lines.push_back(std::move(line));
    lines.push_back({serial, source});  // the newest last; the oldest sources go first
    if (lines.size() > MAX_SOURCES) lines.erase(lines.begin(), lines.end() - MAX_SOURCES);

    std::ostringstream text;
    for (const SerialLine& line : lines) text << line.serial << ' ' << line.source << '\n';
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // A name of its own, so that two games saving at once never write into one file.
    fs::path temp = file;
    temp += ".tmp" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.close();
        if (!out) {
            fs::remove(temp, error);
            return false;
        }
    }
    fs::rename(temp, file, error);  // the old file stays whole until the new one replaces it
    if (!error) return true;
    fs::remove(temp, error);
    return false;
}

}  // namespace update
