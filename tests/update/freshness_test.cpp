// What the game checks before it believes a release: the manifest fits its
// system and leaves the updater's own names alone, the stamp of the publish is
// genuine and exactly in its form, and the highest serial accepted from each
// source is kept in a file that survives damage and many sources.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update/update_test_util.h"
#include "tools/release/release.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using updatetest::read;
using updatetest::write;

// Tests the three checks between a downloaded release and its use: fitsSystem compares a parsed
// manifest with the running system, readStamp checks the signature and form of a stamp, and
// loadSerial and saveSerial keep one serial per source in a text file. Manifests and stamps are
// written out as text here, so the exact formats are fixed by the tests. The stamp tests sign with
// fresh key pairs, which lets them put a genuine signature under a malformed text. This constant
// is a digest in form, 64 hexadecimal digits.
const std::string DIGEST(64, 'c');
// The end of the German refusal that follows the file name; the path stands before it exactly as
// the manifest spells it, also in odd case or with trailing dots.
const std::string RESERVED_END = ", die dem Update selbst vorbehalten ist; das Spiel lehnt sie ab.";

// The base has to begin with the system's name and a slash and go on with a further folder. The
// path is the one file whose name is under test.
struct FitCase {
    const char* base;
    const char* path;
    const char* system;
    std::string error;  // empty: the manifest fits
};

