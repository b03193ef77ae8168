// Publishing a release: collect and check the installation's files, copy them
// under the release's folder, write the manifest with its stamp and signature.
//
// Index of this file
// - Keys: Random, makeKeyPair, signText
// - Files: collecting the installation, copying
// - Stamp: the next serial, the signed stamp
// - Interface: publish

#include "tools/release/release.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <psa/crypto.h>

#include "platform/files.h"
#include "update/update.h"

namespace release {

namespace fs = std::filesystem;

namespace {

// Turns an installation folder into a release that a web server can offer. The folder is collected
// into a sorted list of files with digests, which becomes the manifest text; that text is parsed
// back, then signed and stamped in memory, all before the web folder is touched. Only then are the
// files copied and hashed again, followed by signature and stamp, and latest.txt last. A roll-back
// takes the same path but compares the served files instead of copying. Helpers return false and
// fill an error sentence, and the crypto contexts are freed by their wrappers on every return.
constexpr std::size_t PEM_CAPACITY = 4096;

//------------------------------------------------------------------------------
// Keys
//------------------------------------------------------------------------------

// A seeded CTR-DRBG for key generation and the blinding of signatures.
struct Random {
    // The generator keeps a pointer to this context and draws from it again when it reseeds, so
    // both must live equally long.
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    // A constructor cannot return an error, so users must check this before drawing random bytes.
    bool ready = false;

