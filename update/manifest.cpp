// The release manifest and the checks of local files: pure logic over
// strings and files, no network.
//
// Index of this file
// - Rules: safePath, isNewer, systemName, parseSource
// - Manifest: parseManifest
// - Digests: sha256Hex, sha256OfFile, changedFiles
// - Signature: verifySignature
// - Fitness: reservedName, fitsSystem

#include "update/update.h"

#include <array>
#include <cstdio>
#include <fstream>

#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>

#include "net/address.h"

namespace update {

#ifndef STAPIX_UPDATE_HOST
// The build can define this macro itself; the value here applies only when it does not.
#define STAPIX_UPDATE_HOST "update.velbrin-stapix.de"
#endif
// A const at namespace scope would have internal linkage; the extern declaration in update.h is
// what lets other source files link to it.
const char* const DEFAULT_HOST = STAPIX_UPDATE_HOST;
const char* const OTHER_SYSTEM_MESSAGE =
    "Die Liste der neuen Fassung ist für ein anderes Betriebssystem; das Spiel lehnt sie ab.";

namespace {

constexpr std::size_t MAX_PATH_LENGTH = 200;
constexpr std::size_t MAX_VERSION_LENGTH = 64;
// Twelve digits stay far below the range of 64 bits, so parseDecimal cannot overflow before the
// size is compared with MAX_FILE_SIZE.
constexpr std::size_t MAX_SIZE_DIGITS = 12;
constexpr std::size_t HASH_BLOCK = 65536;
const std::string_view MAGIC = "MARULLA-UPDATE 1";

// The updater's own names in the installation folder (lower case).
const std::string_view RESERVED_FILES[] = {"update-alt.txt", "update-journal.txt", "update-journal.tmp"};
// replace.cpp spells this name and the reserved files for itself, so a change there must be
// repeated here. Entries must stay lower case because reservedName lowers the path before
// comparing.
const std::string_view STAGING_FOLDER = "update-neu";

// The high half of each byte comes first, so 0xA7 becomes "a7". Lower case matters: changedFiles
// compares this text directly with the manifest's digest, which validDigest admits only in lower
// case.
std::string hex(const unsigned char* bytes, std::size_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, independent of the locale. Backslash, colon and space are left out, so
// neither a Windows separator nor a drive prefix gets through safePath.
bool isPathByte(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}
bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Splits at runs of spaces and tabs; empty fields never appear.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

// The caller's maxDigits is the overflow guard: up to 19 digits fit into 64 bits. Leading zeros
// are accepted, so "0042" gives 42. After a bad character, value holds the digits read so far and
// must not be used.
bool parseDecimal(std::string_view digits, std::size_t maxDigits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > maxDigits) return false;
    value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

bool validDigest(std::string_view digest) {
    if (digest.size() != SHA256_HEX_LENGTH) return false;
    for (char c : digest)
        if (!isDigit(c) && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

// The fields are digest, size, "x" or "-" for the executable flag, and path. A path cannot contain
// a space, since that would make a fifth field. The output file is assigned only after every check
// has passed.
bool parseFileLine(std::string_view rest, const Manifest& manifest, File& file) {
    std::vector<std::string_view> parts = fields(rest);
    if (parts.size() != 4) return false;
    std::uint64_t size = 0;
    if (!validDigest(parts[0]) || !parseDecimal(parts[1], MAX_SIZE_DIGITS, size) || size > MAX_FILE_SIZE) return false;
    if (parts[2] != "x" && parts[2] != "-") return false;
    if (!safePath(parts[3])) return false;
    // A path listed twice would break installFiles: the first entry moves the staged file away,
    // and the second finds nothing left to move.
    for (const File& earlier : manifest.files)
        if (earlier.path == parts[3]) return false;
    file = File{std::string(parts[0]), size, parts[2] == "x", std::string(parts[3])};
    return true;
}

bool validVersion(std::string_view version) {
    return !version.empty() && version.size() <= MAX_VERSION_LENGTH && safePath(version) &&
           version.find('/') == std::string_view::npos;
}

// The final slash is cut off before the check because safePath refuses an empty last segment.
// "linux/1.4/" is checked as "linux/1.4", while "/" alone is too short.
bool validBase(std::string_view base) {
    return base.size() > 1 && base.back() == '/' && safePath(base.substr(0, base.size() - 1));
}

// One line after the first; false makes the whole manifest invalid.
bool parseLine(std::string_view line, Manifest& manifest) {
    // A text ending in a newline yields one empty last line, which must not spoil the manifest.
    if (line.empty()) return true;
    if (line.starts_with("version ")) {
        // Exactly one space is cut off with the keyword. A second space or a carriage return stays
        // in the value and fails validVersion, so the manifest needs plain LF line ends.
        std::string_view version = line.substr(8);
        if (!validVersion(version)) return false;
        manifest.version = version;
        return true;
    }
    if (line.starts_with("base ")) {
        std::string_view base = line.substr(5);
        if (!validBase(base)) return false;
        manifest.base = base;
        return true;
    }
    if (line.starts_with("file ")) {
        File file;
        if (!parseFileLine(line.substr(5), manifest, file)) return false;
        manifest.files.push_back(std::move(file));
        return true;
    }
    // An unknown keyword refuses the whole manifest, so a new kind of line cannot be added without
    // shutting out games that have this parser.
    return false;
}

}  // namespace

//------------------------------------------------------------------------------
// Rules
//------------------------------------------------------------------------------

bool safePath(std::string_view path) {
    if (path.empty() || path.size() > MAX_PATH_LENGTH) return false;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts
    // at 2, the size, and finds an empty segment. After a last segment without a slash, start is
    // size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        // The leading dot rule covers "." and ".." as well as hidden names, so a path cannot climb
        // out of the folder it is joined to. An empty segment also means a leading or doubled
        // slash.
        if (segment.empty() || segment[0] == '.' || segment[0] == '-') return false;
        for (char c : segment)
            if (!isPathByte(c)) return false;
        start = end + 1;
    }
    return true;
}

// Versions are compared for equality, not order: with "1.4" installed, an offered "1.3" counts as
// well. Ordering the releases is the task of the stamp's serial.
bool isNewer(const std::string& current, const std::string& offered) {
    return !current.empty() && current != "dev" && !offered.empty() && offered != current;
}

// Chosen when compiling. The text must equal the first folder of a release's base, or fitsSystem
// refuses the manifest.
const char* systemName() {
#ifdef _WIN32
    return "windows";
#else
    return "linux";
#endif
}

bool parseSource(const std::string& source, std::string& host, int& port, bool& tls) {
    const net::AddressDefaults defaults = {DEFAULT_HOST, 443, 80};
    // Parsing goes into a local so that the caller's host, port and tls keep their values when the
    // source is invalid.
    net::Address address;
    if (!net::parseAddress(source, defaults, address)) return false;
    host = std::move(address.host);
    port = address.port;
    tls = address.tls;
    return true;
}

//------------------------------------------------------------------------------
// Manifest
//------------------------------------------------------------------------------

bool parseManifest(std::string_view text, Manifest& out) {
    out = Manifest{};
    std::size_t end = text.find('\n');
    // Without any newline, end is npos and the whole text is compared. A text of just this line
    // skips the loop and fails at the end because version, base and files are empty.
    if (text.substr(0, end) != MAGIC) return false;
    while (end != std::string_view::npos) {
        std::size_t start = end + 1;
        end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!parseLine(line, out)) return false;
    }
    // Lines may come in any order, so completeness can be judged only after the last one.
    return !out.version.empty() && !out.base.empty() && !out.files.empty();
}

//------------------------------------------------------------------------------
// Digests
//------------------------------------------------------------------------------

std::string sha256Hex(std::string_view data) {
    std::array<unsigned char, 32> digest{};
    // The final 0 selects SHA-256; a 1 would give SHA-224.
    mbedtls_sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), 0);
    return hex(digest.data(), digest.size());
}

