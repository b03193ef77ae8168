// stapix_release: publishes a release of the game for its self-update, goes
// back to an earlier one, and makes the publisher's key pair. See README.md,
// "Publishing an update".
//
//   stapix_release key <private.pem> <public.pem>
//   stapix_release publish <installation folder> <version> <system> <web folder> [<private.pem>]
//   stapix_release rollback <installation folder> <version> <system> <web folder> [<private.pem>]
//   stapix_release zip <installation folder> <version> <zip file>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <mbedtls/platform_util.h>

#include "tools/release/new_file.h"
#include "tools/release/release.h"
#include "tools/release/release_zip.h"

namespace {

// Turns the command line into one call of the release functions and reports the outcome. The
// command word and the exact argument count together pick a handler, which may therefore index
// argv without checking again. Handlers get their results and error sentences through reference
// parameters; success goes to stdout with exit code 0, a failed command to stderr with 1, and a
// call that matches no form prints the usage text and gives 2. Private key text is held in a
// string that is wiped once the work with it is done.
const char* const USAGE =
    "Aufruf:\n"
    "  stapix_release key <privat.pem> <oeffentlich.pem>\n"
    "      erzeugt das Schlüsselpaar des Herausgebers (EC P-256). Den öffentlichen\n"
    "      Schlüssel bekommt der Bau des Spiels: -DSTAPIX_UPDATE_PUBLIC_KEY=<oeffentlich.pem>.\n"
    "  stapix_release publish <Installationsordner> <Fassung> <System> <Webordner> [<privat.pem>]\n"
    "      legt die Dateien unter <Webordner>/<System>/<Fassung>/ ab und schreibt\n"
    "      <Webordner>/<System>/latest.txt, mit Schlüssel auch latest.txt.stamp und\n"
    "      latest.txt.sig.\n"
    "  stapix_release rollback <Installationsordner> <Fassung> <System> <Webordner> [<privat.pem>]\n"
    "      bietet die schon veröffentlichte <Fassung> wieder an, mit neuer Nummer im\n"
    "      Stempel; der Installationsordner muss genau ihre Dateien enthalten.\n"
    "  stapix_release zip <Installationsordner> <Fassung> <Zipdatei>\n"
    "      packt die Windows-Fassung (velbrin_stapix.exe, assets/) mit einer\n"
    "      LIESMICH.txt für Spieler in eine neue Zipdatei (nur unter Linux).\n";

// Returns the exit code itself, so that a handler can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "stapix_release: %s\n", message.c_str());
    return 1;
}

// A file that cannot be opened leaves the stream failed and the text empty, which gives false.
bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return static_cast<bool>(in) || !text.empty();
}

int makeKey(const std::string& privateFile, const std::string& publicFile) {
    std::string privatePem, publicPem, error;
    if (!release::makeKeyPair(privatePem, publicPem, error)) return fail(error);
    // The private file is created first, with owner-only access from the start; an existing file
    // is refused, not overwritten, so an older key survives a mistyped name.
    bool made = release::createNewFile(privateFile, privatePem, true);
    // Wiped before the result is looked at, so that the failing path does not skip it.
    mbedtls_platform_zeroize(privatePem.data(), privatePem.size());
    if (!made) return fail(privateFile + " lässt sich nicht neu anlegen (gibt es die Datei schon?).");
    if (!release::createNewFile(publicFile, publicPem, false))
        return fail(publicFile + " lässt sich nicht neu anlegen (gibt es die Datei schon?).");
    std::printf("Schlüsselpaar erzeugt: %s (geheim halten), %s\n", privateFile.c_str(), publicFile.c_str());
    return 0;
}

// Serves both publish and rollback, which take the same arguments. The key file is the optional
// seventh entry of argv; with argc 6 the key text stays empty and the release goes out unsigned.
int publish(int argc, char** argv, bool rollBack) {
    release::PublishOptions options;
    options.rollBack = rollBack;
    options.from = argv[2];
    options.version = argv[3];
    options.system = argv[4];
    options.to = argv[5];
    if (argc == 7 && !readText(argv[6], options.privateKeyPem))
        return fail(std::string("Der private Schlüssel ") + argv[6] + " lässt sich nicht lesen.");
    release::PublishResult result;
    std::string error;
    bool published = release::publish(options, result, error);
    // Has to come before the early return below, so that the key text is also cleared after a
    // failed publish.
    mbedtls_platform_zeroize(options.privateKeyPem.data(), options.privateKeyPem.size());
    if (!published) return fail(error);
    std::printf("Fassung %s für %s %s: %d Dateien, %llu Bytes, Liste %s", options.version.c_str(),
                options.system.c_str(), rollBack ? "wieder angeboten" : "veröffentlicht", result.files, result.bytes,
                result.manifest.string().c_str());
    // The cast matches %llu on platforms where std::uint64_t is unsigned long.
    if (result.signedManifest) std::printf(" mit Stempel Nummer %llu", static_cast<unsigned long long>(result.serial));
    std::printf("\n");
    if (!result.signedManifest)
        std::printf("Ohne Unterschrift: nur Spiele ohne eingebauten Schlüssel nehmen diese Fassung an, und nur über TLS.\n");
    return 0;
}

// Reads argv[2] to argv[4], which exist because main asks for argc 5.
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
    // Without a command the string is empty, matches nothing below and ends in the usage text.
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "key" && argc == 4) return makeKey(argv[2], argv[3]);
    if ((command == "publish" || command == "rollback") && (argc == 6 || argc == 7))
        return publish(argc, argv, command == "rollback");
    if (command == "zip" && argc == 5) return makeZip(argv);
    std::fputs(USAGE, stderr);
    return 2;
}