    Random() {
        psa_crypto_init();
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const unsigned char PERSONALISATION[] = "stapix-release";
        // The length leaves out the terminating zero: 14 of the array's 15 bytes are used.
        ready = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, PERSONALISATION,
                                      sizeof PERSONALISATION - 1) == 0;
    }
    ~Random() {
        // Freed before the entropy context that it points to.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    // A copied context would share its inner memory and pointers with the first one, and both
    // destructors would free them.
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
};

// Ties the key context to a scope, so that the early returns in signing and key making release the
// key material. Copying is barred because two owners would free the same key.
struct Key {
    mbedtls_pk_context pk;
    Key() { mbedtls_pk_init(&pk); }
    ~Key() { mbedtls_pk_free(&pk); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

const char* const MSG_NO_RANDOM = "Der Zufallsgenerator lässt sich nicht starten.";

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------

bool collect(const fs::path& from, std::vector<update::File>& files, std::string& error) {
    // Opening the folder and stepping through it report through this code; it is checked again
    // after the loop. Entries are appended to files, so callers pass an empty list.
    std::error_code failure;
    if (!fs::is_directory(from, failure)) {
        error = "Der Installationsordner " + from.string() + " fehlt.";
        return false;
    }
    // An error while stepping ends the loop like a normal end does; the check behind it keeps a
    // partial list from passing as a whole one.
    for (auto it = fs::recursive_directory_iterator(from, failure); !failure && it != fs::recursive_directory_iterator();
         it.increment(failure)) {
        std::string path = fs::relative(it->path(), from).generic_string();
        // What the game itself leaves in its folder while updating, never part of a release.
        if (update::reservedName(path)) {
            // Skipping the entry alone would still visit what lies inside the folder.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Must come before the folder test, which follows links and would take a link to a folder
        // for a real one.
        if (it->is_symlink()) {
            error = "»" + path + "« ist eine Verknüpfung; ein Update enthält nur echte Dateien und Ordner.";
            return false;
        }
        // Folders get no entry of their own, so an empty one does not appear in the release; the
        // others are recreated from the file paths.
        if (it->is_directory()) continue;
        if (!update::safePath(path)) {
            error = "Der Dateiname »" + path +
                    "« taugt nicht für ein Update: erlaubt sind Buchstaben, Ziffern, »-«, ».« und »_«, kein Teil "
                    "des Pfads beginnt mit ».« oder »-«, höchstens 200 Zeichen.";
            return false;
        }
        // A file of exactly the maximum size still passes.
        std::uint64_t size = it->file_size();
        if (size > update::MAX_FILE_SIZE) {
            error = "Die Datei »" + path + "« ist größer als 256 MiB.";
            return false;
        }
        bool executable = (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        std::string digest = update::sha256OfFile(it->path());
        // An empty digest is how the hash function's failure shows here.
        if (digest.empty()) {
            error = "Die Datei »" + path + "« lässt sich nicht lesen.";
            return false;
        }
        files.push_back({digest, size, executable, path});
    }
    if (failure) {
        error = "Der Installationsordner lässt sich nicht lesen: " + failure.message();
        return false;
    }
    if (files.empty()) {
        error = "Im Installationsordner liegt keine Datei.";
        return false;
    }
    // Directory order is unspecified. Sorting gives the same manifest order for the same files and
    // lets checkServed compare two lists position by position.
    std::sort(files.begin(), files.end(), [](const update::File& a, const update::File& b) { return a.path < b.path; });
    return true;
}

// Writes through a temporary name, on the disk before it is renamed, so that a
// reader sees the old or the new file whole, also after a power loss.
bool writeFile(const fs::path& file, std::string_view content) {
    // The temporary file lies beside its target, as in latest.txt.sig.tmp, so the rename stays
    // within one file system.
    fs::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the buffer, so a full disk shows in the check below and the later sync
        // finds the whole content.
        out.close();
        if (!out) return false;
    }
    std::error_code failure;
    // Renaming first could leave the final name pointing at content not yet on the disk.
    if (!platform::syncFile(temp)) return false;
    fs::rename(temp, file, failure);
    return !failure;
}

// Gives an empty text for a missing file, as on the first signed publish, when there is no stamp
// yet.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds one line per file in the order given: an executable of 1200 bytes at bin/game becomes
// "file <digest> 1200 x bin/game", any other file has "-" in place of the "x". The signature and
// the stamp's digest cover exactly these bytes, so a change of format changes both.
std::string manifestText(const PublishOptions& options, const std::string& base,
                         const std::vector<update::File>& files) {
    std::string text = "MARULLA-UPDATE 1\nversion " + options.version + "\nbase " + base + "\n";
    for (const update::File& file : files)
        text += "file " + file.sha256 + " " + std::to_string(file.size) + " " + (file.executable ? "x" : "-") + " " +
                file.path + "\n";
    return text;
}

// Both names become a single folder level and part of the manifest's base, so a slash is refused
// although safePath accepts it in file paths. "v1.0.1" passes; "v1/beta" and "latest.txt.sig" do
// not.
bool checkNames(const PublishOptions& options, std::string& error) {
    const std::string& v = options.version;
    // A version's folder lies beside latest.txt and its stamp and signature.
    if (v.empty() || v.size() > 64 || !update::safePath(v) || v.find('/') != std::string::npos ||
        v.starts_with("latest.txt")) {
        error = "Die Fassung »" + v + "« taugt nicht: 1 bis 64 Zeichen aus Buchstaben, Ziffern, »-«, ».« und »_«.";
        return false;
    }
    if (!update::safePath(options.system) || options.system.find('/') != std::string::npos) {
        error = "Das System »" + options.system + "« taugt nicht (etwa »linux« oder »windows«).";
        return false;
    }
    return true;
}

// A roll-back offers files that are already served: they must be exactly the
// installation's, so that what is signed now is what players get.
bool checkServed(const PublishOptions& options, const fs::path& releaseDir, const std::vector<update::File>& files,
                 std::string& error) {
    // Collected by the same rules as the installation, so both lists are sorted alike and an unfit
    // served file stops the roll-back too.
    std::vector<update::File> served;
    std::error_code failure;
    if (!fs::is_directory(releaseDir, failure)) {
        error = "Die Fassung " + options.version + " für " + options.system + " liegt nicht in " +
                releaseDir.string() + "; zurück geht es nur zu einer veröffentlichten Fassung.";
        return false;
    }
    if (!collect(releaseDir, served, error)) return false;
    // The executable flag is not compared; the new manifest takes it from the installation folder.
    auto same = [](const update::File& a, const update::File& b) {
        return a.path == b.path && a.size == b.size && a.sha256 == b.sha256;
    };
    // Given both ends, std::equal also fails when one side has more files than the other.
    if (!std::equal(files.begin(), files.end(), served.begin(), served.end(), same)) {
        error = "Die Dateien in " + options.from.string() + " sind nicht die der veröffentlichten Fassung " +
                options.version + " in " + releaseDir.string() + ".";
        return false;
    }
    return true;
}

}  // namespace

//------------------------------------------------------------------------------
// Keys
//------------------------------------------------------------------------------

bool makeKeyPair(std::string& privatePem, std::string& publicPem, std::string& error) {
    Random random;
    Key key;
    if (!random.ready) {
        error = MSG_NO_RANDOM;
        return false;
    }
    std::vector<unsigned char> pem(PEM_CAPACITY);
    // The steps depend on each other, and the chain stops at the first failure: choose the key
    // type, generate on P-256, write the private PEM.
    bool made = mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) == 0 &&
                mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key.pk), mbedtls_ctr_drbg_random,
                                    &random.drbg) == 0 &&
                mbedtls_pk_write_key_pem(&key.pk, pem.data(), pem.size()) == 0;
    // One buffer serves both texts, so the private one is copied out before the public one
    // overwrites it.
    if (made) privatePem = reinterpret_cast<const char*>(pem.data());
    made = made && mbedtls_pk_write_pubkey_pem(&key.pk, pem.data(), pem.size()) == 0;
    if (made) publicPem = reinterpret_cast<const char*>(pem.data());
    std::fill(pem.begin(), pem.end(), 0);
    if (!made) error = "Das Schlüsselpaar ließ sich nicht erzeugen.";
    return made;
}

bool signText(std::string_view text, const std::string& privatePem, std::string& signature, std::string& error) {
    Random random;
    Key key;
    if (!random.ready) {
        error = MSG_NO_RANDOM;
        return false;
    }
    // The PEM parser wants the terminating zero counted in the length, hence the + 1. No password
    // is passed, so an encrypted key is refused. Parsing accepts other kinds of key as well, such
    // as RSA, so type and bit length are checked afterwards.
    if (mbedtls_pk_parse_key(&key.pk, reinterpret_cast<const unsigned char*>(privatePem.c_str()), privatePem.size() + 1,
                             nullptr, 0, mbedtls_ctr_drbg_random, &random.drbg) != 0 ||
        mbedtls_pk_get_type(&key.pk) != MBEDTLS_PK_ECKEY || mbedtls_pk_get_bitlen(&key.pk) != 256) {
        error = "Der private Schlüssel ist kein EC-P-256-Schlüssel im PEM-Format.";
        return false;
    }
    std::array<unsigned char, 32> digest{};
    // The last argument 0 selects SHA-256; 1 would select SHA-224.
    mbedtls_sha256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), 0);
    std::array<unsigned char, MBEDTLS_PK_SIGNATURE_MAX_SIZE> der{};
    std::size_t length = 0;
    if (mbedtls_pk_sign(&key.pk, MBEDTLS_MD_SHA256, digest.data(), digest.size(), der.data(), der.size(), &length,
                        mbedtls_ctr_drbg_random, &random.drbg) != 0) {
        error = "Die Liste ließ sich nicht unterschreiben.";
        return false;
    }
    // A DER signature varies in length and may contain zero bytes, so the reported length decides
    // how much of the buffer is taken.
    signature.assign(reinterpret_cast<const char*>(der.data()), length);
    return true;
}