std::string sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty result can never equal a 64-digit digest, so changedFiles counts an unreadable
    // file as changed.
    if (!in) return {};
    std::vector<char> block(HASH_BLOCK);
    std::array<unsigned char, 32> digest{};
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    mbedtls_sha256_starts(&context, 0);
    bool readable = true;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and sets the fail state, yet its bytes still count.
        // A file of 100000 bytes is hashed as 65536 and then 34464 bytes; an empty file gets the
        // digest of no data, not an empty string.
        std::streamsize got = in.gcount();
        if (got > 0) mbedtls_sha256_update(&context, reinterpret_cast<unsigned char*>(block.data()), static_cast<std::size_t>(got));
        if (in.bad()) readable = false;  // a read error, not the end of the file
    }
    mbedtls_sha256_finish(&context, digest.data());
    mbedtls_sha256_free(&context);
    return readable ? hex(digest.data(), digest.size()) : std::string();
}

std::vector<File> changedFiles(const Manifest& manifest, const std::filesystem::path& installDir) {
    std::vector<File> changed;
    for (const File& file : manifest.files) {
        // Joining relies on the path being relative, as parseManifest ensures: an absolute
        // right-hand side would replace installDir.
        std::filesystem::path target = installDir / std::filesystem::u8path(file.path);
        std::error_code error;
        // The cheap tests come first, so a file is read and hashed only when its size already
        // matches. The error is tested after file_size, which reports failure through it. The
        // executable flag is not compared.
        bool same = std::filesystem::is_regular_file(target, error) &&
                    std::filesystem::file_size(target, error) == file.size && !error &&
                    sha256OfFile(target) == file.sha256;
        if (!same) changed.push_back(file);
    }
    return changed;
}

