// Self-update: the release manifest and the checks of local files, the
// replacement of installed files with its start-up clean-up, and the Updater
// that fetches and installs a release on its own worker thread.
//
// A release on the update server (made by tools/release):
//   /<system>/latest.txt         the manifest, "MARULLA-UPDATE 1" (parseManifest)
//   /<system>/latest.txt.stamp   the signed stamp of the publish: system, serial and
//                                SHA-256 of latest.txt (readStamp)
//   /<system>/latest.txt.sig     ECDSA P-256 signature over SHA-256 of latest.txt, DER,
//                                for games that know no stamp yet
//   /<base><path>                every file of the release
// A client built with the publisher's public key believes a manifest only with
// its stamp, whatever the source, and never one whose serial is lower than the
// highest it has accepted: an older signed release cannot be served again. A
// client without a key trusts only TLS, which lets nobody but the server speak.
//
// Names inside the installation folder during and after an installation:
//   update-neu/          staging folder: downloaded and verified files
//   update-journal.txt   the running installation's plan; while it exists the
//                        installation is unfinished and cleanup() rolls it back
//   update-alt.txt       set-aside files still to be deleted, one a line
//   <path>.alt           the set-aside previous version of a replaced file
//   <path>.alt.alt       a new file set aside by a roll-back (it may be running)
// A release never names any of them (reservedName).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/tls.h"

