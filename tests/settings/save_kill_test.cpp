// A save killed at any moment leaves the old or the new complete file, and
// the file stays readable by its owner only.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "config_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KILL_ROUNDS = 40;
constexpr auto ROUND_DEADLINE = std::chrono::seconds(10);

ino_t fileIdentity(const std::filesystem::path& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class SaveKillTest : public ConfigFolderTest {
protected:
    // Two records whose files differ in every line group, the second much longer.
    void SetUp() override {
        ConfigFolderTest::SetUp();
        older.onlineName = "alt";
        newer.volume = 0.85f;
        newer.unlockedLevel = 9;
        newer.onlineName = "neu";
        newer.onlineToken = std::string(20000, 'k');
        newer.bindings[1][static_cast<int>(stapix::Action::Hold)] = Binding{Binding::Pad, 7, 2};
        newer.save();
        newerText = readSettingsFile();
        older.save();
        olderText = readSettingsFile();
    }

    // A child that saves both records in turn until it is killed.
    pid_t startSaving() const {
        pid_t child = fork();
        if (child == 0) {
            for (;;) {
                newer.save();
                older.save();
            }
        }
        return child;
    }

    Settings older, newer;
    std::string olderText, newerText;
};

TEST_F(SaveKillTest, FileIsAlwaysOldOrNewAndPrivate) {
    for (int round = 0; round < KILL_ROUNDS; ++round) {
        pid_t child = startSaving();
        ASSERT_GT(child, 0);
        // Let it replace the file a varying number of times, so the kill lands
        // at different points of a save.
        int replacements = 1 + round % 5;
        ino_t last = fileIdentity(settingsFile());
        auto deadline = Clock::now() + ROUND_DEADLINE;
        while (replacements > 0 && Clock::now() < deadline) {
            ino_t now = fileIdentity(settingsFile());
            if (now != last) {
                --replacements;
                last = now;
            }
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
        EXPECT_EQ(replacements, 0) << "the child saved too slowly to reach the deadline";

        std::string text = readSettingsFile();
        ASSERT_TRUE(text == olderText || text == newerText)
            << "round " << round << ": a file of " << text.size() << " bytes";
        struct stat status2 = {};
        ASSERT_EQ(stat(settingsFile().c_str(), &status2), 0);
        EXPECT_EQ(status2.st_mode & 07777, 0600u) << "round " << round;

        Settings loaded;
        loaded.load();
        EXPECT_TRUE(loaded.onlineName == "alt" || loaded.onlineName == "neu");
    }
}

}  // namespace
