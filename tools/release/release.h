// Publishing a release for the game's self-update: the files of an
// installation folder copied under <to>/<system>/<version>/, the manifest
// <to>/<system>/latest.txt ("MARULLA-UPDATE 1") and, with the publisher's
// private key, its stamp latest.txt.stamp (update::Stamp: the publish serial
// and the manifest's digest, signed) and its plain signature latest.txt.sig
// (ECDSA P-256 over SHA-256, DER, the same as `openssl dgst -sha256 -sign`)
// for games that know no stamp yet. The folder <to> can then be served as it
// is by any static web server.
//
// Every publish has a higher serial than the last one: the time in
// milliseconds since 1970, or one more than the last serial when that is higher. Games
// refuse a stamp with a lower serial than they have seen, so going back to an
// earlier version is a publish of its own (rollBack).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"

#include "update/update.h"

namespace release {

struct PublishOptions {
    std::filesystem::path from;  // the installation folder: the program and its assets
    std::string version;         // e.g. "v1.0.1"
    std::string system;          // "linux" or "windows"
    std::filesystem::path to;    // the web server's folder
    std::string privateKeyPem;   // empty: an unsigned release (only for key-less games over TLS)
    // Offer an already published version again: `from` must hold exactly its
    // published files; only latest.txt and its stamp are written anew.
    bool rollBack = false;
};

struct PublishResult {
    int files = 0;
    unsigned long long bytes = 0;
    std::filesystem::path manifest;  // the written latest.txt
    bool signedManifest = false;
    std::uint64_t serial = 0;  // of the stamp; 0 without one
};

// False with a German sentence in `error`; nothing is published then. Each
// file is written under a temporary name and renamed, the signature and the
// stamp before latest.txt: a game that fetches latest.txt and then its stamp
// gets the new stamp with the new list, and when it got the old list first,
// its stamp no longer fits; the game then fetches both again.
bool publish(const PublishOptions& options, PublishResult& result, std::string& error);

// The files of an installation folder that make a release, sorted by path,
// with digest, size and executable flag: everything but what the game keeps
// while updating (update-neu/, *.alt, update-alt.txt, the journal). False
// with a German sentence for a missing or empty folder, a link, a name the
// game refuses or a file over 256 MiB.
bool installationFiles(const std::filesystem::path& from, std::vector<update::File>& files, std::string& error);

// A new EC P-256 key pair as PEM texts.
bool makeKeyPair(std::string& privatePem, std::string& publicPem, std::string& error);

// The DER ECDSA signature over SHA-256 of `text` with an EC P-256 private key.
bool signText(std::string_view text, const std::string& privatePem, std::string& signature, std::string& error);

// The whole text of a stamp file: update::stampBody(stamp) and the line
// "signature <base64 of signText(body)>".
bool signStamp(const update::Stamp& stamp, const std::string& privatePem, std::string& text, std::string& error);

}  // namespace release
