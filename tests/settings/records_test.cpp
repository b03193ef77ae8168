// The personal bests in "records.txt": the round trip, the private file, what
// a finished game beats, and damaged files that load as no records.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/records.h"
#include "tests/settings/config_folder.h"

namespace {

// Checks the personal bests in memory and on disk. recordSolo and recordEndless raise the values
// in a Records and report what was beaten, save writes them to records.txt, and load replaces the
// whole record with the file's content. The file tests run in the temporary folder of the base
// fixture, while the rule tests need no file. A recurring theme is that load is all or nothing: a
// missing or damaged file gives an empty record, not a mixture.
class RecordsFileTest : public ConfigFolderTest {
protected:
    std::filesystem::path recordsFile() const { return appData.gameFolder() / "records.txt"; }
    void writeRecordsFile(const std::string& text) const { kit::writeFile(recordsFile(), text); }
    std::string readRecordsFile() const { return withLineFeeds(kit::readFile(recordsFile())); }
};

TEST_F(RecordsFileTest, RoundTripKeepsEveryBestInAPrivateFile) {
    Records missing;
    // A leftover value that load must wipe, since a missing file means no records and not "keep
    // what is there".
    missing.soloScore[4] = 7;
    missing.load();
    EXPECT_EQ(missing, Records{}) << "no file: no records";

    Records saved;
    saved.soloScore[1] = 10300;
    saved.soloTimeMs[1] = 184250;
    saved.soloScore[10] = 2400;  // never won: no time
    saved.endlessScore = 52000;
    ASSERT_TRUE(saved.save());
    // Zero values are left out: level 10 has a score line but no time line, and untouched levels
    // don't appear at all.
    EXPECT_EQ(readRecordsFile(),
              "stapixRecords=1\nsolo.1.score=10300\nsolo.1.time=184250\nsolo.10.score=2400\nendless.score=52000\n");
#ifndef _WIN32
    struct stat status = {};
    ASSERT_EQ(stat(recordsFile().string().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 allows reading and writing
    // for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the records are the player's own";
#endif
    Records loaded;
    loaded.load();
    EXPECT_EQ(loaded, saved);
    EXPECT_FALSE(std::filesystem::exists(root / "VelbrinStapix" / "settings.cfg")) << "the settings stay untouched";
}

TEST_F(RecordsFileTest, ADamagedFileLoadsAsNoRecords) {
    const std::string good = "stapixRecords=1\nsolo.2.score=900\n";
    using namespace std::string_literals;
    // All entries but the first three open with a valid header and a valid score of 900, then add
    // one bad line. A loader that kept what it had read so far would return 900 and fail.
    // 99999999999 is too large for a 32-bit int, and the s suffix keeps the zero bytes, where a
    // plain literal would end at the first one.
    const std::string damaged[] = {
        "",                                            // empty
        "solo.2.score=900\n",                          // no first line
        "stapixRecords=2\nsolo.2.score=900\n",         // a later version's format
        "stapixRecords=1\nsolo.2.score=900\nsolo.2.score=9x\n",
        "stapixRecords=1\nsolo.2.score=900\nsolo.11.score=5\n",
        "stapixRecords=1\nsolo.2.score=900\nsolo.0.time=5\n",
        "stapixRecords=1\nsolo.2.score=900\nsolo.2.time=-5\n",
        "stapixRecords=1\nsolo.2.score=900\nsolo.2.time=0\n",
        "stapixRecords=1\nsolo.2.score=900\nendless.score=99999999999\n",
        "stapixRecords=1\nsolo.2.score=900\nendless.points=5\n",
        "stapixRecords=1\nsolo.2.score=900\ngarbage line\n",
        "stapixRecords=1\nsolo.2.score= 900\n",
        "stapixRecords=1\nsolo.2.score=900\n\0\0\0"s,  // zero bytes of a lost write
    };
    for (const std::string& text : damaged) {
        writeRecordsFile(good);  // a good file read before must not leave anything behind
        Records records;
        records.load();
        // Proves that the record really held 900, so the later comparison shows that load cleared
        // it.
        ASSERT_EQ(records.soloScore[2], 900);
        writeRecordsFile(text);
        records.load();
        EXPECT_EQ(records, Records{}) << text;
    }
    // The lines themselves would load, as blank lines and Windows line ends are accepted below, so
    // the size alone makes this file unacceptable.
    writeRecordsFile(std::string("stapixRecords=1\r\nsolo.2.score=900\r\n") + std::string(5000, '\n'));
    Records huge;
    huge.load();
    EXPECT_EQ(huge, Records{}) << "a file far larger than any the game writes";
    writeRecordsFile("stapixRecords=1\r\nsolo.2.score=900\r\n\r\nendless.score=3");
    Records windows;
    windows.load();
    EXPECT_EQ(windows.soloScore[2], 900) << "Windows line ends, a blank line and no final line feed are fine";
    EXPECT_EQ(windows.endlessScore, 3);
}

// Score and time are judged apart, so one game can improve either, both or neither. A time counts
// only for a won game, and equal values beat nothing.
TEST(Records, AFinishedGameBeatsOnlyWhatItImproves) {
    struct Case {
        const char* what;
        int level, score;
        bool won;
        int timeMs;
        bool newScore, newTime;
        int scoreAfter, timeAfter;  // of the level played
    };
    // Level 3 holds 10400 points in 200000 ms before each case.
    const Case cases[] = {
        {"a lower score, lost", 3, 900, false, 50000, false, false, 10400, 200000},
        {"a higher score, won later", 3, 10600, true, 250000, true, false, 10600, 200000},
        {"a lower score, won sooner", 3, 10100, true, 150000, false, true, 10400, 150000},
        {"both", 3, 10800, true, 150000, true, true, 10800, 150000},
        {"the same score and time", 3, 10400, true, 200000, false, false, 10400, 200000},
        {"a time without a win counts nothing", 3, 100, false, 1000, false, false, 10400, 200000},
        {"a first game of level 4", 4, 300, false, 9000, true, false, 300, 0},
        {"a first win of level 4", 4, 10000, true, 9000, true, true, 10000, 9000},
        {"no level", 11, 99999, true, 9000, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records records;
        records.soloScore[3] = 10400;
        records.soloTimeMs[3] = 200000;
        NewBest best = recordSolo(records, c.level, c.score, c.won, c.timeMs);
        EXPECT_EQ(best.score, c.newScore);
        EXPECT_EQ(best.time, c.newTime);
        // Level 11 lies outside the arrays, so for that case only the returned flags may be
        // checked.
        if (c.level <= stapix::LEVEL_COUNT) {
            EXPECT_EQ(records.soloScore[c.level], c.scoreAfter);
            EXPECT_EQ(records.soloTimeMs[c.level], c.timeAfter);
        }
        EXPECT_EQ(records.endlessScore, 0);
    }
    // One record carries through these calls: 500 is a best the first time, a tie the second, and
    // 501 beats it.
    Records endless;
    EXPECT_FALSE(recordEndless(endless, 0).any()) << "a game without points sets no record";
    EXPECT_TRUE(recordEndless(endless, 500).score);
    EXPECT_FALSE(recordEndless(endless, 500).any());
    EXPECT_TRUE(recordEndless(endless, 501).any());
    EXPECT_EQ(endless.endlessScore, 501);
    EXPECT_EQ(endless.soloScore[1], 0);
}

}  // namespace
