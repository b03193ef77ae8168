// The platform calls behind the restart on Windows: the running program's
// path and starting a program without waiting for it, with a path that has a
// space in it (the command line carries it quoted).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/program.h"
#include "tests/kit/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The window system loads XInput and frees it as the window closes. Freed
// without the pin, the library leaves the process (which is what lets Wine's
// XInput unmap code its own thread still returns into); pinned, it stays.
TEST(GamepadLibrary, StaysLoadedAfterTheWindowSystemFreesIt) {
    const wchar_t* const name = L"xinput1_4.dll";
    ASSERT_EQ(GetModuleHandleW(name), nullptr) << "loaded before the test";
    HMODULE loaded = LoadLibraryW(name);
    ASSERT_NE(loaded, nullptr);
    FreeLibrary(loaded);
    ASSERT_EQ(GetModuleHandleW(name), nullptr) << "an unpinned library stays as well: the case shows nothing";

    loaded = LoadLibraryW(name);
    ASSERT_NE(loaded, nullptr);
    keepGamepadLibraryLoaded();
    FreeLibrary(loaded);
    EXPECT_EQ(GetModuleHandleW(name), loaded);
}

TEST(ProgramPath, IsTheRunningExecutableAndItsFolder) {
    recordProgramPath();
    fs::path program(programPath());
    EXPECT_EQ(program.filename().string(), "platform_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::path(programDir()), program.parent_path() / "");
}

// A temporary folder with a copy of the probe program, which reports its
// arguments into report.txt.
class StartDetached : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        recordProgramPath();
        probe = fs::path(programDir()) / "platform_probe.exe";
        ASSERT_TRUE(fs::exists(probe));
        report = dir / "report.txt";
        setenv("STAPIX_PROBE_REPORT", report.string().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("STAPIX_PROBE_REPORT");
        std::error_code ignored;
        // The probe may still be ending; its folder goes when it lets go
        // (else the TempFolder tries once more).
        for (int i = 0; i < 100 && fs::exists(dir); ++i) {
            fs::remove_all(dir, ignored);
            if (fs::exists(dir)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    fs::path copyProbe(const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(probe, to);
        return to;
    }
    // Polls for the report; the child is never waited for.
    bool waitForReport() {
        for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(report);
    }
    std::pair<std::string, std::string> readReport() {
        std::ifstream in(report);
        std::string argument0, extraArguments;
        std::getline(in, argument0);
        std::getline(in, extraArguments);
        return {argument0, extraArguments};
    }
    kit::TempFolder folder{"stapix-app"};
    fs::path dir = folder.path, probe, report;
};

TEST_F(StartDetached, StartsTheProgramWithOnlyItsPathAsArgument) {
    fs::path program = copyProbe(dir / "Velbrin Stapix" / "velbrin stapix.exe");
    ASSERT_TRUE(startDetached(program.string()));
    ASSERT_TRUE(waitForReport()) << "the started program did not run";
    auto [argument0, extraArguments] = readReport();
    EXPECT_EQ(argument0, program.string());
    EXPECT_EQ(extraArguments, "0");
}

TEST_F(StartDetached, ReportsAProgramThatCannotBeStarted) {
    EXPECT_FALSE(startDetached((dir / "missing.exe").string()));
    fs::path notExecutable = dir / "plain.exe";
    std::ofstream(notExecutable) << "text\n";
    EXPECT_FALSE(startDetached(notExecutable.string()));
}

TEST_F(StartDetached, ARecordedPathWinsOverTheProgramName) {
    fs::path recorded = copyProbe(dir / "recorded.exe");
    ASSERT_TRUE(startAgain(recorded.string(), "stapix-no-such-program"));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(readReport().first, recorded.string());
    EXPECT_FALSE(startAgain("", nullptr));
}

}  // namespace
}  // namespace platform
