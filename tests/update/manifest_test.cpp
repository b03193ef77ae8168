// The release manifest's rules, the update-source setting, the digests and
// the choice of changed files in a real temporary folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update/update_test_util.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;

// Sixty-four lower-case hex digits have the shape the parser asks of a digest. The tests that use
// it compare no file with it, so its value need not belong to real content.
const std::string DIGEST_A(64, 'a');
// The three opening lines of a well-formed manifest, each with its line feed, so that cases can
// append to them. Alone the text is refused, because a manifest needs at least one file line.
const std::string HEAD = "MARULLA-UPDATE 1\nversion v1.0.1\nbase v1.0.1/\n";

// One row of the table: the name is printed when the row fails, and valid is the result expected
// from parseManifest.
struct ManifestCase {
    const char* name;
    std::string text;
    bool valid;
};

// Adds the keyword and the line feed and checks nothing, so a case can pass broken fields: digest,
// size, flag and path, in that order.
std::string fileLine(const std::string& rest) { return "file " + rest + "\n"; }

// The accepted rows show what the format tolerates, and the refused ones mostly spoil a single
// thing in an otherwise good text, so a failing row points at the rule concerned.
TEST(ParseManifest, AcceptsOnlyWellFormedTexts) {
    const std::string goodFile = fileLine(DIGEST_A + " 12 x velbrin_stapix");
    // Neighbouring rows mark the limits. 256 MiB is 268435456 bytes and passes, one byte more does
    // not. 0000000000001 has the value 1 and still fails for its 13 digits, so length is judged
    // apart from value. A repeated version or base line is allowed, a repeated path is not.
    const std::vector<ManifestCase> cases = {
        {"minimal", HEAD + goodFile, true},
        {"no final line feed", HEAD + "file " + DIGEST_A + " 12 x velbrin_stapix", true},
        {"tabs and several spaces between fields", HEAD + fileLine(DIGEST_A + "\t 7\t- assets/a.png"), true},
        {"size 0", HEAD + fileLine(DIGEST_A + " 0 - leer.txt"), true},
        {"largest size", HEAD + fileLine(DIGEST_A + " 268435456 - gross.bin"), true},
        {"empty lines", "MARULLA-UPDATE 1\n\nversion v2\n\nbase a/b/\n" + goodFile + "\n", true},
        {"later version and base lines win", HEAD + "version v9\nbase x/\n" + goodFile, true},
        {"CR LF line ends", "MARULLA-UPDATE 1\r\nversion v1\r\nbase b/\r\n" + goodFile, false},
        {"wrong first line", "MARULLA-UPDATE 2\nversion v1\nbase b/\n" + goodFile, false},
        {"version with trailing space", "MARULLA-UPDATE 1\nversion v1 \nbase b/\n" + goodFile, false},
        {"version with a slash", "MARULLA-UPDATE 1\nversion v/1\nbase b/\n" + goodFile, false},
        {"version of 65 bytes", "MARULLA-UPDATE 1\nversion " + std::string(65, 'v') + "\nbase b/\n" + goodFile, false},
        {"base without final slash", "MARULLA-UPDATE 1\nversion v1\nbase b\n" + goodFile, false},
        {"base of a slash alone", "MARULLA-UPDATE 1\nversion v1\nbase /\n" + goodFile, false},
        {"base of two segments", "MARULLA-UPDATE 1\nversion v1\nbase linux/v1/\n" + goodFile, true},
        {"digest in upper case", HEAD + fileLine(std::string(63, 'a') + "A 1 x p"), false},
        {"digest of 63 digits", HEAD + fileLine(std::string(63, 'a') + " 1 x p"), false},
        {"size of 13 digits", HEAD + fileLine(DIGEST_A + " 0000000000001 x p"), false},
        {"size above 256 MiB", HEAD + fileLine(DIGEST_A + " 268435457 x p"), false},
        {"negative size", HEAD + fileLine(DIGEST_A + " -1 x p"), false},
        {"flag in upper case", HEAD + fileLine(DIGEST_A + " 1 X p"), false},
        {"path with ..", HEAD + fileLine(DIGEST_A + " 1 x a/../p"), false},
        {"path with a doubled slash", HEAD + fileLine(DIGEST_A + " 1 x a//p"), false},
        {"segment starting with a dot", HEAD + fileLine(DIGEST_A + " 1 x a/.p"), false},
        {"segment starting with a dash", HEAD + fileLine(DIGEST_A + " 1 x -p"), false},
        {"path with a backslash", HEAD + fileLine(DIGEST_A + " 1 x a\\p"), false},
        {"fifth field", HEAD + fileLine(DIGEST_A + " 1 x p q"), false},
        {"three fields", HEAD + fileLine(DIGEST_A + " 1 x"), false},
        {"same path twice", HEAD + goodFile + goodFile, false},
        {"no file line", HEAD, false},
        {"no version", "MARULLA-UPDATE 1\nbase b/\n" + goodFile, false},
        {"prefix without its space", HEAD + "version\n" + goodFile, false},
        {"known prefix in another case", HEAD + "File " + DIGEST_A + " 1 x q\n" + goodFile, false},
        {"unknown line", HEAD + "kommentar\n" + goodFile, false},
    };
    // A fresh manifest for each row keeps one result from leaking into the next, and EXPECT
    // instead of ASSERT lets the remaining rows run after a failure.
    for (const ManifestCase& c : cases) {
        update::Manifest manifest;
        EXPECT_EQ(update::parseManifest(c.text, manifest), c.valid) << c.name;
    }
}

