// Building a bracket and playing its matches: seats, byes, winners moving on,
// the running match, the champion and the round names.

#include "tests/tournament/tournament_fixture.h"

namespace tournament_test {
namespace {

using State = TournamentMatch::State;

// Drives brackets from a list of names to the champion and compares the rounds in memory with the
// saved file. create builds the rounds, start(round, match) takes zero-based positions and makes
// one match the running one, and finishActive(seat) takes 1 or 2 and sends that player on, so it
// needs a start before it. The winner of match m goes to match m / 2 of the next round, into
// player1 for an even m and player2 for an odd one. A line of the file holds round, state, winner
// and both names, parted by tabs.
TEST_F(TournamentTest, FourNamesMakeSemifinalsAndAnEmptyFinal) {
    tournament.create(playerNames(4));
    ASSERT_EQ(shape(tournament), (std::vector<std::size_t>{2, 1}));
    const auto& first = tournament.rounds[0];
    EXPECT_EQ(first[0].player1, "Spieler 1");
    EXPECT_EQ(first[0].player2, "Spieler 2");
    EXPECT_EQ(first[1].player1, "Spieler 3");
    EXPECT_EQ(first[1].player2, "Spieler 4");
    for (const TournamentMatch& match : first) {
        EXPECT_EQ(match.state, State::Pending);
        EXPECT_EQ(match.winner, 0);
    }
    EXPECT_EQ(tournament.rounds[1][0].player1, "");
    EXPECT_EQ(tournament.rounds[1][0].player2, "");
    EXPECT_EQ(tournament.roundName(0), "Halbfinale");
    EXPECT_EQ(tournament.roundName(1), "Finale");
    EXPECT_EQ(tournament.activeRound, -1);
    // The final has no players yet, so its line ends in two empty fields; the tabs stay, which
    // keeps the line at five fields.
    EXPECT_EQ(fileText(), "0\t0\t0\tSpieler 1\tSpieler 2\n"
                          "0\t0\t0\tSpieler 3\tSpieler 4\n"
                          "1\t0\t0\t\t\n");
}

TEST_F(TournamentTest, RoundNamesCountFromTheEnd) {
    struct Case {
        int players;
        std::vector<std::size_t> shape;
        std::vector<std::string> names;
    };
    // A round is named by its distance from the final. With 64 players the rounds of 32 and 16
    // matches lie before the Achtelfinale and are numbered from the front, Runde 1 and Runde 2;
    // with 32 players one such round is left.
    const Case cases[] = {
        {2, {1}, {"Finale"}},
        {8, {4, 2, 1}, {"Viertelfinale", "Halbfinale", "Finale"}},
        {16, {8, 4, 2, 1}, {"Achtelfinale", "Viertelfinale", "Halbfinale", "Finale"}},
        {32, {16, 8, 4, 2, 1}, {"Runde 1", "Achtelfinale", "Viertelfinale", "Halbfinale", "Finale"}},
        {64, {32, 16, 8, 4, 2, 1}, {"Runde 1", "Runde 2", "Achtelfinale", "Viertelfinale", "Halbfinale", "Finale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        // One Tournament serves all the sizes, so create has to drop the bracket of the case
        // before; leftover rounds would show up in the shape.
        tournament.create(playerNames(c.players));
        EXPECT_EQ(shape(tournament), c.shape);
        for (std::size_t r = 0; r < c.names.size(); ++r) EXPECT_EQ(tournament.roundName(static_cast<int>(r)), c.names[r]);
    }
}

TEST_F(TournamentTest, AnOddEntrantGetsAByeAndWaitsInTheNextRound) {
    tournament.create(playerNames(3));
    ASSERT_EQ(shape(tournament), (std::vector<std::size_t>{2, 1}));
    // The bye is settled while the bracket is built: the third name has no opponent, wins as
    // player1 without a start and, coming from match 1, already sits in player2 of the final.
    const TournamentMatch& bye = tournament.rounds[0][1];
    EXPECT_EQ(bye.player1, "Spieler 3");
    EXPECT_EQ(bye.player2, "FREILOS");
    EXPECT_EQ(bye.state, State::Finished);
    EXPECT_EQ(bye.winner, 1);
    EXPECT_EQ(tournament.rounds[1][0].player1, "");
    EXPECT_EQ(tournament.rounds[1][0].player2, "Spieler 3");
}

// With six entrants the third first-round winner meets a bye in the second
// round that was decided before the name was known; the name passes through.
TEST_F(TournamentTest, AWinnerPassesThroughAByeOfALaterRound) {
    tournament.create(playerNames(6));
    ASSERT_EQ(shape(tournament), (std::vector<std::size_t>{3, 2, 1}));
    EXPECT_EQ(tournament.rounds[1][1].player2, "FREILOS");
    // Match 2 holds Spieler 5 and Spieler 6. Its winner goes to match 2 / 2 = 1 of the second
    // round, seat player1. That match is already finished as a bye, so the name has to go on to
    // the final within the same call; no later start would move it.
    tournament.start(0, 2);
    tournament.finishActive(2);
    EXPECT_EQ(tournament.rounds[1][1].player1, "Spieler 6");
    EXPECT_EQ(tournament.rounds[2][0].player2, "Spieler 6");
}

TEST(EntrantNames, BlanksAreCutAndEmptyNamesGetTheirDefault) {
    // A default name takes its number from the place in the list, counted from 1, so the empty
    // second entry becomes Spieler 2. Blanks inside a name stay, and a tab is not cut as a blank.
    EXPECT_EQ(entrantNames({"  Anna ", "", "   ", "B  e n", "\tTab"}),
              (std::vector<std::string>{"Anna", "Spieler 2", "Spieler 3", "B  e n", "\tTab"}));
}

TEST(EntrantNames, NamesAreCutAtTheFieldsLimit) {
    std::string wide(25, 'W');
    std::string umlauts;
    for (int i = 0; i < 22; ++i) umlauts += "\u00c4";
    // 19 blanks and "ab" make 21 characters: the cut to 20 drops the b, and trimming then leaves
    // "a". In the other order the result would be "ab".
    std::vector<std::string> names = entrantNames({wide, umlauts, std::string(19, ' ') + "ab"});
    EXPECT_EQ(names[0], std::string(20, 'W'));
    EXPECT_EQ(names[1], umlauts.substr(0, 40)) << "20 umlauts of two bytes each";
    EXPECT_EQ(names[2], "a") << "cut first, then the blanks";
}

TEST(UniqueNames, RepeatedNamesGetANumber) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    // The first holder keeps the plain name, later ones take the lowest free number from 2 on.
    // Free means not used anywhere in the list, further back included: with "Anna (2)" typed in
    // third place, the second Anna becomes "Anna (3)". Upper and lower case differ, so "anna" is
    // no repeat.
    const Case cases[] = {
        {"all different", {"Anna", "Ben", "anna"}, {"Anna", "Ben", "anna"}},
        {"twice", {"Anna", "Ben", "Anna", "Cara"}, {"Anna", "Ben", "Anna (2)", "Cara"}},
        {"three times", {"Anna", "Anna", "Anna"}, {"Anna", "Anna (2)", "Anna (3)"}},
        {"a typed suffix is kept free", {"Anna", "Anna", "Anna (2)"}, {"Anna", "Anna (3)", "Anna (2)"}},
        {"two names repeated", {"Ben", "Anna", "Ben", "Anna"}, {"Ben", "Anna", "Ben (2)", "Anna (2)"}},
        {"default names too", {"Spieler 1", "Spieler 1"}, {"Spieler 1", "Spieler 1 (2)"}},
        {"empty names stay", {"", ""}, {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(uniqueNames(c.names), c.expected) << c.what;
}

// "Anna gewinnt!" must say which Anna: the bracket holds each name once, and
// the file keeps its five fields.
TEST_F(TournamentTest, ABracketHoldsEveryNameOnce) {
    tournament.create({"Anna", "Ben", "Anna", "Ben"});
    EXPECT_EQ(fileText(), "0\t0\t0\tAnna\tBen\n"
                          "0\t0\t0\tAnna (2)\tBen (2)\n"
                          "1\t0\t0\t\t\n");
    tournament.start(0, 1);
    tournament.finishActive(1);
    EXPECT_EQ(tournament.rounds[1][0].player2, "Anna (2)");
}

TEST_F(TournamentTest, FewerThanTwoNamesMakeNoTournamentAndNoFile) {
    for (int count : {0, 1}) {
        tournament.create(playerNames(count));
        EXPECT_TRUE(tournament.rounds.empty());
        EXPECT_FALSE(fs::exists(tournament.file));
        EXPECT_EQ(tournament.champion(), "");
    }
}

TEST_F(TournamentTest, TheWinnerMovesIntoTheSeatOfTheNextRound) {
    tournament.create(playerNames(4));
    tournament.start(0, 1);
    ASSERT_NE(tournament.active(), nullptr);
    // The addresses are compared: active() points at the match inside rounds, not at a copy, so a
    // change through either is seen by both.
    EXPECT_EQ(tournament.active(), &tournament.rounds[0][1]);
    tournament.finishActive(2);

    const TournamentMatch& played = tournament.rounds[0][1];
    EXPECT_EQ(played.state, State::Finished);
    EXPECT_EQ(played.winner, 2);
    EXPECT_EQ(tournament.rounds[1][0].player2, "Spieler 4");
    EXPECT_EQ(tournament.rounds[1][0].player1, "");
    EXPECT_EQ(tournament.active(), nullptr);
    EXPECT_EQ(fileText(), "0\t0\t0\tSpieler 1\tSpieler 2\n"
                          "0\t2\t2\tSpieler 3\tSpieler 4\n"
                          "1\t0\t0\t\tSpieler 4\n");
}

TEST_F(TournamentTest, TheRunningMatchIsMarkedInTheFileAndPutBackWhenAnotherStarts) {
    tournament.create(playerNames(4));
    tournament.start(0, 0);
    EXPECT_EQ(tournament.rounds[0][0].state, State::Running);
    // These six characters are round, state and winner, one digit and a tab each; the 1 in the
    // middle is the running state, saved by start itself.
    EXPECT_EQ(fileText().substr(0, 6), "0\t1\t0\t");

    tournament.start(0, 1);
    EXPECT_EQ(tournament.rounds[0][0].state, State::Pending);
    EXPECT_EQ(tournament.rounds[0][1].state, State::Running);
    EXPECT_EQ(tournament.active(), &tournament.rounds[0][1]);
}

TEST_F(TournamentTest, AbortingPutsTheMatchBackUnplayed) {
    tournament.create(playerNames(4));
    tournament.start(0, 0);
    tournament.abortActive();
    EXPECT_EQ(tournament.rounds[0][0].state, State::Pending);
    EXPECT_EQ(tournament.rounds[0][0].winner, 0);
    EXPECT_EQ(tournament.active(), nullptr);
    EXPECT_EQ(fileText().substr(0, 6), "0\t0\t0\t");
}

TEST_F(TournamentTest, FinishingWithoutARunningMatchChangesNothingAndDoesNotSave) {
    tournament.create(playerNames(4));
    // With the file gone, a save would bring it back, so its absence at the end shows that
    // finishActive wrote nothing.
    fs::remove(tournament.file);
    tournament.finishActive(1);
    for (const auto& round : tournament.rounds) {
        for (const TournamentMatch& match : round) EXPECT_NE(match.state, State::Finished);
    }
    EXPECT_FALSE(fs::exists(tournament.file));
}

TEST_F(TournamentTest, StartingAMatchOutsideTheBracketRunsNothing) {
    tournament.create(playerNames(4));
    // In order: a negative round, a negative match, a match past the two semifinals, a round past
    // the final, and a second match in the final's round.
    for (auto [round, match] : {std::pair{-1, 0}, {0, -1}, {0, 2}, {2, 0}, {1, 1}}) {
        tournament.start(round, match);
        EXPECT_EQ(tournament.active(), nullptr);
        // A refused start must leave nothing behind that this call could finish; otherwise a
        // winner would appear in the bracket or the file.
        tournament.finishActive(1);
    }
    EXPECT_EQ(tournament.champion(), "");
    EXPECT_EQ(fileText(), "0\t0\t0\tSpieler 1\tSpieler 2\n"
                          "0\t0\t0\tSpieler 3\tSpieler 4\n"
                          "1\t0\t0\t\t\n");
}

TEST_F(TournamentTest, TheChampionIsKnownOnlyAfterTheFinal) {
    tournament.create(playerNames(4));
    tournament.start(0, 0);
    tournament.finishActive(1);
    tournament.start(0, 1);
    tournament.finishActive(1);
    EXPECT_EQ(tournament.champion(), "");
    // Match 1 was won by its first seat, so Spieler 3 sits in player2 of the final. While the
    // final runs there is still no champion; seat 2 winning it makes Spieler 3 the one.
    tournament.start(1, 0);
    EXPECT_EQ(tournament.champion(), "");
    tournament.finishActive(2);
    EXPECT_EQ(tournament.champion(), "Spieler 3");
}

TEST_F(TournamentTest, ClearDeletesTheFileAndSavingNothingWritesNothing) {
    tournament.create(playerNames(4));
    // A match is left running so that clear has to forget it along with the rounds it belongs to.
    tournament.start(0, 0);
    tournament.clear();
    EXPECT_TRUE(tournament.rounds.empty());
    EXPECT_EQ(tournament.active(), nullptr);
    EXPECT_FALSE(fs::exists(tournament.file));
    tournament.save();
    EXPECT_FALSE(fs::exists(tournament.file));
    tournament.clear();  // no file to delete: ignored
}

}  // namespace
}  // namespace tournament_test