//------------------------------------------------------------------------------
// Stamp
//------------------------------------------------------------------------------

namespace {

// Derives the public half, so that an earlier stamp can be checked with nothing but the private
// key at hand. False leaves publicPem as it was, and nextSerial then relies on the clock.
bool publicKeyOf(const std::string& privatePem, std::string& publicPem) {
    Random random;
    Key key;
    std::vector<unsigned char> pem(PEM_CAPACITY);
    bool ok = random.ready &&
              mbedtls_pk_parse_key(&key.pk, reinterpret_cast<const unsigned char*>(privatePem.c_str()),
                                   privatePem.size() + 1, nullptr, 0, mbedtls_ctr_drbg_random, &random.drbg) == 0 &&
              mbedtls_pk_write_pubkey_pem(&key.pk, pem.data(), pem.size()) == 0;
    if (ok) publicPem = reinterpret_cast<const char*>(pem.data());
    return ok;
}

// The time in milliseconds since 1970, or one more than the last serial when
// that is higher. The clock carries the order even when the stamp on the
// server is lost or an older one was put back there.
std::uint64_t nextSerial(const fs::path& stampFile, const std::string& privatePem) {
    auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    // Only a stamp of this key counts: a serial planted on the server must not
    // carry every later publish with it.
    std::string publicPem;
    update::Stamp last;
    // With the clock at 1000, a last serial of 1500 gives 1501, while one of 400 gives 1000. A
    // missing, unreadable or foreign stamp leaves the clock alone to decide.
    if (publicKeyOf(privatePem, publicPem) && update::readStamp(readFile(stampFile), publicPem, last))
        return std::max(last.serial + 1, now);
    return now;
}

}  // namespace

bool signStamp(const update::Stamp& stamp, const std::string& privatePem, std::string& text, std::string& error) {
    std::string body = update::stampBody(stamp);
    std::string signature;
    if (!signText(body, privatePem, signature, error)) return false;
    // Base64 needs 4 characters for each 3 bytes begun, plus a terminating zero. For 70 bytes that
    // is 96 + 1, and this formula gives 93 + 8 = 101.
    std::vector<unsigned char> base64(signature.size() * 4 / 3 + 8);
    std::size_t length = 0;
    if (mbedtls_base64_encode(base64.data(), base64.size(), &length,
                              reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) != 0) {
        error = "Der Stempel ließ sich nicht schreiben.";
        return false;
    }
    // The signature covers the body alone, so the body must go into the file byte for byte as it
    // was signed. The length leaves out the encoder's terminating zero.
    text = body + "signature " + std::string(reinterpret_cast<const char*>(base64.data()), length) + "\n";
    return true;
}