TEST(ParseManifest, KeepsFieldsAndFileOrder) {
    update::Manifest manifest;
    // A value set beforehand shows that parsing replaces what the manifest held.
    manifest.version = "alt";
    ASSERT_TRUE(update::parseManifest(HEAD + fileLine(DIGEST_A + " 12 x velbrin_stapix") +
                                          fileLine(std::string(64, '0') + " 3 - assets/pics/a.png"),
                                      manifest));
    EXPECT_EQ(manifest.version, "v1.0.1");
    EXPECT_EQ(manifest.base, "v1.0.1/");
    // Must stop the test on a mismatch, since the lines below index both entries without a further
    // check.
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].path, "velbrin_stapix");
    EXPECT_EQ(manifest.files[0].size, 12u);
    // The flag field x becomes true here, and the - of the second line becomes false.
    EXPECT_TRUE(manifest.files[0].executable);
    EXPECT_EQ(manifest.files[0].sha256, DIGEST_A);
    EXPECT_EQ(manifest.files[1].path, "assets/pics/a.png");
    EXPECT_FALSE(manifest.files[1].executable);
}

TEST(SafePath, AllowsOnlyPlainRelativeNames) {
    EXPECT_TRUE(update::safePath("assets/pics/bg.png"));
    EXPECT_TRUE(update::safePath("a_b-c.d"));
    // The length limit from both sides: 200 bytes pass, 201 do not.
    EXPECT_TRUE(update::safePath(std::string(200, 'a')));
    EXPECT_FALSE(update::safePath(std::string(201, 'a')));
    // Besides leaving the folder through .. or a leading slash, names with spaces, backslashes,
    // colons or bytes outside ASCII are refused. The two escapes are the UTF-8 bytes of an a with
    // umlaut; the r after them is no hex digit, so the second escape ends there.
    for (const char* bad : {"", "/abs", "a/", "a//b", ".", "..", "a/../b", ".hidden", "-rf", "a b", "a\\b", "c:x",
                            "\xc3\xa4rger", "a/./b"})
        EXPECT_FALSE(update::safePath(bad)) << bad;
}

// The first argument is the installed version, the second the offered one. They are compared for
// being different, and an empty text on either side means no offer.
TEST(IsNewer, OffersEveryOtherVersionUnlessDevelopment) {
    EXPECT_TRUE(update::isNewer("v1.0.0", "v1.0.1"));
    EXPECT_TRUE(update::isNewer("v1.0.0", "v0.9.0"));  // versions have no order
    EXPECT_FALSE(update::isNewer("v1.0.0", "v1.0.0"));
    EXPECT_FALSE(update::isNewer("dev", "v1.0.1"));
    EXPECT_FALSE(update::isNewer("", "v1.0.1"));
    EXPECT_FALSE(update::isNewer("v1.0.0", ""));
}

TEST(SystemName, NamesThisPlatform) {
#ifdef _WIN32
    // STREQ compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(update::systemName(), "windows");
#else
    EXPECT_STREQ(update::systemName(), "linux");
#endif
}

// host, port and tls count in valid rows alone; in refused rows they are fillers that the loop
// never compares.
struct SourceCase {
    std::string source;
    bool valid;
    std::string host;
    int port;
    bool tls;
};