TEST(FitsSystem, RefusesOtherSystemsAndTheUpdatersOwnNames) {
    const std::string other = update::OTHER_SYSTEM_MESSAGE;
    const std::string named = "Die Liste der neuen Fassung nennt die Datei ";
    // Three rules are covered: the bookkeeping files are reserved at the top level, the folder
    // update-neu is reserved there with all it holds, and a name ending in .alt is reserved at any
    // depth, as a file or a folder. Near misses such as velbrin_stapix.alte or a deeper update-neu
    // still fit.
    const std::vector<FitCase> cases = {
        {"linux/v2/", "velbrin_stapix", "linux", ""},
        {"windows/v2/", "velbrin_stapix.exe", "windows", ""},
        {"linux/kanal/v2/", "assets/update-neu/bild.png", "linux", ""},  // only the top folder is staging
        {"linux/v2/", "assets/update-alt.txt", "linux", ""},
        {"linux/v2/", "velbrin_stapix.alte", "linux", ""},
        {"linux/v2/", "update-alt.txt.bak", "linux", ""},
        {"windows/v2/", "velbrin_stapix", "linux", other},
        {"linux/v2/", "velbrin_stapix.exe", "windows", other},
        {"linux/", "velbrin_stapix", "linux", other},  // the system's folder itself holds latest.txt
        {"linuxx/v2/", "velbrin_stapix", "linux", other},
        {"v2/", "velbrin_stapix", "linux", other},
        {"linux/v2/", "velbrin_stapix", "", other},
        {"linux/v2/", "update-alt.txt", "linux", named + "update-alt.txt" + RESERVED_END},
        {"linux/v2/", "update-journal.txt", "linux", named + "update-journal.txt" + RESERVED_END},
        {"linux/v2/", "update-journal.tmp", "linux", named + "update-journal.tmp" + RESERVED_END},
        {"linux/v2/", "update-neu/velbrin_stapix", "linux", named + "update-neu/velbrin_stapix" + RESERVED_END},
        {"linux/v2/", "update-neu", "linux", named + "update-neu" + RESERVED_END},
        {"linux/v2/", "velbrin_stapix.alt", "linux", named + "velbrin_stapix.alt" + RESERVED_END},
        {"linux/v2/", "assets/x.alt/bild.png", "linux", named + "assets/x.alt/bild.png" + RESERVED_END},
        // The same names as Windows finds them: any case, trailing dots dropped.
        {"windows/v2/", "Update-Alt.TXT", "windows", named + "Update-Alt.TXT" + RESERVED_END},
        {"windows/v2/", "UPDATE-NEU/a.txt", "windows", named + "UPDATE-NEU/a.txt" + RESERVED_END},
        {"windows/v2/", "update-neu./a.txt", "windows", named + "update-neu./a.txt" + RESERVED_END},
        {"windows/v2/", "update-journal.txt..", "windows", named + "update-journal.txt.." + RESERVED_END},
        {"windows/v2/", "velbrin_stapix.exe.ALT.", "windows", named + "velbrin_stapix.exe.ALT." + RESERVED_END},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + c.path + " for " + c.system);
        update::Manifest manifest;
        // The harmless a.txt comes first, so a check that stopped after the first file would miss
        // the reserved name in the second.
        std::string text = "MARULLA-UPDATE 1\nversion v2\nbase " + std::string(c.base) + "\nfile " + DIGEST +
                           " 1 - a.txt\nfile " + DIGEST + " 1 x " + c.path + "\n";
        // Parsing accepts reserved names and foreign bases alike; refusing them is left to
        // fitsSystem, which is why this must succeed for each row.
        ASSERT_TRUE(update::parseManifest(text, manifest));
        std::string error;
        EXPECT_EQ(update::fitsSystem(manifest, c.system, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        // The beginning of the message tells the two refusals apart: reservedName judges the path
        // alone, so it has to be false where just the system is wrong.
        EXPECT_EQ(update::reservedName(c.path), c.error.starts_with(named));
    }
}

class StampTest : public ::testing::Test {
protected:
    // Each test gets two new key pairs: one for genuine stamps, and a stranger's for signatures
    // and keys that must not match.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(release::makeKeyPair(privatePem, publicPem, error)) << error;
        ASSERT_TRUE(release::makeKeyPair(strangerPem, strangerPublicPem, error)) << error;
    }
    // A stamp file whose signature covers `body` as it stands, made here
    // independently of the release tool's own.
    static std::string signedText(const std::string& body, const std::string& key) {
        std::string signature, error;
        // Whatever the body says is signed, malformed texts included. A refusal of such a stamp
        // then has to come from the check of its form, since the signature is in order.
        EXPECT_TRUE(release::signText(body, key, signature, error)) << error;
        return body + "signature " + base64(signature) + "\n";
    }
    static std::string base64(const std::string& bytes) {
        static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            // Three bytes are packed into 24 bits and read out as four groups of six. The casts
            // keep bytes from 0x80 on from being widened as negative numbers, which would set the
            // upper bits.
            unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
            out += DIGITS[(value >> 18) & 63];
            out += DIGITS[(value >> 12) & 63];
            // Missing bytes at the end become padding: the single byte 0x61 gives the groups 24
            // and 16, which are Y and Q, and so "YQ==".
            out += i + 1 < bytes.size() ? DIGITS[(value >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? DIGITS[value & 63] : '=';
        }
        return out;
    }

    std::string privatePem, publicPem, strangerPem, strangerPublicPem;
};

TEST_F(StampTest, GenuineStampIsReadBack) {
    const update::Stamp stamp{"windows", 1718000000, update::sha256Hex("MARULLA-UPDATE 1\n")};
    std::string text, error;
    ASSERT_TRUE(release::signStamp(stamp, privatePem, text, error)) << error;
    EXPECT_TRUE(text.starts_with("MARULLA-STEMPEL 1\nsystem windows\nserial 1718000000\nsha256 " + stamp.sha256 +
                                 "\nsignature "))
        << text;
    update::Stamp read;
    ASSERT_TRUE(update::readStamp(text, publicPem, read));
    EXPECT_EQ(read.system, "windows");
    EXPECT_EQ(read.serial, 1718000000u);
    EXPECT_EQ(read.sha256, stamp.sha256);
    EXPECT_FALSE(update::readStamp(text, strangerPublicPem, read)) << "a stranger's key believed";
    // The variable still held the values of the successful read above, so the 0 shows that a
    // refusal resets the result and leaves no older stamp standing.
    EXPECT_EQ(read.serial, 0u) << "a refused stamp leaves its fields";
}

TEST_F(StampTest, AnyChangeOrOtherFormIsRefused) {
    const std::string body = "MARULLA-STEMPEL 1\nsystem linux\nserial 42\nsha256 " + DIGEST + "\n";
    const std::string genuine = signedText(body, privatePem);
    update::Stamp read;
    // The unchanged stamp has to be accepted first; otherwise the refusals below could all have
    // some other cause.
    ASSERT_TRUE(update::readStamp(genuine, publicPem, read));
    // Replaces the first match only, so the row with CR LF changes a single line end. The text
    // searched for has to occur, since std::string::replace throws when given npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = genuine;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Rows made with replaced break the signature, those made with signedText and the private key
    // carry a valid one and test the form. The serial of 20 digits is still below 2^64, so it is
    // not an overflow of 64 bits that rules it out. substr(17) skips the first line's 17
    // characters, version digit included, and keeps its line feed.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"higher serial, old signature", replaced("serial 42", "serial 43")},
        {"other system, old signature", replaced("system linux", "system windows")},
        {"other digest, old signature", replaced(DIGEST, std::string(64, 'd'))},
        {"signed by a stranger", signedText(body, strangerPem)},
        {"leading zero in a signed serial",
         signedText("MARULLA-STEMPEL 1\nsystem linux\nserial 042\nsha256 " + DIGEST + "\n", privatePem)},
        {"serial 0, signed", signedText("MARULLA-STEMPEL 1\nsystem linux\nserial 0\nsha256 " + DIGEST + "\n", privatePem)},
        {"serial of 20 digits, signed",
         signedText("MARULLA-STEMPEL 1\nsystem linux\nserial 12345678901234567890\nsha256 " + DIGEST + "\n", privatePem)},
        {"short digest, signed", signedText("MARULLA-STEMPEL 1\nsystem linux\nserial 4\nsha256 abc\n", privatePem)},
        {"system with a slash, signed",
         signedText("MARULLA-STEMPEL 1\nsystem linux/v1\nserial 4\nsha256 " + DIGEST + "\n", privatePem)},
        {"lines in another order, signed",
         signedText("MARULLA-STEMPEL 1\nserial 42\nsystem linux\nsha256 " + DIGEST + "\n", privatePem)},
        {"other format version, signed", signedText("MARULLA-STEMPEL 2" + body.substr(17), privatePem)},
        {"CR LF line ends", replaced("\n", "\r\n")},
        {"no final line feed", genuine.substr(0, genuine.size() - 1)},
        {"a line after the signature", genuine + "serial 99\n"},
        {"no signature line", body},
        {"signature not base64", body + "signature !!!!\n"},
        {"signature of garbage", body + "signature " + base64("keine Unterschrift") + "\n"},
        {"empty", ""},
    };
    for (const auto& [name, text] : refused) {
        EXPECT_FALSE(update::readStamp(text, publicPem, read)) << name;
    }
}

