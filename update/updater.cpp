// The Updater: a facade on the main thread and at most one worker thread at a
// time that checks for a release or downloads, verifies, stages and installs
// it. Both share Impl through reference counting, so a running check can be
// left behind when the facade goes.
//
// Index of this file
// - Impl: shared state, requests, runCheck, runInstall
// - Facade

#include "update/update.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "net/https.h"

namespace update {

namespace fs = std::filesystem;

namespace {

const char* const MSG_NO_CONNECTION = "Keine Verbindung zum Update-Server: ";
const char* const MSG_BAD_MANIFEST = "Die Liste der neuen Fassung ist beschädigt.";
const char* const MSG_UNSIGNED = "Die Liste der neuen Fassung ist nicht unterschrieben.";
const char* const MSG_BAD_SIGNATURE = "Die Unterschrift der Liste der neuen Fassung stimmt nicht.";
const char* const MSG_STALE = "Der Update-Server bietet eine ältere Liste an als zuletzt; das Spiel lehnt sie ab.";
const char* const MSG_PUBLISHING =
    "Auf dem Update-Server wird gerade eine neue Fassung abgelegt; das Spiel fragt beim nächsten Mal wieder.";
const char* const MSG_PLAIN_WITHOUT_KEY =
    "Ohne den Schlüssel des Herausgebers lädt das Spiel Updates nur über eine verschlüsselte Verbindung.";
const char* const MSG_DOWNLOAD_FAILED = "Das Update ließ sich nicht laden: ";
const char* const MSG_CORRUPT_FILE = "Eine Datei des Updates ist beschädigt angekommen: ";
const char* const MSG_CANNOT_STAGE = "Das Update lässt sich nicht speichern. Ist der Ordner des Spiels schreibgeschützt?";
const char* const MSG_NOT_FOUND = "Auf dem Server liegt diese Datei nicht (404).";  // as net::httpGet says it

// latest.txt and its stamp are replaced one after the other while a release is
// published: a stamp for another text is fetched again with the text, a few times.
constexpr int CONSISTENT_ATTEMPTS = 3;
constexpr auto ATTEMPT_PAUSE = std::chrono::milliseconds(250);

}  // namespace

//------------------------------------------------------------------------------
// Impl
//------------------------------------------------------------------------------

struct Updater::Impl {
    Options options;
    mutable std::mutex mutex;
    int state = Idle;
    std::string error;
    bool refused = false;
    Manifest manifest;
    std::uint64_t acceptedSerial = 0;  // the highest of this run; only workers use it, one after the other
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancel{false};
    std::thread worker;

    static void start(const std::shared_ptr<Impl>& self, void (Impl::*step)()) {
        self->worker = std::thread([self, step] { ((*self).*step)(); });
    }

    net::HttpRequest request(const std::string& path, std::uint64_t maxBytes) const {
        net::HttpRequest request;
        request.host = options.host;
        request.port = options.port;
        request.tls = options.tls;
        request.trust = options.trust;
        request.timeoutMs = options.timeoutMs;
        request.path = path;
        request.maxBytes = maxBytes;
        return request;
    }

    void finish(int finalState, const std::string& message, bool refusal = false) {
        std::lock_guard<std::mutex> lock(mutex);
        state = finalState;
        error = message;
        refused = refusal;
    }

    enum Verdict { Believed, Unbelieved, Refused };

    // Fetches latest.txt and, with a key, its stamp, until the stamp speaks of
    // the text fetched. Believed: `text` is what the publisher (or, without a
    // key, the TLS server) offers, and `stamp` says when it was published.
    Verdict fetchManifest(const std::string& manifestPath, std::string& text, Stamp& stamp, std::string& message) {
        if (!options.tls && options.publicKey.empty()) {
            message = MSG_PLAIN_WITHOUT_KEY;
            return Unbelieved;
        }
        for (int attempt = 1;; ++attempt) {
            std::string fetchError;
            if (!net::httpGet(request(manifestPath, MAX_MANIFEST_SIZE), text, fetchError)) {
                message = MSG_NO_CONNECTION + fetchError;
                return Unbelieved;
            }
            if (options.publicKey.empty()) return Believed;
            std::string stampText;
            if (!net::httpGet(request(manifestPath + ".stamp", MAX_STAMP_SIZE), stampText, fetchError)) {
                message = fetchError == MSG_NOT_FOUND ? MSG_UNSIGNED : MSG_NO_CONNECTION + fetchError;
                return Unbelieved;
            }
            if (!readStamp(stampText, options.publicKey, stamp)) {
                message = MSG_BAD_SIGNATURE;
                return Unbelieved;
            }
            if (stamp.system != options.system) {
                message = OTHER_SYSTEM_MESSAGE;
                return Refused;
            }
            if (stamp.sha256 == sha256Hex(text)) return Believed;
            // A genuine stamp of another text: a publish under way, or a cache
            // that has one of the two files older. Not a forgery.
            if (attempt == CONSISTENT_ATTEMPTS || cancel.load()) {
                message = MSG_PUBLISHING;
                return Unbelieved;
            }
            std::this_thread::sleep_for(ATTEMPT_PAUSE);
        }
    }

