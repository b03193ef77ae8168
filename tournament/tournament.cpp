// The knockout bracket: building it, playing its matches, its file.
//
// Index of this file
// - Building a bracket: create, defaultPlayerName, entrantNames, uniqueNames
// - Playing: active, start, finishActive, abortActive, champion, roundName
// - The file: tournamentFile, formatTournament, parseTournament, load, save, clear

#include "tournament/tournament.h"

#include <array>
#include <charconv>
#include <climits>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folder.h"

namespace {

// Round names counted from the end: the final first.
const std::array<const char*, 4> ROUND_NAMES = {"Finale", "Halbfinale", "Viertelfinale", "Achtelfinale"};

bool exists(const std::vector<std::vector<TournamentMatch>>& rounds, int round, int match) {
    return round >= 0 && match >= 0 && round < static_cast<int>(rounds.size()) &&
           match < static_cast<int>(rounds[round].size());
}

bool isBye(const TournamentMatch& match) {
    return match.state == TournamentMatch::Finished && match.winner == 1 && match.player2 == BYE_NAME;
}

}  // namespace

//-----------------------------------------------------------------------------
// Building a bracket
//-----------------------------------------------------------------------------

void Tournament::create(const std::vector<std::string>& names) {
    rounds.clear();
    activeRound = -1;
    std::vector<std::string> entrants = uniqueNames(names);  // the order of the names is the order of the bracket
    while (entrants.size() >= 2) {
        std::vector<TournamentMatch> round;
        std::vector<std::string> next;
        for (std::size_t i = 0; i < entrants.size(); i += 2) {
            TournamentMatch match;
            match.player1 = entrants[i];
            if (i + 1 < entrants.size()) {
                match.player2 = entrants[i + 1];
                next.emplace_back();  // the winner's seat, filled when the match is played
            } else {
                match.player2 = BYE_NAME;
                match.winner = 1;
                match.state = TournamentMatch::Finished;
                next.push_back(entrants[i]);
            }
            round.push_back(std::move(match));
        }
        rounds.push_back(std::move(round));
        entrants = std::move(next);
    }
    save();
}

std::string defaultPlayerName(int position) { return "Spieler " + std::to_string(position); }

namespace {

// The first `most` code points of a UTF-8 text.
std::string_view firstCodepoints(std::string_view text, int most) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (lead && ++count > most) return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::vector<std::string> entrantNames(const std::vector<std::string>& typed) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        std::string_view name = firstCodepoints(typed[i], MAX_PLAYER_NAME);
        std::size_t first = name.find_first_not_of(' ');
        std::size_t last = name.find_last_not_of(' ');
        if (first == std::string::npos) {
            names.push_back(defaultPlayerName(static_cast<int>(i) + 1));
        } else {
            names.emplace_back(name.substr(first, last - first + 1));
        }
    }
    return names;
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    std::set<std::string> taken(names.begin(), names.end());  // a suffix never makes another entrant's name
    std::set<std::string> given;
    std::vector<std::string> unique;
    unique.reserve(names.size());
    for (const std::string& name : names) {
        if (name.empty() || given.insert(name).second) {
            unique.push_back(name);
            continue;
        }
        std::string candidate;
        for (int n = 2;; ++n) {
            candidate = name + " (" + std::to_string(n) + ")";
            if (!taken.count(candidate) && !given.count(candidate)) break;
        }
        given.insert(candidate);
        unique.push_back(std::move(candidate));
    }
    return unique;
}

//-----------------------------------------------------------------------------
// Playing
//-----------------------------------------------------------------------------

TournamentMatch* Tournament::active() {
    if (!exists(rounds, activeRound, activeMatch)) return nullptr;
    return &rounds[activeRound][activeMatch];
}

void Tournament::start(int round, int match) {
    if (TournamentMatch* running = active(); running && running->state == TournamentMatch::Running) {
        running->state = TournamentMatch::Pending;
    }
    activeRound = -1;
    save();
    activeRound = round;
    activeMatch = match;
    if (exists(rounds, round, match)) rounds[round][match].state = TournamentMatch::Running;
    save();
}

void Tournament::finishActive(int winner) {
    TournamentMatch* match = active();
    if (!match) return;
    match->winner = winner;
    match->state = TournamentMatch::Finished;
    std::string name = winner == 2 ? match->player2 : match->player1;
    // The winner takes the seat of match m / 2 in the next round. A bye there
    // (brackets of other sizes than 4, 8, 16) was decided before this name was
    // known, so the name passes on through it. A loaded bracket may lack the
    // next match; then the winner goes nowhere.
    int round = activeRound;
    int seat = activeMatch;
    while (exists(rounds, round + 1, seat / 2)) {
        TournamentMatch& next = rounds[round + 1][seat / 2];
        (seat % 2 == 0 ? next.player1 : next.player2) = name;
        if (seat % 2 != 0 || !isBye(next)) break;
        ++round;
        seat /= 2;
    }
    activeRound = -1;
    save();
}