namespace update {

//------------------------------------------------------------------------------
// Manifest and file checks
//------------------------------------------------------------------------------

inline constexpr std::uint64_t MAX_FILE_SIZE = 268435456;  // 256 MiB
inline constexpr std::uint64_t MAX_MANIFEST_SIZE = 1048576;
inline constexpr std::uint64_t MAX_STAMP_SIZE = 1024;  // a stamp has about 250 bytes
inline constexpr std::size_t SHA256_HEX_LENGTH = 64;   // a SHA-256 digest in hex digits
inline constexpr std::string_view ALT_SUFFIX = ".alt";  // "<path>.alt", see above

struct File {
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t size = 0;
    bool executable = false;
    std::string path;  // relative to the installation folder and to base, "/" between segments
};

struct Manifest {
    std::string version;
    std::string base;  // server folder of the release's files, ends with "/"
    std::vector<File> files;
};

// The update server asked when the update setting is empty (set by the build).
extern const char* const DEFAULT_HOST;
// The sentence for a manifest or a stamp of another system than the game's.
extern const char* const OTHER_SYSTEM_MESSAGE;

// Clears out, then parses; false for any invalid text (out must not be used then).
bool parseManifest(std::string_view text, Manifest& out);
// 1 to 200 bytes of [A-Za-z0-9._-] in non-empty "/" segments, none starting with "." or "-".
bool safePath(std::string_view path);
// True when current is a real version (not empty, not "dev") and offered is another non-empty one.
bool isNewer(const std::string& current, const std::string& offered);
std::string sha256Hex(std::string_view data);
// Empty when the file cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);
// The manifest's files whose local copy is missing or differs in size or digest, in manifest order.
std::vector<File> changedFiles(const Manifest& manifest, const std::filesystem::path& installDir);
// The running platform's folder on the server: "linux" or "windows".
const char* systemName();
// "" (default host, TLS, 443), "host", "host:port", "plain:host" (port 80), "plain:host:port".
// The outputs are written only when the result is true.
bool parseSource(const std::string& source, std::string& host, int& port, bool& tls);

// True when `signature` (DER) is a valid ECDSA signature over SHA-256 of `text`
// made with the private half of `publicKeyPem` (an EC P-256 public key).
bool verifySignature(std::string_view text, std::string_view signature, const std::string& publicKeyPem);

// A name the updater keeps in the installation folder for itself (compared
// without case and trailing dots, as Windows compares file names): the lists
// "update-alt.txt" and "update-journal.txt", the journal's temporary file,
// anything in the staging folder "update-neu", anything ending in ".alt".
bool reservedName(std::string_view path);

// The checks of a valid manifest against the running game: its base lies
// under "<system>/" and it names no reserved file. False with the sentence for
// the player.
bool fitsSystem(const Manifest& manifest, const std::string& system, std::string& error);

//------------------------------------------------------------------------------
// Freshness: the signed stamp of a publish and the highest serial accepted
//------------------------------------------------------------------------------

// "<system>/latest.txt.stamp", LF lines in this order:
//   MARULLA-STEMPEL 1
//   system <system>
//   serial <publish serial, 1 to 19 digits>
//   sha256 <SHA-256 of latest.txt, 64 lowercase hex digits>
//   signature <base64 of the DER ECDSA P-256 signature over SHA-256 of the four lines above>
// Every publish has a higher serial than the one before, a roll-back too.
struct Stamp {
    std::string system;
    std::uint64_t serial = 0;
    std::string sha256;
};

// The signed part of a stamp: its first four lines, each ending in "\n".
std::string stampBody(const Stamp& stamp);
// Clears out; true only for a stamp in exactly the form above whose signature
// was made with the private half of `publicKeyPem`.
bool readStamp(std::string_view text, const std::string& publicKeyPem, Stamp& out);

// The highest serial accepted from `source` (for example
// "update.velbrin-stapix.de:443/windows"), kept in `file`: one line
// "<serial> <source>" per source. 0 when none is kept or the file is unreadable.
std::uint64_t loadSerial(const std::filesystem::path& file, const std::string& source);
// Keeps `serial` for `source`, replacing the file whole (its folder is made);
// false when it cannot be written.
bool saveSerial(const std::filesystem::path& file, const std::string& source, std::uint64_t serial);

//------------------------------------------------------------------------------
// File replacement and start-up clean-up
//------------------------------------------------------------------------------

// Moves every file from stagingDir into installDir, setting aside the files it
// replaces as <path>.alt and listing them in "update-alt.txt". A plan of the
// moves is on disk before the first one, so that an installation cut short by
// a crash is rolled back by cleanup(). On failure: false, `error` set, and the
// previous files back in place.
bool installFiles(const std::filesystem::path& installDir, const std::filesystem::path& stagingDir,
                  const std::vector<File>& files, std::string& error);

// Start-up, before any updater exists: rolls back an unfinished installation,
// removes the staging folder and deletes the set-aside files of the last one.
// Returns true when it put the previous release back completely (the program
// file may have changed under the running process). A new file that cannot be
// replaced or removed because it runs (Windows) is renamed to <path>.alt.alt
// first and listed in "update-alt.txt", so the roll-back still completes.
bool cleanup(const std::filesystem::path& installDir);

// True while an installation's journal is on the disk, that is when cleanup()
// could not put the previous release back yet; nothing may be installed then.
bool unfinishedInstallation(const std::filesystem::path& installDir);

//------------------------------------------------------------------------------
// Updater
//------------------------------------------------------------------------------

class Updater {
public:
    enum State { Idle = 0, Checking, UpToDate, Available, Installing, Installed, Failed };

    struct Options {
        std::string host = DEFAULT_HOST;
        int port = 443;
        bool tls = true;
        net::TrustOptions trust;
        std::filesystem::path installDir;
        std::string system = systemName();
        std::string currentVersion;
        int timeoutMs = 15000;
        // The publisher's EC P-256 public key (PEM). With a key every manifest
        // must carry its stamp; without one only TLS sources are used.
        std::string publicKey;
        // Where the highest accepted serial of each source is kept across
        // starts (with a key only); empty: for the updater's life only.
        std::filesystem::path serialFile;
        // Stamps below it are refused even before any is kept: the time the
        // game was built, so that nothing published earlier is taken.
        std::uint64_t minimumSerial = 0;
    };

    explicit Updater(Options options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    int state() const;
    std::string offeredVersion() const;
    std::string error() const;
    float progress() const;  // 0..1 while installing, 1 when installed
    // The last check failed because the server offered a manifest the game
    // refuses (older than one accepted, for another system, naming the
    // updater's own files): something the player should see.
    bool refused() const;

    void check();    // ignored while checking, installing or installed
    void install();  // only when Available

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

}  // namespace update
