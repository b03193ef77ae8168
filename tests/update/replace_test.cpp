// Replacing installed files and the clean-up at the next start, on real
// temporary folders: success, roll-back after a failure half-way, the running
// program file, the list of set-aside files, and installations killed midway.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/update/update_test_util.h"
#include "update/update.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using updatetest::read;
using updatetest::snapshot;
using updatetest::write;

using Files = std::map<std::string, std::string>;

class Replace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.path.empty()); }

    fs::path install() const { return folder.path / "spiel"; }
    fs::path staging() const { return install() / "update-neu"; }

    // Installs `before`, stages `after` and returns the manifest entries of `after`.
    std::vector<update::File> prepare(const Files& before, const Files& after) {
        fs::create_directories(install());
        for (const auto& [path, content] : before) write(install() / path, content);
        std::vector<update::File> files;
        for (const auto& [path, content] : after) {
            write(staging() / path, content);
            files.push_back({update::sha256Hex(content), content.size(), path == "prog", path});
        }
        return files;
    }

    updatetest::Folder folder;
};

const Files OLD_RELEASE = {{"prog", "alt-programm"}, {"a.txt", "alt a"}, {"assets/b.txt", "alt b"}};
const Files NEW_RELEASE = {{"prog", "neu-programm"}, {"a.txt", "neu a"}, {"assets/b.txt", "neu b"},
                           {"assets/neu/c.txt", "ganz neu"}};

