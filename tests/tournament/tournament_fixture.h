// A Tournament stored in a fresh temporary folder, and small readers of the
// bracket for the tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/line_ends.h"
#include "tournament/tournament.h"

namespace tournament_test {

namespace fs = std::filesystem;

class TournamentTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "stapix-tournament-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        tournament.file = tournamentFile(dir / "VelbrinStapix");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The file as saved, with the system's line ends turned into line feeds.
    std::string fileText() const { return withLineFeeds(rawFileText()); }
    std::string rawFileText() const {
        std::ifstream in(tournament.file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) const {
        fs::create_directories(tournament.file.parent_path());
        std::ofstream(tournament.file, std::ios::binary) << text;
    }

    fs::path dir;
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