void Tournament::abortActive() {
    if (TournamentMatch* running = active(); running && running->state == TournamentMatch::Running) {
        running->state = TournamentMatch::Pending;
    }
    activeRound = -1;
    save();
}

std::string Tournament::champion() const {
    if (rounds.empty() || rounds.back().empty()) return {};
    const TournamentMatch& finalMatch = rounds.back().front();
    if (finalMatch.state != TournamentMatch::Finished) return {};
    return finalMatch.winner == 2 ? finalMatch.player2 : finalMatch.player1;
}

std::string Tournament::roundName(int round) const {
    long fromEnd = static_cast<long>(rounds.size()) - 1 - round;
    if (fromEnd >= 0 && fromEnd < static_cast<long>(ROUND_NAMES.size())) return ROUND_NAMES[fromEnd];
    return "Runde " + std::to_string(round + 1);
}

//-----------------------------------------------------------------------------
// The file
//-----------------------------------------------------------------------------

namespace {

// A decimal number as the C library's strtol and strtoul read it: leading
// white space, one optional sign, the longest run of digits.
struct Number {
    bool ok = false;  // false: no digits, or more than 64 bits
    bool negative = false;
    unsigned long long magnitude = 0;
};

Number parseNumber(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) return {};
    Number number;
    if (text[i] == '+' || text[i] == '-') number.negative = text[i++] == '-';
    const char* first = text.data() + i;
    auto [end, error] = std::from_chars(first, text.data() + text.size(), number.magnitude);
    number.ok = end != first && error == std::errc();
    return number;
}

// The round index is read as an unsigned number, so a negative one wraps far
// above any round; it is then skipped like every round above the last.
bool roundInRange(const Number& round) {
    return (!round.negative || round.magnitude == 0) && round.magnitude <= MAX_ROUND_INDEX;
}

bool toInt(const Number& number, int& value) {
    if (!number.ok) return false;
    unsigned long long limit = number.negative ? -static_cast<unsigned long long>(INT_MIN) : INT_MAX;
    if (number.magnitude > limit) return false;
    value = number.negative ? static_cast<int>(-static_cast<long long>(number.magnitude))
                            : static_cast<int>(number.magnitude);
    return true;
}

// Fields between tabs; a tab at the very end opens no further field.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

}  // namespace

std::filesystem::path tournamentFile(const std::filesystem::path& folder) { return folder / "tournament.txt"; }

std::filesystem::path tournamentFile() { return tournamentFile(platform::configDir()); }

std::string formatTournament(const std::vector<std::vector<TournamentMatch>>& rounds) {
    std::string text;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        for (const TournamentMatch& match : rounds[r]) {
            text += std::to_string(r) + '\t' + std::to_string(match.state) + '\t' + std::to_string(match.winner) +
                    '\t' + match.player1 + '\t' + match.player2 + '\n';
        }
    }
    return text;
}

std::vector<std::vector<TournamentMatch>> parseTournament(std::string_view text) {
    std::vector<std::vector<TournamentMatch>> rounds;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file written on Windows

        std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() < 3) continue;
        Number round = parseNumber(fields[0]);
        if (!round.ok) return {};  // damaged: no tournament at all
        if (!roundInRange(round)) continue;
        int state = 0, winner = 0;
        if (!toInt(parseNumber(fields[1]), state) || !toInt(parseNumber(fields[2]), winner)) return {};

        TournamentMatch match;
        match.state = state == TournamentMatch::Finished ? TournamentMatch::Finished : TournamentMatch::Pending;
        match.winner = winner;
        if (fields.size() > 3) match.player1 = fields[3];
        if (fields.size() > 4) match.player2 = fields[4];

        std::size_t index = static_cast<std::size_t>(round.magnitude);
        if (index >= rounds.size()) rounds.resize(index + 1);
        if (rounds[index].size() < MAX_ROUND_MATCHES) rounds[index].push_back(std::move(match));
    }
    return rounds;
}

void Tournament::load() {
    rounds.clear();
    activeRound = -1;
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > MAX_FILE_BYTES) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    rounds = parseTournament(text);
}

void Tournament::save() const {
    if (rounds.empty() || file.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    platform::replaceTextFile(file, formatTournament(rounds));
}

void Tournament::clear() {
    rounds.clear();
    activeRound = -1;
    if (!file.empty()) platform::removeFile(file);
}
