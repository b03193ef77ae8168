// The local knockout tournament: a list of names becomes a single-elimination
// bracket whose matches are played one at a time as local two-player games.
// The bracket is written to "tournament.txt" in the settings folder after
// every change, so an unfinished tournament survives quitting the program.
//
// The file holds one line per match, rounds in order and matches in order
// within each round, five fields separated by one tab:
//   round index <TAB> state <TAB> winner <TAB> player1 <TAB> player2 <LF>
// There is no header, no count and no record of the running match.
//
// Shape of a bracket built by create(): round r + 1 has ceil(n / 2) matches
// when round r has n, the last round holds the final alone, and the winner of
// match m of round r plays in match m / 2 of round r + 1 (player1 when m is
// even, player2 when odd). A hand-edited file may break every part of this
// shape; every operation and every screen copes with any loaded bracket.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct TournamentMatch {
    enum State : int { Pending = 0, Running = 1, Finished = 2 };

    std::string player1;  // upper slot; empty while it waits for an earlier match's winner
    std::string player2;  // lower slot; same rule; "FREILOS" for a bye
    int winner = 0;       // 0 none yet, 1 player1 won, 2 player2 won (a loaded file may hold anything)
    int state = Pending;  // a State
};

// The bye's opponent name: the entrant moves on without playing.
inline constexpr const char* BYE_NAME = "FREILOS";
// The highest round index a file may name; lines of later rounds are skipped.
inline constexpr int MAX_ROUND_INDEX = 8;
// The most matches a round may hold: the first round of a bracket with the most
// rounds. Further lines of a round are skipped, so that a hand-edited file can
// not make the bracket screen draw without end.
inline constexpr int MAX_ROUND_MATCHES = 1 << MAX_ROUND_INDEX;
// A larger file is not a bracket: it loads as no tournament.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 1 << 20;

// The bracket file inside a settings folder, and inside the user's one (platform::configDir).
std::filesystem::path tournamentFile(const std::filesystem::path& folder);
std::filesystem::path tournamentFile();

struct Tournament {
    std::vector<std::vector<TournamentMatch>> rounds;  // round 0 first, the final last; empty: no tournament
    int activeRound = -1;  // round of the running match, -1 when none runs
    int activeMatch = -1;  // index of the running match within activeRound
    std::filesystem::path file = tournamentFile();  // where the bracket is stored; empty: nowhere

    // A new bracket for these names in this order (fewer than 2: none), each
    // name made unique (uniqueNames); saves.
    void create(const std::vector<std::string>& names);
    // Replaces the bracket by the file's; a missing or damaged file gives none.
    void load();
    // Rewrites the file (written aside, synced, renamed over the old one);
    // nothing at all when there are no rounds. Failures are not reported.
    void save() const;
    // No tournament any more: empties the rounds and deletes the file.
    void clear();

    // The running match, or null.
    TournamentMatch* active();
    // Makes that match the running one, putting a previous running one back; saves.
    void start(int round, int match);
    // Records the running match's winner (1 or 2) and moves the winner on; saves.
    void finishActive(int winner);
    // Gives up the running match without a result; saves.
    void abortActive();

    // The final's winner once it is played, else "".
    std::string champion() const;
    // "Finale", "Halbfinale", "Viertelfinale", "Achtelfinale" counted from the
    // end, earlier rounds "Runde " + 1-based number.
    std::string roundName(int round) const;
};

// The most code points a player's name has on the setup screen.
inline constexpr int MAX_PLAYER_NAME = 20;

// "Spieler " + position (1-based): the name of a player nobody named.
std::string defaultPlayerName(int position);
// The names typed on the setup screen as they enter the bracket: blanks (the
// space character only) cut from both ends, at most MAX_PLAYER_NAME code
// points, an empty name replaced by its default name.
std::vector<std::string> entrantNames(const std::vector<std::string>& typed);
// The names with every repeated one told apart, so that a result names one
// player: the first "Anna" stays, the next ones become "Anna (2)", "Anna (3)",
// skipping any such name already in the list. Empty names stay as they are.
std::vector<std::string> uniqueNames(const std::vector<std::string>& names);

// The file's text for a bracket, and a bracket from a file's text; both follow
// the format above. parseTournament leaves `rounds` empty for a damaged text.
std::string formatTournament(const std::vector<std::vector<TournamentMatch>>& rounds);
std::vector<std::vector<TournamentMatch>> parseTournament(std::string_view text);