//------------------------------------------------------------------------------
// Interface
//------------------------------------------------------------------------------

bool installationFiles(const fs::path& from, std::vector<update::File>& files, std::string& error) {
    return collect(from, files, error);
}

bool publish(const PublishOptions& options, PublishResult& result, std::string& error) {
    // Clears what an earlier call may have left; the file count and the signed flag are set again
    // only on success.
    result = PublishResult{};
    std::vector<update::File> files;
    // The names are checked first, because collecting reads and hashes the whole folder.
    if (!checkNames(options, error) || !collect(options.from, files, error)) return false;

    const std::string base = options.system + "/" + options.version + "/";
    const fs::path systemDir = options.to / options.system;
    const fs::path releaseDir = systemDir / options.version;
    std::error_code failure;
    // The two modes have opposite conditions: a roll-back needs the version's folder to exist with
    // the same files, a new publish needs it to be absent.
    if (options.rollBack) {
        if (!checkServed(options, releaseDir, files, error)) return false;
    } else if (fs::exists(releaseDir, failure)) {
        error = "Die Fassung " + options.version + " für " + options.system + " liegt in " + releaseDir.string() +
                " schon; eine veröffentlichte Fassung wird nie verändert.";
        return false;
    }
    std::string text = manifestText(options, base, files);
    update::Manifest check;
    std::string unfit;
    // Reading the text back here stops a manifest that does not parse or fit the system before
    // anything is written.
    if (!update::parseManifest(text, check) || !update::fitsSystem(check, options.system, unfit)) {
        error = "Die erzeugte Liste ist ungültig.";  // a fault of this tool: the names were all checked
        return false;
    }
    result.manifest = systemDir / "latest.txt";
    fs::path signatureFile = result.manifest;
    // Appends to the name without a separator, giving latest.txt.sig; the operator / would make a
    // subfolder.
    signatureFile += ".sig";
    fs::path stampFile = result.manifest;
    stampFile += ".stamp";
    std::string signature, stamp;
    // Signing happens before the first copy, so an unusable key fails with the web folder
    // unchanged. The stamp ties system, serial and the manifest's digest together, so text must
    // not change from here on.
    if (!options.privateKeyPem.empty()) {
        update::Stamp facts{options.system, nextSerial(stampFile, options.privateKeyPem), update::sha256Hex(text)};
        if (!signText(text, options.privateKeyPem, signature, error) ||
            !signStamp(facts, options.privateKeyPem, stamp, error))
            return false;
        result.serial = facts.serial;
    }

    if (!options.rollBack) {
        for (const update::File& file : files) {
            fs::path target = releaseDir / file.path;
            fs::create_directories(target.parent_path(), failure);
            if (!failure)
                fs::copy_file(options.from / file.path, target, fs::copy_options::overwrite_existing, failure);
            // Hashing the copy catches a bad write and also a source file that changed after it
            // was collected.
            if (failure || update::sha256OfFile(target) != file.sha256) {
                error = "Die Datei »" + file.path + "« ließ sich nicht nach " + target.string() + " kopieren.";
                return false;
            }
        }
    }
    // Summed from the list and not while copying, so that a roll-back reports its size too.
    for (const update::File& file : files) result.bytes += file.size;

    // The list last: the files it names are in place before anyone is offered
    // them, and its stamp and signature are new before it is.
    bool written = true;
    // Without a key, the signature and stamp of an earlier publish would no longer match the new
    // list, so they are removed.
    if (signature.empty()) {
        // Removing a file that does not exist sets no error, so only real failures count. With
        // written on the right, the second removal is tried even when the first one fails.
        for (const fs::path& stale : {signatureFile, stampFile}) written = (fs::remove(stale, failure), !failure) && written;
    } else {
        written = writeFile(signatureFile, signature) && writeFile(stampFile, stamp);
    }
    // When signature or stamp failed, the list is not written and latest.txt keeps its earlier
    // content.
    if (!written || !writeFile(result.manifest, text)) {
        error = "Die Liste lässt sich nicht nach " + result.manifest.string() + " schreiben.";
        return false;
    }
    result.files = static_cast<int>(files.size());
    result.signedManifest = !signature.empty();
    return true;
}

}  // namespace release
