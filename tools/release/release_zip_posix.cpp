// The zip of a Windows release, written with libzip. The archive is written
// to a temporary file and renamed at the end (zip_close), so a failure leaves
// no half-written zip.

#include "tools/release/release_zip.h"

#include <zip.h>

#include <set>
#include <vector>

#include "tools/release/release.h"
#include "update/update.h"

namespace release {

namespace fs = std::filesystem;

namespace {

constexpr const char* PROGRAM = "velbrin_stapix.exe";
constexpr const char* README_NAME = "LIESMICH.txt";

// The lines of the read-me; "{version}" stands for the release's version.
const char* const README_LINES[] = {
    "Velbrin Stapix {version} für Windows",
    "",
    "Starten: den ganzen Inhalt dieses Archivs in einen Ordner entpacken, in dem",
    "du schreiben darfst (etwa unter Dokumente oder auf dem Desktop, nicht unter",
    "C:\\Programme), dann velbrin_stapix.exe doppelt anklicken. Der Ordner assets",
    "muss neben velbrin_stapix.exe liegen bleiben.",
    "",
    "Windows warnt beim ersten Start vielleicht vor einer unbekannten App: dann",
    "\"Weitere Informationen\" und \"Trotzdem ausführen\" wählen.",
    "",
    "Das Spiel bringt sich selbst auf den neuesten Stand: Gibt es eine neue",
    "Fassung, bietet das Hauptmenü sie an, und \"Jetzt aktualisieren\" legt sie in",
    "diesen Ordner.",
    "",
    "Tasten und Lautstärke: Hauptmenü, \"Steuerung & Musik\". Vollbild: F11 oder",
    "Alt+Enter.",
    "",
    "Einstellungen, Turnier und Online-Konto liegen in %APPDATA%\\VelbrinStapix.",
    "Entfernen: diesen Ordner löschen, die Einstellungen mit dem Ordner",
    "%APPDATA%\\VelbrinStapix.",
};

bool goodVersion(const std::string& version) {
    return !version.empty() && version.size() <= 64 && update::safePath(version) &&
           version.find('/') == std::string::npos;
}

// One archive being written; discarded unless closed successfully.
struct Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip != nullptr) zip_discard(zip);
    }
    std::string why() const { return zip_strerror(zip); }
};

// The folder entries "assets/", "assets/pics/" ... of a file's path, each once.
bool addFolders(Archive& archive, const std::string& path, std::set<std::string>& added) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash + 1);
        if (!added.insert(folder).second) continue;
        if (zip_dir_add(archive.zip, folder.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
    }
    return true;
}

bool addFile(Archive& archive, const fs::path& file, const std::string& name) {
    zip_source_t* source = zip_source_file(archive.zip, file.c_str(), 0, -1);  // -1: to its end
    if (source == nullptr) return false;
    if (zip_file_add(archive.zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

}  // namespace

std::string readMe(const std::string& version) {
    std::string text = "\xEF\xBB\xBF";  // UTF-8's byte order mark: older Notepads guess the encoding otherwise
    for (const char* line : README_LINES) {
        std::string row = line;
        if (std::size_t at = row.find("{version}"); at != std::string::npos) row.replace(at, 9, version);
        text += row + "\r\n";
    }
    return text;
}

bool makeZip(const ZipOptions& options, ZipResult& result, std::string& error) {
    result = ZipResult{};
    if (!goodVersion(options.version)) {
        error = "Die Fassung »" + options.version + "« taugt nicht: 1 bis 64 Zeichen aus Buchstaben, Ziffern, »-«, ».« und »_«.";
        return false;
    }
    std::vector<update::File> files;
    if (!installationFiles(options.from, files, error)) return false;
    bool hasProgram = false;
    for (const update::File& file : files) hasProgram = hasProgram || file.path == PROGRAM;
    if (!hasProgram) {
        error = std::string("Im Installationsordner fehlt ") + PROGRAM + "; das Zip ist für die Windows-Fassung.";
        return false;
    }

    Archive archive;
    int failure = 0;
    archive.zip = zip_open(options.to.c_str(), ZIP_CREATE | ZIP_EXCL, &failure);
    if (archive.zip == nullptr) {
        zip_error_t why;
        zip_error_init_with_code(&why, failure);
        error = "Das Zip " + options.to.string() +
                (failure == ZIP_ER_EXISTS ? " gibt es schon; es wird nie überschrieben."
                                          : " lässt sich nicht anlegen: " + std::string(zip_error_strerror(&why)));
        zip_error_fini(&why);
        return false;
    }
    std::set<std::string> folders;
    for (const update::File& file : files) {
        if (file.path == README_NAME) continue;  // the release's own read-me is written below
        if (!addFolders(archive, file.path, folders) || !addFile(archive, options.from / file.path, file.path)) {
            error = "»" + file.path + "« lässt sich nicht ins Zip legen: " + archive.why();
            return false;
        }
        ++result.files;
        result.bytes += file.size;
    }
    // libzip reads the buffer only when closing: it has to live until then.
    const std::string text = readMe(options.version);
    zip_source_t* readme = zip_source_buffer(archive.zip, text.data(), text.size(), 0);
    if (readme == nullptr || zip_file_add(archive.zip, README_NAME, readme, ZIP_FL_ENC_UTF_8) < 0) {
        if (readme != nullptr) zip_source_free(readme);
        error = std::string("Die Datei ") + README_NAME + " lässt sich nicht ins Zip legen: " + archive.why();
        return false;
    }
    if (zip_close(archive.zip) != 0) {
        error = "Das Zip " + options.to.string() + " lässt sich nicht schreiben: " + archive.why();
        return false;  // the Archive discards it: no partial file stays
    }
    archive.zip = nullptr;
    return true;
}

}  // namespace release