TEST(SerialFile, KeepsTheHighestSerialOfEachSource) {
    updatetest::Folder folder;
    // The folder in between does not exist yet, so loading has to cope with a missing path and the
    // first save has to create it.
    const fs::path file = folder.path / "VelbrinStapix/update-stand.txt";
    const std::string linuxSource = "update.example:443/linux";
    const std::string windows = "update.example:443/windows";
    EXPECT_EQ(update::loadSerial(file, linuxSource), 0u) << "no file yet";

    ASSERT_TRUE(update::saveSerial(file, linuxSource, 1718000000));  // the folder is made
    ASSERT_TRUE(update::saveSerial(file, windows, 1718000500));
    ASSERT_TRUE(update::saveSerial(file, linuxSource, 1718000900));
    EXPECT_EQ(update::loadSerial(file, linuxSource), 1718000900u);
    EXPECT_EQ(update::loadSerial(file, windows), 1718000500u);
    // The port belongs to the source: 8443 has no entry of its own and must not get the serial of
    // 443.
    EXPECT_EQ(update::loadSerial(file, "update.example:8443/linux"), 0u);
    // Saving takes out the source's old line and appends the new one, so linux, saved last, stands
    // below windows. The order of the lines is the order of the saves.
    EXPECT_EQ(read(file), "1718000500 update.example:443/windows\n1718000900 update.example:443/linux\n");

    // Damaged lines are skipped, each on its own; the rest still counts.
    write(file, "kaputt\n12\n-3 a:1/linux\n 5 a:1/linux\n18446744073709551616 a:1/linux\n7 a:1/linux\r\n"
                "9 " + windows + "\n");
    // Skipped before this line were one with no number, one with no source, a negative serial, a
    // leading blank and 2^64, which is one too large. The line with 7 ends in CR LF and still
    // counts, its source read without the CR.
    EXPECT_EQ(update::loadSerial(file, "a:1/linux"), 7u);
    EXPECT_EQ(update::loadSerial(file, windows), 9u);
    ASSERT_TRUE(update::saveSerial(file, linuxSource, 3));
    // A save writes back the readable lines only, so the damaged ones are gone and the CR with
    // them.
    EXPECT_EQ(read(file), "7 a:1/linux\n9 " + windows + "\n3 " + linuxSource + "\n");

    // Many sources: the file keeps the newest 32.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(update::saveSerial(file, "quelle" + std::to_string(i) + ":80/linux", 100 + i));
    // Of the 40 new sources the last 32 stay, numbers 8 to 39, with serials 108 to 139. Number 7
    // is the first to fall out, and the three older sources are gone as well.
    EXPECT_EQ(update::loadSerial(file, "quelle39:80/linux"), 139u);
    EXPECT_EQ(update::loadSerial(file, "quelle8:80/linux"), 108u);
    EXPECT_EQ(update::loadSerial(file, "quelle7:80/linux"), 0u);
    EXPECT_EQ(update::loadSerial(file, linuxSource), 0u);

    // Where nothing can be written, saving fails and leaves no stray file.
    write(folder.path / "eine-datei", "kein Ordner");
    // The parent of this path is an ordinary file, so the folder cannot be made and the failure
    // has to be reported by the return value.
    EXPECT_FALSE(update::saveSerial(folder.path / "eine-datei/update-stand.txt", linuxSource, 5));
    std::size_t entries = 0;
    // Looks into the folder of the many saves above, where nothing but the serial file itself may
    // remain.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) entries += entry.path() != file;
    EXPECT_EQ(entries, 0u) << "a temporary file was left";
}

}  // namespace
