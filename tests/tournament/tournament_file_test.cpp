// The bracket file: saving and loading it, writing it safely, and every kind
// of damaged or hand-edited file, which must load without reading or writing
// out of range and leave a bracket that every operation can handle.

#include <random>

#include "tests/tournament/tournament_fixture.h"

namespace tournament_test {
namespace {

using namespace std::string_literals;
using State = TournamentMatch::State;

// The test never calls save itself: it passes only if create, start and finishActive write the
// file as they go. The empty third name is a seat like any other and must come back as an empty
// text.
TEST_F(TournamentTest, ASavedBracketLoadsAgainWithoutTheRunningMatch) {
    tournament.create({"Anna", "Ben", "", "Dana"});
    tournament.start(0, 0);
    tournament.finishActive(2);
    tournament.start(0, 1);  // running when the program ends

    Tournament loaded;
    loaded.file = tournament.file;
    // Makes the record look as if a match were running before the load. load has to clear this, or
    // active() would point into the bracket just read, at a match that nobody started.
    loaded.activeRound = 0;
    loaded.load();
    ASSERT_EQ(shape(loaded), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(loaded.active(), nullptr);
    EXPECT_EQ(loaded.rounds[0][0].state, State::Finished);
    EXPECT_EQ(loaded.rounds[0][0].winner, 2);
    // The file was last written while this match ran. Loading it as running would leave it stuck,
    // since nothing is active after a load, so it returns to Pending with its names kept.
    EXPECT_EQ(loaded.rounds[0][1].state, State::Pending);  // playable again
    EXPECT_EQ(loaded.rounds[0][1].player1, "");
    EXPECT_EQ(loaded.rounds[0][1].player2, "Dana");
    // Ben won as player 2 of match 0 and moved to the first seat of the final; the second seat
    // stays empty until match 1 is finished.
    EXPECT_EQ(loaded.rounds[1][0].player1, "Ben");
    EXPECT_EQ(loaded.rounds[1][0].player2, "");
}

TEST_F(TournamentTest, LinesEndAsTheSystemEndsThem) {
    tournament.create({"Anna", "Ben"});
    std::string raw = rawFileText();
    // The fields are round, state, winner and the two names, separated by tabs. Two players make a
    // single match, so the file is exactly one line.
    EXPECT_EQ(raw, std::string("0\t0\t0\tAnna\tBen") + SYSTEM_LINE_END);
    Tournament loaded;
    loaded.file = tournament.file;
    loaded.load();
    ASSERT_EQ(shape(loaded), std::vector<std::size_t>{1});
    EXPECT_EQ(loaded.rounds[0][0].player2, "Ben") << "read back without a carriage return";
}

TEST_F(TournamentTest, AMissingFileLoadsAsNoTournament) {
    // Puts two rounds in memory first, so the test fails if load returns early without clearing
    // the old bracket.
    tournament.rounds.resize(2);
    tournament.load();
    EXPECT_TRUE(tournament.rounds.empty());
    fs::create_directories(tournament.file);  // a folder where the file should be
    tournament.load();
    EXPECT_TRUE(tournament.rounds.empty());
}

// Saving writes beside the file and renames it into place: no temporary file
// stays behind, also when the rename fails (a folder where the file should be).
std::vector<std::string> folderEntries(const fs::path& folder) {
    // directory_iterator gives its entries in no fixed order. The callers expect a single name; a
    // list of several would have to be sorted before it is compared.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(TournamentTest, SavingLeavesNoTemporaryFileBehind) {
    tournament.create(playerNames(4));
    tournament.start(0, 0);
    tournament.finishActive(1);
    // Round 0, state 2 for finished, winner 1: the result is already in the file after
    // finishActive, without a call to save.
    EXPECT_EQ(fileText().substr(0, 6), "0\t2\t1\t");
    EXPECT_EQ(folderEntries(tournament.file.parent_path()), std::vector<std::string>{"tournament.txt"});

    fs::remove(tournament.file);
    // The folder now standing at the file's path has an entry inside, so a file cannot be renamed
    // over it. save must then remove its temporary file, leave the folder alone and return without
    // throwing.
    fs::create_directories(tournament.file / "in-the-way");
    tournament.save();
    EXPECT_TRUE(fs::is_directory(tournament.file));
    EXPECT_EQ(folderEntries(tournament.file.parent_path()), std::vector<std::string>{"tournament.txt"});
}

// One line per match, as the file holds it.
struct Line {
    // state and winner are plain ints, so a table row can be written with the same numbers as the
    // file.
    int round;
    int state;
    int winner;
    std::string player1, player2;
};

// text is a std::string and not a char pointer, so a row can hold a NUL byte and still keep what
// follows it. what names the row in the failure message.
struct FileCase {
    const char* what;
    std::string text;
    std::vector<Line> expected;  // empty: no tournament
};

// Flattens the bracket round by round. An empty round adds no line and shows only as a jump in the
// round numbers, as from 0 to 2 in the row about gaps.
std::vector<Line> lines(const Tournament& t) {
    std::vector<Line> result;
    for (std::size_t r = 0; r < t.rounds.size(); ++r) {
        for (const TournamentMatch& m : t.rounds[r]) {
            result.push_back({static_cast<int>(r), m.state, m.winner, m.player1, m.player2});
        }
    }
    return result;
}

void expectLines(const std::vector<Line>& actual, const std::vector<Line>& expected) {
    // Ends this helper before the loop can index past the shorter list. ASSERT returns only from
    // here, so the calling test goes on with its next case.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].round, expected[i].round);
        EXPECT_EQ(actual[i].state, expected[i].state);
        EXPECT_EQ(actual[i].winner, expected[i].winner);
        EXPECT_EQ(actual[i].player1, expected[i].player1);
        EXPECT_EQ(actual[i].player2, expected[i].player2);
    }
}

TEST_F(TournamentTest, LoadingTakesWhatItCanAndRejectsDamagedNumbers) {
    const std::string good = "0\t0\t0\tA\tB\n";
    // Two kinds of damage are kept apart. A line with at least three fields whose number cannot be
    // read or overflows discards the whole file, good lines included. A line that is too short, or
    // whose round is outside 0 to 8, is skipped alone. So "0\t0\t\n" is only skipped, while
    // "0\t0\t\tC\tD\n" has an empty winner field and rejects everything. An unknown state such as
    // 7 becomes 0, but the winner is kept as read, even -5 or 9.
    const FileCase cases[] = {
        {"empty file", "", {}},
        {"round is a letter", "x\t0\t0\tA\tB\n" + good, {}},
        {"state is a letter", good + "0\tx\t0\tC\tD\n", {}},
        {"winner is missing a number", good + "0\t0\t\tC\tD\n", {}},
        {"winner overflows an int", good + "0\t0\t2147483648\tC\tD\n", {}},
        {"round overflows", "99999999999999999999999\t0\t0\tA\tB\n", {}},
        {"lines with fewer than three fields are skipped", "0\t0\n\n0\n" + good, {{0, 0, 0, "A", "B"}}},
        {"a tab at the end opens no third field", "0\t0\t\n" + good, {{0, 0, 0, "A", "B"}}},
        {"rounds above 8 are skipped", "9\t0\t0\tX\tY\n" + good, {{0, 0, 0, "A", "B"}}},
        {"a negative round is skipped", "-1\t0\t0\tX\tY\n" + good, {{0, 0, 0, "A", "B"}}},
        {"round 8 is the last one kept", "8\t0\t0\tX\tY\n", {{8, 0, 0, "X", "Y"}}},
        {"a running match loads as pending", "0\t1\t0\tA\tB\n", {{0, 0, 0, "A", "B"}}},
        {"unknown state and winner", "0\t7\t-5\tA\tB\n0\t2\t9\tC\tD\n", {{0, 0, -5, "A", "B"}, {0, 2, 9, "C", "D"}}},
        {"blanks before numbers and junk after them", " 0\t 2x\t+1 \tA\tB\n", {{0, 2, 1, "A", "B"}}},
        {"missing names are empty", "0\t0\t0\n0\t0\t0\tA\n0\t0\t0\tC\t\n",
         {{0, 0, 0, "", ""}, {0, 0, 0, "A", ""}, {0, 0, 0, "C", ""}}},
        {"fields past the fifth are ignored", "0\t0\t0\tA\tB\tC\n", {{0, 0, 0, "A", "B"}}},
        {"a last line without line feed", "0\t0\t0\tA\tB", {{0, 0, 0, "A", "B"}}},
        {"line ends of a file written on Windows", "0\t0\t0\tA\tB\r\n", {{0, 0, 0, "A", "B"}}},
        {"names are verbatim", "0\t0\t0\t  A  \t\xC3\xA4\xFF\n", {{0, 0, 0, "  A  ", "\xC3\xA4\xFF"}}},
        {"rounds out of order and gaps", "2\t0\t0\tE\tF\n0\t0\t0\tA\tB\n",
         {{0, 0, 0, "A", "B"}, {2, 0, 0, "E", "F"}}},
        {"a NUL byte inside a name", "0\t0\t0\tA\0B\tC\n"s, {{0, 0, 0, "A\0B"s, "C"}}},
    };
    // The same tournament object serves every row, so each load must also replace what the row
    // before left behind.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.text);
        tournament.load();
        expectLines(lines(tournament), c.expected);
        EXPECT_EQ(rawFileText(), c.text);  // loading never rewrites the file
    }
}

TEST_F(TournamentTest, OversizedFilesAndRoundsAreCut) {
    std::string text;
    // Ten lines more than a round may hold: the surplus is dropped and the round stays usable. The
    // file below is over the byte limit instead, and there nothing is loaded at all.
    for (int i = 0; i < MAX_ROUND_MATCHES + 10; ++i) text += "0\t0\t0\tA\tB\n";
    writeFile(text);
    tournament.load();
    EXPECT_EQ(shape(tournament), (std::vector<std::size_t>{MAX_ROUND_MATCHES}));

    writeFile("0\t0\t0\tA\t" + std::string(MAX_FILE_BYTES, 'x') + "\n");
    tournament.load();
    EXPECT_TRUE(tournament.rounds.empty());
}

// Plays every match of a loaded bracket in every way and reads everything the
// screens read; ASan and UBSan catch any step out of range.
void playThrough(Tournament& t) {
    // Runs from one below the first round to one past the last. A round that does not exist counts
    // as having one match, so match numbers are tried against it as well.
    for (int r = -1; r <= static_cast<int>(t.rounds.size()); ++r) {
        (void)t.roundName(r);
        int matches = r >= 0 && r < static_cast<int>(t.rounds.size()) ? static_cast<int>(t.rounds[r].size()) : 1;
        for (int m = -1; m <= matches; ++m) {
            // Each match is started, aborted, started again and finished, whether or not start
            // accepted the numbers, so abortActive and finishActive are also called when nothing
            // may be running. 1 + (m & 1) lets player 1 win the even matches and player 2 the odd
            // ones.
            t.start(r, m);
            t.abortActive();
            t.start(r, m);
            t.finishActive(1 + (m & 1));
            (void)t.champion();
        }
    }
}

TEST_F(TournamentTest, HandEditedBracketsArePlayableWithoutWritingOutsideThem) {
    // expected stays empty in these rows because the test does not read it; what matters is that
    // the bracket loads and keeps its shape.
    const FileCase cases[] = {
        {"a final missing", "0\t0\t0\tA\tB\n0\t0\t0\tC\tD\n", {}},
        {"a first round of three", "0\t0\t0\tA\tB\n0\t0\t0\tC\tD\n0\t0\t0\tE\tF\n1\t0\t0\t\t\n", {}},
        {"rounds that grow", "0\t0\t0\tA\tB\n1\t0\t0\t\t\n1\t0\t0\t\t\n1\t0\t0\t\t\n", {}},
        {"an empty round between", "0\t0\t0\tA\tB\n0\t0\t0\tC\tD\n2\t0\t0\t\t\n", {}},
        {"winners that fit no seat", "0\t2\t7\tA\tB\n0\t2\t-1\tC\tD\n1\t0\t0\t\t\n", {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.text);
        tournament.load();
        ASSERT_FALSE(tournament.rounds.empty());
        // A winner moving on may only fill a seat that exists. If finishActive added a match or a
        // round to make room, the shape would differ afterwards.
        std::vector<std::size_t> before = shape(tournament);
        playThrough(tournament);
        EXPECT_EQ(shape(tournament), before);
    }
}

TEST_F(TournamentTest, AWinnerWithoutANextMatchStaysWhereHeIs) {
    // Three first-round matches lead to one final, which has two seats. F wins match 2 and has
    // nowhere to go, so the match records state 2 and winner 2 while both names of the final stay
    // empty.
    writeFile("0\t0\t0\tA\tB\n0\t0\t0\tC\tD\n0\t0\t0\tE\tF\n1\t0\t0\t\t\n");
    tournament.load();
    tournament.start(0, 2);
    tournament.finishActive(2);
    expectLines(lines(tournament), {{0, 0, 0, "A", "B"}, {0, 0, 0, "C", "D"}, {0, 2, 2, "E", "F"}, {1, 0, 0, "", ""}});
}

// Random bytes and random mixtures of the file's own characters.
TEST_F(TournamentTest, JunkNeverBreaksLoadingOrPlaying) {
    // The seed is fixed and the standard defines the output of mt19937, so a failure at a given i
    // comes back with the same text on the next run.
    std::mt19937 random(20261215);
    const std::string alphabet = "0123456789\t\n\r -+xFREILOS";
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        // Lengths run from 0 to 299, so an empty file can occur too. Even rounds take arbitrary
        // bytes; odd ones draw from the alphabet, whose digits, tabs and line feeds give a far
        // better chance of lines that get past the number checks and reach playThrough as a
        // bracket.
        std::string text(random() % 300, '\0');
        bool bytes = i % 2 == 0;
        for (char& c : text) c = bytes ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        writeFile(text);
        tournament.load();
        for (const auto& round : tournament.rounds) ASSERT_LE(round.size(), std::size_t{MAX_ROUND_MATCHES});
        // Round numbers start at 0, so the highest index allows one round more than its own value.
        ASSERT_LE(tournament.rounds.size(), std::size_t{MAX_ROUND_INDEX + 1});
        playThrough(tournament);
    }
}

}  // namespace
}  // namespace tournament_test
