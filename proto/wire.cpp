// The server's side of the line protocol.
//
// Index of this file
// - Client lines: COMMANDS, readNumber, parseClientLine
// - Server lines: the builders, state with its board

#include "proto/wire.h"

#include <charconv>

#include "proto/protocol.h"

namespace proto::wire {

//------------------------------------------------------------------------------
// Client lines
//------------------------------------------------------------------------------

namespace {

// How the rest of a line after the keyword is read.
enum class Args {
    None,        // bare keyword
    Number,      // one uint32
    Flag,        // "0" or "1"
    Text,        // the whole rest, blanks included
    TextSecret,  // first word, then the whole rest (a password may hold blanks)
    Input,       // uint32 sequence and a signed action value
};

// Ties one keyword to its command and to the way readArgs must read what follows it.
struct CommandSpelling {
    std::string_view keyword;
    Command command;
    Args args;
};

// A new client command needs a row here, and a new Args value only if its arguments have a shape
// not yet listed. The match is on the whole keyword and case-sensitive, so the order of the rows
// does not affect the result.
const CommandSpelling COMMANDS[] = {
    {"HELLO", Command::Hello, Args::Number},
    {"GUEST", Command::Guest, Args::Text},
    {"LOGIN", Command::Login, Args::TextSecret},
    {"REGISTER", Command::Register, Args::TextSecret},
    {"RESUME", Command::Resume, Args::TextSecret},
    {"LOGOUT", Command::Logout, Args::None},
    {"ADDFRIEND", Command::AddFriend, Args::Text},
    {"REMOVEFRIEND", Command::RemoveFriend, Args::Text},
    {"INVITE", Command::Invite, Args::Text},
    {"REJECT", Command::Reject, Args::Text},
    {"PING", Command::Ping, Args::Number},
    {"CREATE", Command::Create, Args::None},
    {"JOIN", Command::Join, Args::Text},
    {"QUICK", Command::Quick, Args::None},
    {"LEAVE", Command::Leave, Args::None},
    {"READY", Command::Ready, Args::Flag},
    {"IN", Command::In, Args::Input},
};

// An optional "-" and digits only, within lo..hi.
bool readNumber(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& value) {
    // The sign is taken off first, so that the length and digit checks see the magnitude alone; a
    // lone "-" then fails as empty.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // Twelve digits hold any 32-bit bound (at most ten digits) and stay far below the int64 limit,
    // so the from_chars below cannot overflow and its result needs no check. Leading zeros count
    // towards the twelve.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::int64_t magnitude = 0;
    std::from_chars(text.data(), text.data() + text.size(), magnitude);
    value = negative ? -magnitude : magnitude;
    // The value is already written when the range check fails, so callers may use it only after
    // true.
    return value >= lo && value <= hi;
}

// Called only when a blank followed the keyword; `rest` is what comes after that blank and may be
// empty. On false, `out` may be partly filled.
bool readArgs(Args args, std::string_view rest, ClientLine& out) {
    std::int64_t value = 0;
    switch (args) {
        case Args::None:
            return false;  // a bare keyword followed by a blank
        case Args::Number:
            if (!readNumber(rest, 0, UINT32_MAX, value)) return false;
            out.number = static_cast<std::uint32_t>(value);
            return true;
        case Args::Flag:
            if (rest != "0" && rest != "1") return false;
            out.number = rest == "1";
            return true;
        case Args::Text:
            out.text = rest;
            return true;
        case Args::TextSecret: {
            // Only the first blank splits: "LOGIN anna my pass" gives text "anna" and secret "my
            // pass". Without a second blank the whole rest is the text, the secret stays empty and
            // the line still counts as parsed.
            const auto blank = rest.find(' ');
            out.text = rest.substr(0, blank);
            if (blank != std::string_view::npos) out.secret = rest.substr(blank + 1);
            return true;
        }
        case Args::Input: {
            // "IN 7 -1" gives number 7 and action -1. A third field is refused, because its blank
            // lands in the action's text and fails the digit check.
            const auto blank = rest.find(' ');
            if (blank == std::string_view::npos) return false;
            if (!readNumber(rest.substr(0, blank), 0, UINT32_MAX, value)) return false;
            out.number = static_cast<std::uint32_t>(value);
            return readNumber(rest.substr(blank + 1), INT32_MIN, INT32_MAX, out.action);
        }
    }
    return false;
}

}  // namespace

bool parseClientLine(std::string_view line, ClientLine& out) {
    // Clears what an earlier line left in a reused `out`, since each command sets only its own
    // fields.
    out = ClientLine{};
    const auto blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    for (const CommandSpelling& spelling : COMMANDS) {
        if (spelling.keyword != keyword) continue;
        out.command = spelling.command;
        // With no blank at all, only commands without arguments are complete: "QUICK" passes,
        // "PING" does not.
        if (blank == std::string_view::npos) return spelling.args == Args::None;
        return readArgs(spelling.args, line.substr(blank + 1), out);
    }
    return false;
}

//------------------------------------------------------------------------------
// Server lines
//------------------------------------------------------------------------------

namespace {

// Indexed directly by friendLine's relation and presence, so the order of the words is part of the
// protocol, and callers must stay within 0 to 2.
const char* const RELATION_WORDS[] = {"f", "i", "o"};
const char* const PRESENCE_WORDS[] = {"off", "on", "play"};

// Puts one blank between fields and drops none: an empty last field leaves a trailing blank. The
// views may point into temporaries such as num(...), which live until the caller's full expression
// ends; the result is a copy.
std::string join(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (std::string_view field : fields) {
        if (!line.empty()) line += ' ';
        line += field;
    }
    return line;
}

// The int64 parameter takes both int and uint32 without loss, so a ping id above INT32_MAX does
// not turn negative.
std::string num(std::int64_t value) { return std::to_string(value); }

}  // namespace

std::string welcome(int serverNumber) { return "WELCOME " + num(serverNumber); }
std::string error(std::string_view code) { return join({"ERROR", code}); }
std::string pong(std::uint32_t id) { return "PONG " + num(id); }
std::string meGuest(std::string_view name) { return join({"ME", "g", name}); }
std::string meAccount(std::string_view token, std::string_view account) {
    return join({"ME", "a", token, account});
}
std::string record(int wins, int losses) { return join({"RECORD", num(wins), num(losses)}); }
std::string friendLine(int relation, int presence, int wins, int losses, std::string_view account) {
    // Relation 1, presence 2, 3 wins and 4 losses for "anna" give "FRIEND i play 3 4 anna".
    return join({"FRIEND", RELATION_WORDS[relation], PRESENCE_WORDS[presence], num(wins), num(losses),
                 account});
}
std::string unfriend(std::string_view account) { return join({"UNFRIEND", account}); }
std::string invite(std::string_view code, std::string_view account) {
    return join({"INVITE", code, account});
}
std::string rejected(std::string_view account) { return join({"REJECTED", account}); }
std::string loggedOut() { return "LOGGEDOUT"; }
std::string queued() { return "QUEUED"; }
std::string left() { return "LEFT"; }
std::string room(std::string_view code, int slot) { return join({"ROOM", code, num(slot)}); }
std::string player(int slot, bool ready, bool guest, std::string_view name) {
    return join({"PLAYER", num(slot), ready ? "1" : "0", guest ? "g" : "a", name});
}
std::string gone(int slot) { return "GONE " + num(slot); }
std::string start(int countdownMs) { return "START " + num(countdownMs); }
std::string go() { return "GO"; }

namespace {

void appendNumber(std::string& line, std::int64_t value) {
    // The longest int64 has 20 characters with its sign, so to_chars always fits and its error
    // code needs no check. It writes no terminator, hence the append up to result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
    line += ' ';
}

}  // namespace

void writeState(std::string& line, int slot, std::uint32_t seq, const stapix::Player& p, bool withBoard) {
    // assign replaces the old text but normally keeps the buffer's capacity, which is what makes
    // reusing one line cheap.
    line.assign("S ");
    // The order of this list is the order of the fields on the wire. Each number brings its own
    // trailing blank, so the board or "-" follows directly, as in "S 1 42 3 0 4 -1 5 0 1 -".
    for (const std::int64_t field : {std::int64_t{slot}, std::int64_t{seq}, std::int64_t{p.piece},
                                     std::int64_t{p.rotation}, std::int64_t{p.x}, std::int64_t{p.y},
                                     std::int64_t{p.next}, std::int64_t{p.hold}, std::int64_t{p.canHold ? 1 : 0}})
        appendNumber(line, field);
    if (withBoard)
        proto::encodeBoard(p.board, line);
    else
        line += '-';
}

std::string state(int slot, std::uint32_t seq, const stapix::Player& p, bool withBoard) {
    std::string line;
    writeState(line, slot, seq, p, withBoard);
    return line;
}

// The reason goes out as given; it should be one word within MAX_WORD_LENGTH of protocol.h.
std::string end(int winnerSlot, std::string_view reason) {
    return join({"END", num(winnerSlot), reason});
}

}  // namespace proto::wire
