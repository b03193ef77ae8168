// Index of this file
// - Replaying: replayStep, startReplay, nextOnlineLine
// - Writing: writeReplay
// - Reading: readReplayHeader, readReplay
#include "game/replay.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "game/decimal.h"

namespace stapix {

namespace {

// One letter per action, in the order of Action; upper case is seat 1.
constexpr char ACTION_LETTERS[] = "lrdfqeh";
// The array's terminating zero is not a letter, hence the -1; an action added without its letter
// stops the build.
static_assert(sizeof ACTION_LETTERS - 1 == ACTION_COUNT);

// Indexed by the value of ReplayKind in both directions, by replayKindWord() and parseKind(), so
// the order here must follow the enum.
constexpr const char* KIND_WORDS[] = {"solo", "endless", "versus", "online"};
constexpr const char* STEPS_MARK = "steps";
constexpr const char* LINES_MARK = "lines";
// Cannot be mistaken for body text: 'n' is no action letter, and each online line must begin with
// a number.
constexpr const char* END_MARK = "end";

// Decides whether a second name is written and, for a local replay, whether upper-case letters are
// accepted in the steps.
bool twoSeats(ReplayKind kind) { return kind == ReplayKind::Versus || kind == ReplayKind::Online; }

}  // namespace

const char* replayKindWord(ReplayKind kind) { return KIND_WORDS[static_cast<int>(kind)]; }

//-----------------------------------------------------------------------------
// Replaying
//-----------------------------------------------------------------------------

void replayStep(Match& match, const MatchInput& step, Events& events) {
    if (step.seat >= 0) {
        act(match, step.seat, step.action, events);
    } else {
        advance(match, step.elapsedMs, events);
    }
}

// Relies on header.setup.kind, which readHead() derives from the replay's kind when it meets the
// body's mark; the seed in the same setup brings back the same pieces.
void startReplay(Match& match, const ReplayHeader& header, Events& events) { startMatch(match, header.setup, events); }

// Takes one "milliseconds text" line at `offset` and moves past it. "12.5 abc" gives 12.5 and
// "abc", and the offset then stands behind the line feed. False means the end or a malformed line;
// the offset stays put in both cases. `text` points into `lines`, so it is valid only as long as
// that storage is.
bool nextOnlineLine(std::string_view lines, std::size_t& offset, double& ms, std::string_view& text) {
    if (offset >= lines.size()) return false;
    std::size_t end = lines.find('\n', offset);
    // A last line without a line feed is accepted; the offset then lands beyond the size, which
    // the first test of the next call takes as the end.
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(offset, end - offset);
    const char* first = line.data();
    const char* rest = readDecimal(first, first + line.size(), ms);
    // A number alone, or one followed by anything but a space, is refused; the test for the line's
    // end comes before `*rest` so that nothing past the line is read.
    if (rest == nullptr || rest == first + line.size() || *rest != ' ') return false;
    text = line.substr(static_cast<std::size_t>(rest - first) + 1);
    offset = end + 1;
    return true;
}

//-----------------------------------------------------------------------------
// Writing
//-----------------------------------------------------------------------------

namespace {

void appendNumber(std::string& out, double value) {
    char buffer[32];
    out.append(buffer, writeDecimal(buffer, buffer + sizeof buffer, value));
}

// Names are one line of the header: a line break in one would start another key.
void appendLine(std::string& out, const char* key, std::string_view value) {
    out += key;
    out += ' ';
    for (char c : value) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

void appendLine(std::string& out, const char* key, long long value) { appendLine(out, key, std::to_string(value)); }

// Writes actions as letters and times as numbers. Seat 0 left, seat 1 rotate right, then two
// frames of 16.7 ms become the line "lE 16.7*2", which readToken() expands to the same four steps.
void appendSteps(std::string& out, const std::vector<MatchInput>& steps) {
    bool lineStarted = false;
    bool inWord = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const MatchInput& step = steps[i];
        if (step.seat >= 0) {
            if (!inWord && lineStarted) out += ' ';
            char letter = ACTION_LETTERS[static_cast<int>(step.action)];
            out += step.seat == 0 ? letter : static_cast<char>(letter - 'a' + 'A');
            inWord = lineStarted = true;
            continue;
        }
        // Only times that are exactly equal are joined, so the run can be expanded again without
        // changing any frame.
        std::size_t run = 1;  // equal frames in a row without an action between them
        while (i + run < steps.size() && steps[i + run].seat < 0 && steps[i + run].elapsedMs == step.elapsedMs) ++run;
        if (lineStarted) out += ' ';
        appendNumber(out, step.elapsedMs);
        if (run > 1) out += '*' + std::to_string(run);
        out += '\n';  // a line per frame: the time ends it
        // The loop's own ++i counts the last frame of the run.
        i += run - 1;
        lineStarted = inWord = false;
    }
    // Actions after the last frame have no time to end their line; without this the end mark would
    // be glued to them and never be found.
    if (lineStarted) out += '\n';
}

}  // namespace

std::string writeReplay(const Replay& replay) {
    const ReplayHeader& h = replay.header;
    std::string out;
    // Only an estimate to save regrowing the string; a longer replay still fits.
    out.reserve(256 + replay.steps.size() * 8 + replay.lines.size());
    out += REPLAY_MAGIC;
    out += ' ' + std::to_string(REPLAY_VERSION) + '\n';
    appendLine(out, "kind", replayKindWord(h.kind));
    appendLine(out, "started", h.started);
    // An online replay is a list of server lines rather than a simulated match, so it has no seed,
    // level or countdown to store.
    if (h.kind != ReplayKind::Online) {
        appendLine(out, "seed", h.setup.seed);
        appendLine(out, "level", h.setup.level);
        appendLine(out, "unlocked", h.setup.unlockedLevel);
        out += "countdown ";
        appendNumber(out, h.setup.countdownMs);
        out += '\n';
    }
    appendLine(out, "player1", h.names[0]);
    if (twoSeats(h.kind)) appendLine(out, "player2", h.names[1]);
    // The key is left out when there is no round; the reader then keeps the header's default.
    if (!h.round.empty()) appendLine(out, "round", h.round);
    if (h.kind == ReplayKind::Online) appendLine(out, "seat", h.ownSeat);
    appendLine(out, "finished", h.finished ? 1 : 0);
    appendLine(out, "score", h.score);
    appendLine(out, "winner", h.winner);
    appendLine(out, "duration", h.durationMs);
    if (h.kind == ReplayKind::Online) {
        out += LINES_MARK;
        out += '\n';
        out += replay.lines;
        // The end mark must start its own line, or readLines() would take it for part of the last
        // server line.
        if (!replay.lines.empty() && replay.lines.back() != '\n') out += '\n';
    } else {
        out += STEPS_MARK;
        out += '\n';
        appendSteps(out, replay.steps);
    }
    out += END_MARK;
    out += '\n';
    return out;
}

//-----------------------------------------------------------------------------
// Reading
//-----------------------------------------------------------------------------

namespace {

// Cuts the next line (without its line feed and carriage return) off `text`.
bool takeLine(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a last line without its end: cut off
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.remove_prefix(end + 1);
    return true;
}

// The whole text must be the number: "12x" fails, as does an empty text. `value` may already have
// been changed when this returns false.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const char* last = text.data() + text.size();
    if constexpr (std::is_floating_point_v<Number>) {
        return readDecimal(text.data(), last, value) == last;
    } else {
        auto [end, fault] = std::from_chars(text.data(), last, value);
        return fault == std::errc() && end == last;
    }
}

// Both bounds are allowed. The number is read as long long first, so one too large for an int is
// refused by the range instead of wrapping, and `value` is untouched on failure.
bool parseInt(std::string_view text, int& value, int low, int high) {
    long long number = 0;
    if (!parseNumber(text, number) || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

bool parseKind(std::string_view word, ReplayKind& kind) {
    for (int i = 0; i < static_cast<int>(std::size(KIND_WORDS)); ++i) {
        if (word != KIND_WORDS[i]) continue;
        kind = static_cast<ReplayKind>(i);
        return true;
    }
    return false;
}

// One "key value" line of the header; unknown keys are skipped.
bool parseHeaderLine(std::string_view key, std::string_view value, ReplayHeader& h, bool& hasKind) {
    constexpr int BIG = 1'000'000'000;
    if (key == "kind") return hasKind = parseKind(value, h.kind);
    // The comma runs the assignment and then yields true: free text, even empty, is always
    // accepted.
    if (key == "started") return h.started.assign(value), true;
    if (key == "seed") {
        unsigned long long seed = 0;
        // Read wider than 32 bits so that 4294967296 is refused here; cast directly it would
        // become seed 0 and replay another match.
        if (!parseNumber(value, seed) || seed > UINT32_MAX) return false;
        h.setup.seed = static_cast<std::uint32_t>(seed);
        return true;
    }
    if (key == "level") return parseInt(value, h.setup.level, 1, LEVEL_COUNT);
    if (key == "unlocked") return parseInt(value, h.setup.unlockedLevel, 1, LEVEL_COUNT);
    // A NaN fails the comparison with 0, so it is refused along with negative and overlong
    // countdowns.
    if (key == "countdown") return parseNumber(value, h.setup.countdownMs) && h.setup.countdownMs >= 0 &&
                                   h.setup.countdownMs <= 60'000;
    if (key == "player1") return h.names[0].assign(value), true;
    if (key == "player2") return h.names[1].assign(value), true;
    if (key == "round") return h.round.assign(value), true;
    if (key == "seat") return parseInt(value, h.ownSeat, 0, 1);
    if (key == "finished") {
        int flag = 0;
        if (!parseInt(value, flag, 0, 1)) return false;
        h.finished = flag == 1;
        return true;
    }
    if (key == "score") return parseInt(value, h.score, 0, BIG);
    if (key == "winner") return parseInt(value, h.winner, 0, 2);
    if (key == "duration") return parseInt(value, h.durationMs, 0, BIG);
    return true;
}

// Returns false so that a reader can set the message and give up in one statement.
bool fail(std::string& error, const char* sentence) {
    error = sentence;
    return false;
}

// The version line, the header and the body's mark; `text` is left at the body.
bool readHead(std::string_view& text, ReplayHeader& header, std::string& error) {
    // Starts from the defaults, so keys missing from the text do not keep values of a replay read
    // earlier into the same header.
    header = ReplayHeader{};
    std::string_view line;
    if (!takeLine(text, line)) return fail(error, MSG_REPLAY_UNREADABLE);
    std::string_view magic = REPLAY_MAGIC;
    // Wants the magic, one space and at least one more character; the length is tested before the
    // character behind the magic is looked at.
    if (line.substr(0, magic.size()) != magic || line.size() < magic.size() + 2 || line[magic.size()] != ' ')
        return fail(error, MSG_REPLAY_UNREADABLE);
    int version = 0;
    if (!parseInt(line.substr(magic.size() + 1), version, 0, 1'000'000)) return fail(error, MSG_REPLAY_UNREADABLE);
    // Any other version is turned away before the header is read, with its number in the message,
    // as its lines may mean something else.
    if (version != REPLAY_VERSION) {
        char sentence[160];
        std::snprintf(sentence, sizeof sentence, MSG_REPLAY_VERSION_FORMAT, version);
        error = sentence;
        return false;
    }
    bool hasKind = false;
    while (takeLine(text, line)) {
        if (line == STEPS_MARK || line == LINES_MARK) {
            bool online = header.kind == ReplayKind::Online;
            // The kind must be known by now, and the mark must agree with it: "lines" for online,
            // "steps" for the others. A mismatch would send the body to the wrong reader.
            if (!hasKind || online != (line == LINES_MARK)) return fail(error, MSG_REPLAY_UNREADABLE);
            // The match's kind is not stored separately; online falls to Endless here, but its
            // body is never read as steps.
            header.setup.kind = header.kind == ReplayKind::Solo     ? MatchKind::Solo
                                : header.kind == ReplayKind::Versus ? MatchKind::Versus
                                                                    : MatchKind::Endless;
            return true;
        }
        std::size_t space = line.find(' ');
        // Each header line needs a space, even with an empty value; the writer puts one after the
        // key in every case.
        if (space == std::string_view::npos) return fail(error, MSG_REPLAY_UNREADABLE);
        if (!parseHeaderLine(line.substr(0, space), line.substr(space + 1), header, hasKind))
            return fail(error, MSG_REPLAY_UNREADABLE);
    }
    // Reached when the text ends before the body's mark.
    return fail(error, MSG_REPLAY_UNREADABLE);
}

// One token of the local body into `steps`.
bool readToken(std::string_view token, int seats, std::vector<MatchInput>& steps) {
    char first = token.front();
    if ((first >= '0' && first <= '9') || first == '.') {
        std::size_t star = token.find('*');
        double ms = 0;
        if (!parseNumber(token.substr(0, star), ms) || !std::isfinite(ms) || ms < 0) return false;
        std::size_t run = 1;
        if (star != std::string_view::npos && (!parseNumber(token.substr(star + 1), run) || run == 0)) return false;
        // Written as a subtraction because steps.size() never exceeds the limit here, whereas
        // adding a huge run to it could wrap around. The test must come before the insert, since a
        // few characters can ask for a vast number of steps.
        if (run > MAX_REPLAY_STEPS - steps.size()) return false;
        steps.insert(steps.end(), run, MatchInput{ms, -1, Action::Left});
        return true;
    }
    for (char letter : token) {
        int seat = letter >= 'A' && letter <= 'Z' ? 1 : 0;
        char lower = seat == 1 ? static_cast<char>(letter - 'A' + 'a') : letter;
        // The search length leaves out the terminating zero, so a zero byte in the text is not
        // accepted as an action.
        const char* found = std::char_traits<char>::find(ACTION_LETTERS, ACTION_COUNT, lower);
        // An upper-case letter in a one-seat replay fails here instead of becoming an action that
        // act() would silently ignore.
        if (found == nullptr || seat >= seats || steps.size() >= MAX_REPLAY_STEPS) return false;
        steps.push_back(MatchInput{0, seat, static_cast<Action>(found - ACTION_LETTERS)});
    }
    return true;
}

bool readSteps(std::string_view& text, int seats, std::vector<MatchInput>& steps) {
    std::string_view line;
    while (takeLine(text, line)) {
        if (line == END_MARK) return true;
        while (!line.empty()) {
            std::size_t space = line.find(' ');
            std::string_view token = line.substr(0, space);
            if (!token.empty() && !readToken(token, seats, steps)) return false;
            // Must come before the cut: npos + 1 wraps to 0, so nothing would be removed and the
            // loop would not end.
            if (space == std::string_view::npos) break;
            line.remove_prefix(space + 1);
        }
    }
    return false;  // no end line: the file was cut off
}

bool readLines(std::string_view& text, std::string& lines) {
    std::string_view line;
    while (takeLine(text, line)) {
        if (line == END_MARK) return true;
        std::size_t offset = 0;
        double ms = 0;
        std::string_view serverLine;
        // Each line is parsed once here only to check it, then stored as text. readDecimal() may
        // accept "inf" or "nan" as a number, hence the test for a finite time.
        if (!nextOnlineLine(line, offset, ms, serverLine) || !std::isfinite(ms) || ms < 0) return false;
        lines.append(line);
        // Line ends are rewritten, so the stored text has plain line feeds even if the file came
        // with carriage returns.
        lines += '\n';
    }
    return false;
}

}  // namespace

// Stops at the body's mark, so a list of replays can be shown without parsing their steps; a
// damaged body goes unnoticed here.
bool readReplayHeader(std::string_view text, ReplayHeader& header, std::string& error) {
    return readHead(text, header, error);
}

// On failure `replay` may hold a header and part of a body, so use it only after true. Text after
// the end mark is ignored.
bool readReplay(std::string_view text, Replay& replay, std::string& error) {
    replay.steps.clear();
    replay.lines.clear();
    if (!readHead(text, replay.header, error)) return false;
    bool read = replay.header.kind == ReplayKind::Online
                    ? readLines(text, replay.lines)
                    : readSteps(text, twoSeats(replay.header.kind) ? 2 : 1, replay.steps);
    if (!read) return fail(error, MSG_REPLAY_UNREADABLE);
    return true;
}

}  // namespace stapix
