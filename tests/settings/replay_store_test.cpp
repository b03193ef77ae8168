// The replays folder beside settings.cfg: saving and reading back, the newest
// 200 kept, and damaged, foreign and unknown-version files that the list
// shows as unreadable without stopping at them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/replay_store.h"
#include "tests/settings/config_folder.h"

namespace {

namespace fs = std::filesystem;
using WallClock = std::chrono::system_clock;

// Builds a short finished game with exactly three steps: time, a Drop, time. The score is the only
// thing that varies, so tests use it to recognise a replay in the list.
stapix::Replay endlessGame(int score) {
    stapix::Replay replay;
    replay.header.kind = stapix::ReplayKind::Endless;
    replay.header.setup.seed = 42;
    replay.header.finished = true;
    replay.header.score = score;
    replay.header.durationMs = 61000;
    stapix::recordTime(replay.steps, 16.5);
    stapix::recordAction(replay.steps, 0, stapix::Action::Drop);
    stapix::recordTime(replay.steps, 16.5);
    return replay;
}

// 2027-01-15 08:00:00 UTC and later: newer than the files the tests write directly.
WallClock::time_point at(int second) { return WallClock::time_point(std::chrono::seconds(1'800'000'000 + second)); }

// Binary mode keeps carriage returns visible, which the line end check below depends on.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReplayStoreTest : public ConfigFolderTest {
protected:
    // Put together from the temporary root instead of calling replayFolder(), so the tests have an
    // independent path to compare with.
    fs::path folder() const { return root / "VelbrinStapix" / "replays"; }
    // Bypasses saveReplay, so a test chooses the name and content freely and no old files are
    // removed along the way.
    void writeFile(const std::string& name, const std::string& text) const {
        fs::create_directories(folder());
        std::ofstream(folder() / name, std::ios::binary) << text;
    }
};

// Follows one replay through the store: saveReplay reports the path it chose, listReplays shows
// its header, and loadReplay returns its steps from that path.
TEST_F(ReplayStoreTest, ASavedReplayLiesBesideTheSettingsAndReadsBack) {
    EXPECT_EQ(replayFolder(), folder());
    EXPECT_TRUE(listReplays(replayFolder()).empty()) << "no folder: nothing listed";
    stapix::Replay replay = endlessGame(1200);
    std::string error;
    fs::path written;
    ASSERT_TRUE(saveReplay(replayFolder(), replay, at(0), error, &written)) << error;
    EXPECT_EQ(written.parent_path(), folder());
    EXPECT_EQ(readAll(written).find('\r'), std::string::npos) << "line feeds only, the same bytes in every build";

    std::vector<ReplayEntry> list = listReplays(replayFolder());
    // Asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].readable) << list[0].error;
    EXPECT_EQ(list[0].header.score, 1200);
    EXPECT_EQ(list[0].header.durationMs, 61000);
    EXPECT_EQ(list[0].header.started.size(), 19u) << list[0].header.started;  // YYYY-MM-DD HH:MM:SS

    stapix::Replay loaded;
    ASSERT_TRUE(loadReplay(written, loaded, error)) << error;
    ASSERT_EQ(loaded.steps.size(), 3u);
    EXPECT_EQ(loaded.steps[1].action, stapix::Action::Drop);
}

TEST_F(ReplayStoreTest, TheNewestTwoHundredAreKeptAndListedNewestFirst) {
    std::string error;
    // Older games as earlier saves left them (written directly: 200 syncs are slow).
    for (int game = 0; game < MAX_KEPT_REPLAYS + 4; ++game) {
        // Writes 204 files with scores 0 to 203. The padded number makes the names sort in the
        // order of the games.
        char name[64];
        std::snprintf(name, sizeof name, "replay-20270115-%06d-000.txt", game);
        writeFile(name, stapix::writeReplay(endlessGame(game)));
    }
    stapix::Replay last = endlessGame(MAX_KEPT_REPLAYS + 4);
    ASSERT_TRUE(saveReplay(replayFolder(), last, at(0), error)) << error;
    // Saved for the same moment as the game before. It must get a file of its own and still count
    // as the newer of the two.
    stapix::Replay sameMillisecond = endlessGame(9999);
    ASSERT_TRUE(saveReplay(replayFolder(), sameMillisecond, at(0), error)) << error;

    std::vector<ReplayEntry> list = listReplays(replayFolder());
    // 204 written files and two saves make 206, so saving has to remove six, scores 0 to 5, and
    // the oldest one left has score 6.
    ASSERT_EQ(list.size(), static_cast<std::size_t>(MAX_KEPT_REPLAYS));
    EXPECT_EQ(list.front().header.score, 9999);
    EXPECT_EQ(list[1].header.score, MAX_KEPT_REPLAYS + 4);
    EXPECT_EQ(list.back().header.score, 6) << "the six oldest went";
    for (const ReplayEntry& entry : list) EXPECT_TRUE(entry.readable) << entry.file;
}

TEST_F(ReplayStoreTest, DamagedForeignAndUnknownVersionFilesAreListedAsUnreadable) {
    std::string error;
    fs::path good;
    stapix::Replay replay = endlessGame(700);
    ASSERT_TRUE(saveReplay(replayFolder(), replay, at(10), error, &good)) << error;
    const std::string text = readAll(good);
    std::string newer = text;
    // Replaces the first line up to its line feed and keeps the rest, so the unknown version is
    // the only reason to refuse the file.
    newer.replace(0, text.find('\n'), "STAPIX-REPLAY 9");
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The replay names carry a 2020 date, which places them behind the good file from 2027. The
    // unknown version gets a message of its own that names the format; the other cases share the
    // general one.
    const Case cases[] = {
        {"replay-20200101-000000-000.txt", text.substr(0, text.size() - 6), stapix::MSG_REPLAY_UNREADABLE},  // cut off
        {"replay-20200101-000001-000.txt", "", stapix::MSG_REPLAY_UNREADABLE},
        {"replay-20200101-000002-000.txt", std::string(5000, 'x'), stapix::MSG_REPLAY_UNREADABLE},
        {"replay-20200101-000003-000.txt", newer,
         "Diese Wiederholung hat das unbekannte Format 9 und kann nicht abgespielt werden."},
        {"notizen.txt", "Einkaufsliste\n", stapix::MSG_REPLAY_UNREADABLE},
    };
    for (const Case& c : cases) writeFile(c.name, c.text);
    // The content is a valid replay, so only the leading dot of the name can keep it out of the
    // list.
    writeFile(".replay-20200101-000004-000.txt.Ab12Cd", text);  // an interrupted save's temporary file
    fs::create_directories(folder() / "replay-20200101-000005-000.txt");  // a folder with a replay's name

    std::vector<ReplayEntry> list = listReplays(replayFolder());
    // The good file, the five cases and the folder that has a replay's name make seven entries.
    // The temporary file isn't counted.
    ASSERT_EQ(list.size(), 1 + std::size(cases) + 1);
    EXPECT_TRUE(list[0].readable) << "the good one, newest";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Searched by name, so the check doesn't depend on where the unreadable entries stand in
        // the list.
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const ReplayEntry& e) { return e.file.filename() == c.name; });
        ASSERT_NE(found, list.end());
        EXPECT_FALSE(found->readable);
        EXPECT_EQ(found->error, c.error);
        stapix::Replay loaded;
        // Loading the file directly must fail with the same text that the list showed for it.
        EXPECT_FALSE(loadReplay(found->file, loaded, error));
        EXPECT_EQ(error, c.error);
    }
    for (const ReplayEntry& entry : list) EXPECT_NE(entry.file.filename().string()[0], '.');
}

}  // namespace
