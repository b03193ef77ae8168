// The platform calls behind the restart: the running program's path and
// starting a program without waiting for it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/program.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPath, IsTheRunningExecutableAndItsFolder) {
    recordProgramPath();
    fs::path program(programPath());
    EXPECT_TRUE(program.is_absolute()) << program;
    EXPECT_EQ(program.filename().string(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << "not executable";
    EXPECT_EQ(fs::path(programDir()), program.parent_path() / "");
}

class StartDetached : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "stapix-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Polls for a file the child writes; the child is never waited for.
    bool waitForFile(const fs::path& file) {
        for (int i = 0; i < 250 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(file);
    }
    fs::path dir;
};

TEST_F(StartDetached, StartsTheProgramWithOnlyItsPathAsArgument) {
    fs::path folder = dir / "Velbrin Stapix";  // a space: the path must arrive whole and unquoted
    fs::create_directories(folder);
    fs::path program = folder / "velbrin stapix";
    fs::path report = dir / "report.txt";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "printf '%s\\n%s\\n' \"$0\" \"$#\" > '" << report.string() << ".tmp'\n"
               << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);

    ASSERT_TRUE(startDetached(program.string()));
    ASSERT_TRUE(waitForFile(report)) << "the started program did not run";
    std::ifstream in(report);
    std::string argument0, extraArguments;
    std::getline(in, argument0);
    std::getline(in, extraArguments);
    EXPECT_EQ(argument0, program.string());
    EXPECT_EQ(extraArguments, "0");
}

TEST_F(StartDetached, ReportsAProgramThatCannotBeStarted) {
    EXPECT_FALSE(startDetached((dir / "missing").string()));
    fs::path notExecutable = dir / "plain.txt";
    std::ofstream(notExecutable) << "text\n";
    EXPECT_FALSE(startDetached(notExecutable.string()));
}

// Writes a shell script at `program` that records its $0 into `report`.
void writeReportingProgram(const fs::path& program, const fs::path& report) {
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$0\" > '" << report.string() << ".tmp'\n"
               << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
}

class StartAgain : public StartDetached {
protected:
    void SetUp() override {
        StartDetached::SetUp();
        const char* path = getenv("PATH");
        savedPath = path ? path : "";
        fs::create_directories(dir / "bin");
        setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        StartDetached::TearDown();
    }
    std::string savedPath;
};

TEST_F(StartAgain, WithoutARecordedPathABareNameIsFoundThroughPath) {
    fs::path report = dir / "report.txt";
    writeReportingProgram(dir / "bin" / "stapix-restart-probe", report);
    ASSERT_TRUE(startAgain("", "stapix-restart-probe"));
    ASSERT_TRUE(waitForFile(report)) << "the program on PATH did not run";
}

TEST_F(StartAgain, ARecordedPathWinsAndIsNotLookedUp) {
    fs::path report = dir / "report.txt";
    fs::path recorded = dir / "recorded";
    writeReportingProgram(recorded, report);
    writeReportingProgram(dir / "bin" / "stapix-restart-probe", dir / "wrong.txt");
    ASSERT_TRUE(startAgain(recorded.string(), "stapix-restart-probe"));
    ASSERT_TRUE(waitForFile(report));
    EXPECT_FALSE(fs::exists(dir / "wrong.txt"));
    // A recorded bare name is a path, not a name to look up.
    EXPECT_FALSE(startAgain("stapix-restart-probe", "stapix-restart-probe"));
}

TEST_F(StartAgain, ArgvZeroWithASlashIsAPathAndNothingStartsWithoutAName) {
    fs::path report = dir / "report.txt";
    writeReportingProgram(dir / "bin" / "stapix-restart-probe", report);
    EXPECT_FALSE(startAgain("", "./stapix-restart-probe")) << "relative to the working directory, not PATH";
    EXPECT_FALSE(startAgain("", "stapix-no-such-program"));
    EXPECT_FALSE(startAgain("", ""));
    EXPECT_FALSE(startAgain("", nullptr));
    ASSERT_TRUE(startAgain("", (dir / "bin" / "stapix-restart-probe").c_str()));
    ASSERT_TRUE(waitForFile(report));
}

}  // namespace
}  // namespace platform
