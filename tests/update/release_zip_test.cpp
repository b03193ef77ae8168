// The zip of a Windows release: Info-ZIP's unzip (Debian's, an independent
// reader) unpacks exactly the installation's release files and the read-me;
// and what cannot make a good zip is refused without leaving a file behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "tests/update/update_test_util.h"
#include "tools/release/release_zip.h"

namespace {

namespace fs = std::filesystem;
using updatetest::read;
using updatetest::write;

// Each test gets its own installation folder with four release files and some leftovers of an
// earlier update. The zip path lies beside that folder, not in it, so the zip cannot become part
// of what is packed.
class ReleaseZip : public ::testing::Test {
protected:
    void SetUp() override {
        // This map is the reference for the comparison. The leftovers written further down are not
        // entered here, so a zip that held one of them would show up as having an extra file.
        release = {
            {"velbrin_stapix.exe", "MZ programm"},
            {"assets/pics/bg.png", updatetest::bytes(300000, 5)},
            {"assets/audio/bgm.mp3", updatetest::bytes(70000, 6)},
            {"assets/fonts/NotoSans-Bold.ttf", "schrift"},
        };
        for (const auto& [path, content] : release) write(from() / path, content);
        // What an updated installation keeps beside its files: never in the zip.
        write(from() / "velbrin_stapix.exe.alt", "alt");
        write(from() / "update-alt.txt", "velbrin_stapix.exe.alt\n");
        write(from() / "update-neu/halb", "x");
    }
    fs::path from() const { return folder.path / "installation"; }
    fs::path zip() const { return folder.path / "VelbrinStapix-v1.0.1-windows.zip"; }

    // Unpacks the zip with unzip into a folder whose name has a blank in it.
    fs::path unpack() const {
        fs::path into = folder.path / "Velbrin Stapix";
        // The single quotes keep the blank in the target folder's name from splitting it into two
        // arguments.
        std::string command = "unzip -q '" + zip().string() + "' -d '" + into.string() + "' >/dev/null 2>&1";
        // An empty path stands for any failure of the command, a missing unzip included, so
        // callers test it before they read files.
        return std::system(command.c_str()) == 0 ? into : fs::path();
    }

    updatetest::Folder folder;
    std::map<std::string, std::string> release;
};

TEST_F(ReleaseZip, HoldsTheReleaseFilesAndTheReadMe) {
    release::ZipResult result;
    std::string error;
    ASSERT_TRUE(release::makeZip({from(), "v1.0.1", zip()}, result, error)) << error;
    // The read-me is not counted: four release files give 4, although five files are unpacked.
    EXPECT_EQ(result.files, 4);

    fs::path unpacked = unpack();
    ASSERT_FALSE(unpacked.empty()) << "unzip refused " << zip();
    std::string readMe = read(unpacked / "LIESMICH.txt");
    EXPECT_TRUE(readMe.starts_with("\xEF\xBB\xBFVelbrin Stapix v1.0.1 für Windows\r\n")) << readMe;
    EXPECT_NE(readMe.find("velbrin_stapix.exe"), std::string::npos);
    // Compares the first line feed with the first CR LF pair. A bare line feed earlier in the text
    // would give a smaller position on the left.
    EXPECT_EQ(readMe.find('\n'), readMe.find("\r\n") + 1) << "Notepad wants Windows line ends";
    std::map<std::string, std::string> expected = release;
    expected["LIESMICH.txt"] = release::readMe("v1.0.1");
    EXPECT_TRUE(updatetest::holds(unpacked, expected));
}

TEST_F(ReleaseZip, RefusesWhatMakesNoGoodZipAndLeavesNoFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& from)> prepare;
        std::string version;
    };
    const Case cases[] = {
        {"no Windows program", [](const fs::path& from) { fs::remove(from / "velbrin_stapix.exe"); }, "v1.0.1"},
        {"a link in the folder",
         [](const fs::path& from) { fs::create_symlink("/etc/passwd", from / "assets/passwd"); }, "v1.0.1"},
        {"a name the game refuses", [](const fs::path& from) { write(from / "assets/.versteckt", "x"); }, "v1.0.1"},
        {"a bad version", [](const fs::path&) {}, "v1.0.1/../x"},
        {"no installation folder", [](const fs::path& from) { fs::remove_all(from); }, "v1.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round removed the installation, so each case builds it anew before damaging
        // it.
        SetUp();
        c.prepare(from());
        release::ZipResult result;
        std::string error;
        EXPECT_FALSE(release::makeZip({from(), c.version, zip()}, result, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(zip()));
        // SetUp only writes its own files. Without this the link or the hidden file of one case
        // would stay and make the next case fail for the wrong reason.
        fs::remove_all(from());
    }
}

TEST_F(ReleaseZip, NeverOverwritesAnExistingZip) {
    write(zip(), "ein anderes Zip");
    release::ZipResult result;
    std::string error;
    EXPECT_FALSE(release::makeZip({from(), "v1.0.1", zip()}, result, error));
    EXPECT_NE(error.find("gibt es schon"), std::string::npos) << error;
    EXPECT_EQ(read(zip()), "ein anderes Zip");
}

}  // namespace
