// The platform calls behind the restart: the running program's path and
// starting a program without waiting for it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramPath, IsTheRunningExecutableAndItsFolder) {
    recordProgramPath();
    fs::path expected = fs::canonical("/proc/self/exe");
    EXPECT_EQ(programPath(), expected.string());
    EXPECT_EQ(programDir(), expected.parent_path().string() + "/");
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

}  // namespace