TEST_F(Replace, InstallsListsReplacedFilesAndCleanupDeletesThem) {
    std::vector<update::File> files = prepare(OLD_RELEASE, NEW_RELEASE);
    std::string error;
    ASSERT_TRUE(update::installFiles(install(), staging(), files, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(install() / "update-journal.txt"));
    EXPECT_EQ(read(install() / "prog"), "neu-programm");
    EXPECT_EQ(read(install() / "assets/neu/c.txt"), "ganz neu");
    EXPECT_EQ(read(install() / "prog.alt"), "alt-programm");
#ifndef _WIN32  // Windows has no executable bit
    EXPECT_NE(fs::status(install() / "prog").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    // New files have no old version to delete.
    EXPECT_EQ(read(install() / "update-alt.txt"), "a.txt.alt\nassets/b.txt.alt\nprog.alt\n");

    EXPECT_FALSE(update::cleanup(install()));
    Files expected = NEW_RELEASE;
    EXPECT_TRUE(updatetest::holds(install(), expected));
}

TEST_F(Replace, FailureAtTheThirdOfFiveFilesRestoresThePreviousRelease) {
    // In the installation "c" is a file, so no folder can be made for the third.
    const Files before = {{"1.txt", "alt 1"}, {"4.txt", "alt 4"}, {"c", "eine Datei, kein Ordner"}};
    prepare(before, {});
    const std::vector<std::pair<std::string, std::string>> release = {
        {"1.txt", "neu 1"}, {"2.txt", "neu 2"}, {"c/3.txt", "neu 3"}, {"4.txt", "neu 4"}, {"5.txt", "neu 5"}};
    std::vector<update::File> files;
    for (const auto& [path, content] : release) {
        write(staging() / path, content);
        files.push_back({update::sha256Hex(content), content.size(), false, path});
    }

    std::string error;
    EXPECT_FALSE(update::installFiles(install(), staging(), files, error));
    EXPECT_EQ(error, "Die Datei c/3.txt lässt sich nicht ersetzen.");
    fs::remove_all(staging());  // the updater's part
    EXPECT_TRUE(updatetest::holds(install(), before));  // no new file, no ".alt", no journal, no list
}

TEST_F(Replace, MissingStagedFileChangesNothing) {
    std::vector<update::File> files = prepare(OLD_RELEASE, NEW_RELEASE);
    fs::remove(staging() / "assets/b.txt");
    std::string error;
    EXPECT_FALSE(update::installFiles(install(), staging(), files, error));
    EXPECT_EQ(error, "Eine geladene Datei fehlt: assets/b.txt");
    fs::remove_all(staging());
    EXPECT_TRUE(updatetest::holds(install(), OLD_RELEASE));
}

TEST_F(Replace, EmptyFileListLeavesAnEmptyListThatCleanupRemoves) {
    prepare(OLD_RELEASE, {});
    std::string error;
    ASSERT_TRUE(update::installFiles(install(), staging(), {}, error)) << error;
    EXPECT_TRUE(fs::exists(install() / "update-alt.txt"));
    EXPECT_EQ(fs::file_size(install() / "update-alt.txt"), 0u);
    EXPECT_FALSE(fs::exists(staging()));
    update::cleanup(install());
    EXPECT_TRUE(updatetest::holds(install(), OLD_RELEASE));
}

TEST_F(Replace, CleanupDeletesOnlySafeListedAltFiles) {
    fs::create_directories(install());
    const Files keep = {{"a.txt", "a"}, {"b.txt", "b"}, {"unlisted.alt", "u"}, {"sub\\x.alt", "s"}};
    for (const auto& [path, content] : keep) write(install() / path, content);
    write(folder.path / "outside.alt", "darf nicht weg");
    write(install() / "a.txt.alt", "alt a");
    write(install() / "dir/b.txt.alt", "alt b");
    write(install() / "update-neu/halb.bin", "vom Absturz");
    write(install() / "update-alt.txt",
          "a.txt.alt\n../outside.alt\nsub\\x.alt\nb.txt\ndir/b.txt.alt\nlängst-weg.alt\n.alt\nfehlt.alt\n");

    EXPECT_FALSE(update::cleanup(install()));
    Files expected = keep;
#ifdef _WIN32
    expected.erase("sub\\x.alt");
    expected["sub/x.alt"] = "s";  // the backslash is a folder separator on Windows
#endif
    EXPECT_TRUE(updatetest::holds(install(), expected));
    EXPECT_EQ(read(folder.path / "outside.alt"), "darf nicht weg");
}

#ifdef _WIN32
// Windows lets a running program file be renamed but not deleted: the
// installation sets it aside as "prog.exe.alt", and the clean-up at a start
// after the old process has ended deletes it.
TEST_F(Replace, ReplacesTheRunningProgramAndDeletesItsOldFileAtTheNextStart) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    fs::create_directories(install());
    fs::copy_file(fs::path(self).parent_path() / "running_program.exe", install() / "prog.exe");
    std::wstring commandLine = L"\"" + (install() / "prog.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running{};
    ASSERT_TRUE(CreateProcessW((install() / "prog.exe").wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               0, nullptr, nullptr, &startup, &running));
    CloseHandle(running.hThread);

    write(staging() / "prog.exe", "neues Programm");
    std::vector<update::File> files = {{update::sha256Hex("neues Programm"), 14, true, "prog.exe"}};
    std::string error;
    EXPECT_TRUE(update::installFiles(install(), staging(), files, error)) << error;
    EXPECT_EQ(read(install() / "prog.exe"), "neues Programm");
    EXPECT_EQ(WaitForSingleObject(running.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the running program was disturbed";
    EXPECT_TRUE(fs::exists(install() / "prog.exe.alt"));

    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 10000);
    CloseHandle(running.hProcess);
    // The file may stay locked for a moment after the process has ended.
    for (int i = 0; i < 100 && fs::exists(install() / "prog.exe.alt"); ++i) {
        update::cleanup(install());
        if (fs::exists(install() / "prog.exe.alt")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::exists(install() / "prog.exe.alt"));
    EXPECT_FALSE(fs::exists(install() / "update-alt.txt"));
}

// An installation cut short after the program file itself was moved: the next
// start runs the new program, which Windows lets be renamed but neither
// replaced nor deleted. The roll-back renames it aside, puts the previous
// files back and completes; a start after the program has ended deletes it.
TEST_F(Replace, RollBackCompletesWhileTheNewProgramRuns) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    fs::create_directories(install());
    fs::copy_file(fs::path(self).parent_path() / "running_program.exe", install() / "prog.exe");  // the new one
    write(install() / "prog.exe.alt", "altes Programm");
    write(install() / "a.txt", "neu a");
    write(install() / "a.txt.alt", "alt a");
    write(install() / "neu.txt", "neu dazu");
    write(install() / "update-journal.txt", "alt a.txt\nneu neu.txt\nalt prog.exe\n");
    std::wstring commandLine = L"\"" + (install() / "prog.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running{};
    ASSERT_TRUE(CreateProcessW((install() / "prog.exe").wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               0, nullptr, nullptr, &startup, &running));
    CloseHandle(running.hThread);

    EXPECT_TRUE(update::cleanup(install())) << "the roll-back did not complete";
    EXPECT_FALSE(fs::exists(install() / "update-journal.txt"));
    EXPECT_EQ(read(install() / "prog.exe"), "altes Programm");
    EXPECT_EQ(read(install() / "a.txt"), "alt a");
    EXPECT_FALSE(fs::exists(install() / "neu.txt"));
    EXPECT_TRUE(fs::exists(install() / "prog.exe.alt.alt")) << "the running program was not set aside";
    EXPECT_EQ(read(install() / "update-alt.txt"), "prog.exe.alt.alt\n");  // still running: kept for a later start
    EXPECT_EQ(WaitForSingleObject(running.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the running program was disturbed";

    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 10000);
    CloseHandle(running.hProcess);
    for (int i = 0; i < 100 && fs::exists(install() / "prog.exe.alt.alt"); ++i) {
        update::cleanup(install());  // the file may stay locked for a moment after the process has ended
        if (fs::exists(install() / "prog.exe.alt.alt")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(updatetest::holds(install(), {{"prog.exe", "altes Programm"}, {"a.txt", "alt a"}}));
}
#else
TEST_F(Replace, ReplacesTheRunningProgramAndDeletesItsOldFileAtTheNextStart) {
    fs::create_directories(install());
    fs::copy_file("/bin/sleep", install() / "prog");
    std::string program = (install() / "prog").string();
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t running = 0;
    ASSERT_EQ(posix_spawn(&running, program.c_str(), nullptr, nullptr, argv, environ), 0);

    write(staging() / "prog", "#!/bin/sh\necho neu\n");
    std::vector<update::File> files = {{update::sha256Hex(read(staging() / "prog")), 19, true, "prog"}};
    std::string error;
    EXPECT_TRUE(update::installFiles(install(), staging(), files, error)) << error;
    EXPECT_EQ(read(install() / "prog"), "#!/bin/sh\necho neu\n");
    EXPECT_EQ(waitpid(running, nullptr, WNOHANG), 0) << "the running program was disturbed";
    EXPECT_TRUE(fs::exists(install() / "prog.alt"));

    update::cleanup(install());  // the next start, while the old process still runs
    EXPECT_FALSE(fs::exists(install() / "prog.alt"));
    EXPECT_FALSE(fs::exists(install() / "update-alt.txt"));
    ::kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// The ".alt" files below `folder`; the child renames files meanwhile, so
// errors end the count early.
int setAsideFiles(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".alt") ++count;
    return count;
}

enum class Outcome { Killed, Ended, Untraceable };

// Runs the installation in a child that stops at each of its system calls and
// kills it at the first stop where the journal exists and more than `moves`
// files are set aside (-1: as soon as the journal exists). Between two stops
// the child does no more than one call, so the kill lands exactly there
// however busy the machine is; all moves together take only milliseconds.
Outcome killInstallationAt(int moves, const fs::path& installDir, const fs::path& stagingDir,
                           const std::vector<update::File>& files, int& status) {
    pid_t child = fork();
    if (child < 0) return Outcome::Untraceable;
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
        raise(SIGSTOP);  // until the parent is ready to follow
        std::string error;
        _exit(update::installFiles(installDir, stagingDir, files, error) ? 0 : 1);
    }
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return Outcome::Untraceable;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;  // one the child got meanwhile goes on to it
    bool afterCall = false;  // the stops come in pairs: into a call and out of it
    while (true) {
        ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return Outcome::Ended;
        const bool atCall = WSTOPSIG(status) == (SIGTRAP | 0x80);
        signal = atCall ? 0 : WSTOPSIG(status);
        if (atCall) afterCall = !afterCall;
        if (atCall && afterCall && fs::exists(installDir / "update-journal.txt") && setAsideFiles(installDir) > moves) {
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Outcome::Killed;
        }
    }
}

// An installation killed at some point of its moves: after the clean-up at the
// next start the folder holds the complete old or the complete new release.
TEST_F(Replace, InstallationKilledMidwayIsRolledBackAtTheNextStart) {
    Files before;
    Files after;
    for (int i = 0; i < 60; ++i) {
        std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
        if (i % 5 != 0) before[name] = "alt " + std::to_string(i);
        after[name] = "neu " + std::to_string(i) + updatetest::bytes(4096, static_cast<std::uint64_t>(i));
    }
    const int NEVER = 1000;  // more set-aside files than there are: the installation ends by itself
    const int killAfterMoves[] = {-1, 0, 3, 17, 40, NEVER};  // -1: as soon as the journal exists
    for (int moves : killAfterMoves) {
        SCOPED_TRACE("killed after " + std::to_string(moves) + " set-aside files");
        fs::remove_all(install());
        std::vector<update::File> files = prepare(before, after);
        int status = 0;
        const Outcome outcome = killInstallationAt(moves, install(), staging(), files, status);
        ASSERT_NE(outcome, Outcome::Untraceable) << "the child's system calls cannot be followed (ptrace)";
        if (moves == NEVER) {
            ASSERT_TRUE(outcome == Outcome::Ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the installation did not end";
        } else {
            ASSERT_EQ(outcome, Outcome::Killed) << "the installation ended before the kill";
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        update::cleanup(install());
        Files now = snapshot(install());
        EXPECT_TRUE(now == before || now == after) << "a mix of old and new files: " << now.size() << " files";
        if (moves == NEVER) EXPECT_TRUE(now == after);
    }
}

#endif

}  // namespace
