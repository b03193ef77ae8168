// stapix_release: publishes a release of the game for its self-update, and
// makes the publisher's key pair. See README.md, "Publishing a release".
//
//   stapix_release key <private.pem> <public.pem>
//   stapix_release publish <installation folder> <version> <system> <web folder> [<private.pem>]
//   stapix_release zip <installation folder> <version> <zip file>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "tools/release/release.h"
#include "tools/release/release_zip.h"

namespace {

const char* const USAGE =
    "Aufruf:\n"
    "  stapix_release key <privat.pem> <oeffentlich.pem>\n"
    "      erzeugt das Schlüsselpaar des Herausgebers (EC P-256). Den öffentlichen\n"
    "      Schlüssel bekommt der Bau des Spiels: -DSTAPIX_UPDATE_PUBLIC_KEY=<oeffentlich.pem>.\n"
    "  stapix_release publish <Installationsordner> <Fassung> <System> <Webordner> [<privat.pem>]\n"
    "      legt die Dateien unter <Webordner>/<System>/<Fassung>/ ab und schreibt\n"
    "      <Webordner>/<System>/latest.txt, mit Schlüssel auch latest.txt.sig.\n"
    "  stapix_release zip <Installationsordner> <Fassung> <Zipdatei>\n"
    "      packt die Windows-Fassung (velbrin_stapix.exe, assets/) mit einer\n"
    "      LIESMICH.txt für Spieler in eine neue Zipdatei (nur unter Linux).\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "stapix_release: %s\n", message.c_str());
    return 1;
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return static_cast<bool>(in) || !text.empty();
}

// The private key is readable by its owner only; an existing file is never overwritten.
bool writeNew(const std::string& path, const std::string& text, mode_t mode) {
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (file == nullptr) return false;
    ::chmod(path.c_str(), mode);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

int makeKey(const std::string& privateFile, const std::string& publicFile) {
    std::string privatePem, publicPem, error;
    if (!release::makeKeyPair(privatePem, publicPem, error)) return fail(error);
    if (!writeNew(privateFile, privatePem, 0600)) return fail(privateFile + " lässt sich nicht neu anlegen (gibt es die Datei schon?).");
    if (!writeNew(publicFile, publicPem, 0644)) return fail(publicFile + " lässt sich nicht neu anlegen (gibt es die Datei schon?).");
    std::printf("Schlüsselpaar erzeugt: %s (geheim halten), %s\n", privateFile.c_str(), publicFile.c_str());
    return 0;
}

int publish(int argc, char** argv) {
    release::PublishOptions options;
    options.from = argv[2];
    options.version = argv[3];
    options.system = argv[4];
    options.to = argv[5];
    if (argc == 7 && !readText(argv[6], options.privateKeyPem))
        return fail(std::string("Der private Schlüssel ") + argv[6] + " lässt sich nicht lesen.");
    release::PublishResult result;
    std::string error;
    if (!release::publish(options, result, error)) return fail(error);
    std::printf("Fassung %s für %s veröffentlicht: %d Dateien, %llu Bytes, Liste %s%s\n", options.version.c_str(),
                options.system.c_str(), result.files, result.bytes, result.manifest.string().c_str(),
                result.signedManifest ? " mit Unterschrift" : "");
    if (!result.signedManifest)
        std::printf("Ohne Unterschrift: nur Spiele ohne eingebauten Schlüssel nehmen diese Fassung an, und nur über TLS.\n");
    return 0;
}

int makeZip(char** argv) {
    release::ZipOptions options{argv[2], argv[3], argv[4]};
    release::ZipResult result;
    std::string error;
    if (!release::makeZip(options, result, error)) return fail(error);
    std::printf("Zip %s geschrieben: %d Dateien, %llu Bytes, dazu LIESMICH.txt\n", options.to.string().c_str(),
                result.files, result.bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "key" && argc == 4) return makeKey(argv[2], argv[3]);
    if (command == "publish" && (argc == 6 || argc == 7)) return publish(argc, argv);
    if (command == "zip" && argc == 5) return makeZip(argv);
    std::fputs(USAGE, stderr);
    return 2;
}