//------------------------------------------------------------------------------
// Signature
//------------------------------------------------------------------------------

bool verifySignature(std::string_view text, std::string_view signature, const std::string& publicKeyPem) {
    if (publicKeyPem.empty() || signature.empty()) return false;
    mbedtls_pk_context key;
    // Initialising before the parse lets the single mbedtls_pk_free below run on every path, even
    // when the key could not be parsed.
    mbedtls_pk_init(&key);
    // The PEM parser wants the terminating NUL counted in the length.
    bool ok = mbedtls_pk_parse_public_key(&key, reinterpret_cast<const unsigned char*>(publicKeyPem.c_str()),
                                          publicKeyPem.size() + 1) == 0 &&
              mbedtls_pk_get_type(&key) == MBEDTLS_PK_ECKEY && mbedtls_pk_get_bitlen(&key) == 256;
    if (ok) {
        std::array<unsigned char, 32> digest{};
        // The digest covers the exact bytes received, so the text must reach this function
        // unchanged, line ends included.
        mbedtls_sha256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), 0);
        ok = mbedtls_pk_verify(&key, MBEDTLS_MD_SHA256, digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) == 0;
    }
    mbedtls_pk_free(&key);
    return ok;
}

//------------------------------------------------------------------------------
// Fitness
//------------------------------------------------------------------------------

bool reservedName(std::string_view path) {
    // Windows ignores the case of names and drops trailing dots: "Update-Alt.TXT."
    // is "update-alt.txt" there.
    std::string name(path);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Without a slash, find gives npos and the whole name is the first segment.
    // "Update-Neu./a.bin" yields "update-neu", so the staging folder itself and everything below
    // it are reserved.
    std::string_view first = std::string_view(name).substr(0, name.find('/'));
    while (first.ends_with('.')) first.remove_suffix(1);
    if (first == STAGING_FOLDER) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view segment = std::string_view(name).substr(start, end - start);
        while (segment.ends_with('.')) segment.remove_suffix(1);
        // Every segment is tested, so a folder counts too: "data.alt/a.bin" is reserved. A release
        // file with this ending could collide with the name under which installFiles sets an old
        // file aside.
        if (segment.ends_with(ALT_SUFFIX)) return true;
        start = end + 1;
    }
    while (!name.empty() && name.back() == '.') name.pop_back();
    // These are compared with the whole path, since the updater keeps them directly in the
    // installation folder; "data/update-alt.txt" is not reserved.
    for (std::string_view reserved : RESERVED_FILES)
        if (name == reserved) return true;
    return false;
}

bool fitsSystem(const Manifest& manifest, const std::string& system, std::string& error) {
    // The base is a folder below the system's own, never the folder itself, in
    // which latest.txt and its stamp lie.
    if (system.empty() || manifest.base.size() <= system.size() + 1 || !manifest.base.starts_with(system + "/")) {
        // For "linux", the base "linux/" is too short and "linux2/1.4/" lacks the slash after the
        // name; "linux/1.4/" passes.
        error = OTHER_SYSTEM_MESSAGE;
        return false;
    }
    // One reserved name refuses the entire release rather than skipping that file, and error names
    // the first one found.
    for (const File& file : manifest.files) {
        if (reservedName(file.path)) {
            error = "Die Liste der neuen Fassung nennt die Datei " + file.path +
                    ", die dem Update selbst vorbehalten ist; das Spiel lehnt sie ab.";
            return false;
        }
    }
    return true;
}

}  // namespace update