// The prefix plain: switches TLS off and moves the default port from 443 to 80; a port written out
// overrides either default. An IPv6 address stands in brackets, which are not part of the
// resulting host.
TEST(ParseSource, ReadsHostPortAndPlainPrefix) {
    // Ports run from 1 to 65535: 65535 is accepted, 0 and 65536 are refused. A colon with nothing
    // after it is an error and does not mean the default port.
    const std::vector<SourceCase> cases = {
        {"", true, update::DEFAULT_HOST, 443, true},
        {"updates.example", true, "updates.example", 443, true},
        {"updates.example:8443", true, "updates.example", 8443, true},
        {"plain:updates.example", true, "updates.example", 80, false},
        {"plain:127.0.0.1:8080", true, "127.0.0.1", 8080, false},
        {"[::1]:65535", true, "::1", 65535, true},
        {"h:0", false, "", 0, false},
        {"h:65536", false, "", 0, false},
        {"h:100000", false, "", 0, false},
        {"h:", false, "", 0, false},
        {":80", false, "", 0, false},
        {"plain:", false, "", 0, false},
        {"h:8a", false, "", 0, false},
        {"a host", false, "", 0, false},
        {"host/path", false, "", 0, false},
    };
    for (const SourceCase& c : cases) {
        // Recognisable start values: a refused source must leave host as it was, and a valid one
        // must overwrite the port -1.
        std::string host = "unverändert";
        int port = -1;
        bool tls = false;
        // ASSERT ends the whole test at the first wrong verdict, so later rows are not tried then.
        ASSERT_EQ(update::parseSource(c.source, host, port, tls), c.valid) << c.source;
        if (!c.valid) {
            EXPECT_EQ(host, "unverändert") << c.source;
            continue;
        }
        EXPECT_EQ(host, c.host) << c.source;
        EXPECT_EQ(port, c.port) << c.source;
        EXPECT_EQ(tls, c.tls) << c.source;
    }
}

TEST(Sha256, KnownDigestsAndFilesOfManyBlocks) {
    EXPECT_EQ(update::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(update::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    updatetest::Folder folder;
    // 196625 bytes, which is three times 64 KiB and 17 more, so reading in blocks has to deal with
    // a short last one.
    std::string content = updatetest::bytes(3 * 65536 + 17, 7);
    updatetest::write(folder.path / "f.bin", content);
    // The in-memory digest was checked against known values above, so a difference here would lie
    // in reading the file.
    EXPECT_EQ(update::sha256OfFile(folder.path / "f.bin"), update::sha256Hex(content));
    // Failure gives an empty text, which cannot be confused with the 64-digit digest of an empty
    // file.
    EXPECT_EQ(update::sha256OfFile(folder.path / "fehlt.bin"), "");
    EXPECT_EQ(update::sha256OfFile(folder.path), "");  // a folder is not a readable file
}

TEST(ChangedFiles, ComparesSizeThenDigestAndKeepsManifestOrder) {
    updatetest::Folder folder;
    update::Manifest manifest;
    manifest.version = "v2";
    manifest.base = "v2/";
    const std::vector<std::pair<std::string, std::string>> release = {
        {"same.txt", "gleich"}, {"other.txt", "neuer Inhalt"}, {"sized.txt", "abcdef"}, {"missing.txt", "neu"},
        {"dir", "ein Ordner ist keine Datei"}};
    // Size and digest come from the content itself, so the manifest describes exactly these texts,
    // whatever later lies in the folder.
    for (const auto& [path, content] : release)
        manifest.files.push_back({update::sha256Hex(content), content.size(), false, path});

    EXPECT_EQ(update::changedFiles(manifest, folder.path).size(), release.size());  // empty folder: everything

    updatetest::write(folder.path / "same.txt", "gleich");
    // 13 bytes against the 12 of the release, so the size alone already shows the change.
    updatetest::write(folder.path / "other.txt", "alter Inhalt!");
    updatetest::write(folder.path / "sized.txt", "abcdeX");  // right size, wrong digest
    // A folder standing at a file's path counts as changed, just like a missing file.
    fs::create_directory(folder.path / "dir");
    std::vector<update::File> changed = update::changedFiles(manifest, folder.path);
    std::vector<std::string> paths;
    for (const update::File& file : changed) paths.push_back(file.path);
    // Comparing whole lists checks names, number and order at once; same.txt has dropped out.
    EXPECT_EQ(paths, (std::vector<std::string>{"other.txt", "sized.txt", "missing.txt", "dir"}));
}

}  // namespace
