// A Tournament stored in a fresh temporary folder, and small readers of the
// bracket for the tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"
#include "tests/line_ends.h"
#include "tournament/tournament.h"

namespace tournament_test {

namespace fs = std::filesystem;

class TournamentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        tournament.file = tournamentFile(dir / "VelbrinStapix");
    }

    // The file as saved, with the system's line ends turned into line feeds.
    std::string fileText() const { return withLineFeeds(rawFileText()); }
    std::string rawFileText() const { return kit::readFile(tournament.file); }
    void writeFile(const std::string& text) const { kit::writeFile(tournament.file, text); }

    kit::TempFolder folder{"stapix-tournament"};
    fs::path dir = folder.path;
    Tournament tournament;
};

inline std::vector<std::string> playerNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("Spieler " + std::to_string(i));
    return names;
}

// Matches per round, e.g. {2, 1}.
inline std::vector<std::size_t> shape(const Tournament& t) {
    std::vector<std::size_t> sizes;
    for (const auto& round : t.rounds) sizes.push_back(round.size());
    return sizes;
}

}  // namespace tournament_test