    // The source whose serials are compared: the same server may serve both systems.
    std::string serialSource() const {
        return options.host + ":" + std::to_string(options.port) + "/" + options.system;
    }

    // A stamp older than one accepted before (or than the game itself) is an
    // old release served again: refused. A newer one raises the mark.
    bool fresh(const Stamp& stamp) {
        std::uint64_t kept = options.serialFile.empty() ? 0 : loadSerial(options.serialFile, serialSource());
        if (stamp.serial < std::max({options.minimumSerial, acceptedSerial, kept})) return false;
        acceptedSerial = stamp.serial;
        // Not kept (a read-only folder): the mark holds for this run only, which is no reason to refuse.
        if (!options.serialFile.empty() && stamp.serial > kept) saveSerial(options.serialFile, serialSource(), stamp.serial);
        return true;
    }

    void runCheck() {
        std::string text;
        std::string message;
        Stamp stamp;
        Verdict verdict = fetchManifest("/" + options.system + "/latest.txt", text, stamp, message);
        if (verdict != Believed) {
            finish(Failed, message, verdict == Refused);
            return;
        }
        Manifest parsed;
        if (!parseManifest(text, parsed)) {
            finish(Failed, MSG_BAD_MANIFEST);
            return;
        }
        if (!fitsSystem(parsed, options.system, message)) {
            finish(Failed, message, true);
            return;
        }
        if (!options.publicKey.empty() && !fresh(stamp)) {
            finish(Failed, MSG_STALE, true);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        manifest = std::move(parsed);
        state = isNewer(options.currentVersion, manifest.version) ? Available : UpToDate;
    }

    // Downloads one file, checks it and writes it below the staging folder.
    // Empty on success, otherwise the message for the user.
    std::string stage(const File& file, const fs::path& stagingDir) {
        std::uint64_t before = done.load();
        net::HttpRequest get = request("/" + manifest.base + file.path, file.size);
        get.progress = [this, before](std::uint64_t received, std::uint64_t) {
            done.store(before + received);
            return !cancel.load();
        };
        std::string body;
        std::string fetchError;
        if (!net::httpGet(get, body, fetchError)) return MSG_DOWNLOAD_FAILED + fetchError;
        if (body.size() != file.size || sha256Hex(body) != file.sha256) return MSG_CORRUPT_FILE + file.path;
        done.store(before + file.size);  // a file of 0 bytes reports no progress

        fs::path target = stagingDir / fs::u8path(file.path);
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.close();
        return out ? std::string() : MSG_CANNOT_STAGE;
    }

    void runInstall() {
        fs::path stagingDir = options.installDir / "update-neu";
        std::error_code ignored;
        fs::remove_all(stagingDir, ignored);
        std::vector<File> files = changedFiles(manifest, options.installDir);
        std::uint64_t sum = 0;
        for (const File& file : files) sum += file.size;
        done.store(0);
        total.store(sum);

        for (const File& file : files) {
            std::string message = stage(file, stagingDir);
            if (!message.empty()) {
                fs::remove_all(stagingDir, ignored);
                finish(Failed, message);
                return;
            }
        }
        std::string message;
        if (!installFiles(options.installDir, stagingDir, files, message)) {
            fs::remove_all(stagingDir, ignored);
            finish(Failed, message);
            return;
        }
        finish(Installed, "");
    }
};

//------------------------------------------------------------------------------
// Facade
//------------------------------------------------------------------------------

Updater::Updater(Options options) : impl(std::make_shared<Impl>()) { impl->options = std::move(options); }

Updater::~Updater() {
    impl->cancel.store(true);
    if (!impl->worker.joinable()) return;
    if (state() == Installing) {
        impl->worker.join();  // the download stops at its next progress report
    } else {
        impl->worker.detach();  // a check may still wait on the network; it keeps its own reference
    }
}

int Updater::state() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->state;
}

std::string Updater::offeredVersion() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->manifest.version;
}

std::string Updater::error() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->error;
}

bool Updater::refused() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->state == Failed && impl->refused;
}

float Updater::progress() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->state == Installed) return 1.0f;
    std::uint64_t total = impl->total.load();
    if (impl->state != Installing || total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(impl->done.load()) / static_cast<double>(total));
}

void Updater::check() {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->state == Checking || impl->state == Installing || impl->state == Installed) return;
        impl->state = Checking;
        impl->error.clear();
        impl->refused = false;
    }
    if (impl->worker.joinable()) impl->worker.join();
    Impl::start(impl, &Impl::runCheck);
}

void Updater::install() {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->state != Available) return;
        impl->state = Installing;
        impl->error.clear();
    }
    if (impl->worker.joinable()) impl->worker.join();
    Impl::start(impl, &Impl::runInstall);
}

}  // namespace update
