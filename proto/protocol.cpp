// The game server's line protocol.
//
// Index of this file
// - Builders: the client's lines
// - Name rules: decodeShortUtf8, cleanName, cleanAccountName, validPassword, cleanRoomCode
// - Board text: encodeBoard, decodeBoard
// - Field readers: split, number, flag, word, token
// - Parser: one reader per keyword, the keyword table, parse

#include "proto/protocol.h"

#include <cstring>
#include <limits>

namespace proto {

//------------------------------------------------------------------------------
// Builders
//------------------------------------------------------------------------------
namespace {

// Puts one blank between keyword and argument and adds no line end. The argument goes in as it
// stands, so a caller applies the name rules below first.
std::string line(std::string_view keyword, std::string_view first) {
    std::string text;
    text.reserve(keyword.size() + 1 + first.size());
    text.append(keyword).append(1, ' ').append(first);
    return text;
}

// Built in one buffer of its final size: a LOGIN line's password is never
// left behind in a smaller buffer given up on the way.
std::string line(std::string_view keyword, std::string_view first, std::string_view second) {
    std::string text;
    // The two ones count the blanks. If a part were added below without being counted here, the
    // text could outgrow the buffer and move to a new one.
    text.reserve(keyword.size() + 1 + first.size() + 1 + second.size());
    text.append(keyword).append(1, ' ').append(first).append(1, ' ').append(second);
    return text;
}

}  // namespace

std::string hello() { return "HELLO " + std::to_string(VERSION); }
std::string guest(std::string_view name) { return line("GUEST", name); }
std::string login(std::string_view account, std::string_view password) { return line("LOGIN", account, password); }
std::string registerAccount(std::string_view account, std::string_view password) {
    return line("REGISTER", account, password);
}
std::string resume(std::string_view account, std::string_view token) { return line("RESUME", account, token); }
std::string logout() { return "LOGOUT"; }
std::string addFriend(std::string_view account) { return line("ADDFRIEND", account); }
std::string removeFriend(std::string_view account) { return line("REMOVEFRIEND", account); }
std::string invite(std::string_view account) { return line("INVITE", account); }
std::string reject(std::string_view account) { return line("REJECT", account); }
// The id covers the full 32-bit range, the same range readPong accepts for the number in a PONG
// line.
std::string ping(std::uint32_t id) { return line("PING", std::to_string(id)); }
std::string create() { return "CREATE"; }
std::string join(std::string_view code) { return line("JOIN", code); }
std::string quick() { return "QUICK"; }
std::string leave() { return "LEAVE"; }
std::string ready(bool ready) { return ready ? "READY 1" : "READY 0"; }
std::string input(std::uint32_t seq, int action) { return line("IN", std::to_string(seq), std::to_string(action)); }

//------------------------------------------------------------------------------
// Name rules
//------------------------------------------------------------------------------
namespace {

// The limits count code points, not bytes: sixteen letters of two bytes each are still a valid
// name, although they fill 32 bytes.
constexpr int MAX_NAME = 16;
constexpr int MIN_ACCOUNT = 3, MAX_ACCOUNT = 16;
constexpr int MIN_PASSWORD = 8, MAX_PASSWORD = 64;
constexpr std::size_t ROOM_CODE_LENGTH = 5;

// The plain space and the no-break space. Both also pass isNameCharacter, so they may stand inside
// a name; cleanNameInto only cuts them off at the ends.
bool isNameBlank(std::uint32_t c) { return c == 0x20 || c == 0xA0; }
// Printable ASCII and Latin-1 Supplement plus Latin Extended-A.
bool isNameCharacter(std::uint32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x17F); }

bool isAsciiLetter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// No blank is in this set, so an account name always stays a single field when a line is split.
bool isAccountCharacter(std::uint32_t c) {
    if (isAsciiLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '_') return true;
    // Starting at 0xC0 leaves out the signs of Latin-1 (0xA0 to 0xBF), which a guest name may
    // contain.
    return c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7;  // letters, not × and ÷
}

// strchr also finds the terminating zero of the alphabet, so a zero character has to be refused
// before the search.
bool isRoomCodeCharacter(char c) { return c != 0 && std::strchr(ROOM_CODE_ALPHABET, c) != nullptr; }

// Counts the code points of `text` if every one is valid and passes `allowed`; -1 otherwise.
template <typename Allowed>
int countCodePoints(std::string_view text, Allowed allowed) {
    // Empty text gives 0 and invalid text -1. The callers' lower limits are all at least 1, so one
    // range check refuses both.
    int count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        std::uint32_t c = 0;
        const int length = decodeShortUtf8(text, at, c);
        if (length == 0 || !allowed(c)) return -1;
        at += static_cast<std::size_t>(length);
    }
    return count;
}

}  // namespace

// Returns the number of bytes read, 1 or 2, or 0 at the end of the text and for anything it does
// not accept; codePoint is then left untouched. Two bytes reach up to U+07FF, more than the name
// rules allow. Example: C3 A9 gives 3 << 6 | 0x29 = 0xE9, the letter é.
int decodeShortUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    if (at >= text.size()) return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // The length test comes last in this condition but still before the second byte is read, so a
    // lead byte at the very end of the text is refused.
    if (lead < 0xC2 || lead > 0xDF || at + 1 >= text.size()) return 0;  // continuation, overlong, 3/4-byte
    const auto cont = static_cast<unsigned char>(text[at + 1]);
    if ((cont & 0xC0) != 0x80) return 0;
    codePoint = (lead & 0x1Fu) << 6 | (cont & 0x3Fu);
    return 2;
}

// Accepted code points are copied as they stand: the decoder accepts only the
// shortest form, so re-encoding them gives the same bytes.
bool cleanNameInto(std::string_view text, std::string& out) {
    // Cleared before any check, so every refusal leaves `out` empty. For the same reason `text`
    // must not be a view into `out`.
    out.clear();
    // first = text.size() stands for "no non-blank seen yet". For "  Bob " the loop ends with
    // first = 2 and end = 5, which cuts out "Bob".
    std::size_t first = text.size(), end = 0;  // bytes of the first and past the last non-blank
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0;
        const int length = decodeShortUtf8(text, at, c);
        if (length == 0) return false;
        if (!isNameBlank(c)) {
            if (first == text.size()) first = at;
            end = at + static_cast<std::size_t>(length);
        }
        at += static_cast<std::size_t>(length);
    }
    // True for empty text and for text of blanks only, where neither position was moved.
    if (first >= end) return false;
    const std::string_view name = text.substr(first, end - first);
    // Counted after trimming: blanks at the ends do not use up the 16 characters, blanks inside
    // do. Control characters are not blanks, so they always lie within this range and are refused
    // here.
    const int count = countCodePoints(name, isNameCharacter);
    if (count < 1 || count > MAX_NAME) return false;
    out.assign(name);
    return true;
}

// An empty result means refused; it cannot be mistaken for a name, since an accepted one has at
// least one character.
std::string cleanName(std::string_view text) {
    std::string name;
    cleanNameInto(text, name);
    return name;
}

// Nothing is trimmed: a single blank at either end makes the name invalid.
bool validAccountName(std::string_view text) {
    const int count = countCodePoints(text, isAccountCharacter);
    return count >= MIN_ACCOUNT && count <= MAX_ACCOUNT;
}

std::string cleanAccountName(std::string_view text) {
    return validAccountName(text) ? std::string(text) : std::string();
}

// Same characters as a guest name, but blanks at the ends count and stay part of the password.
bool validPassword(std::string_view text) {
    const int count = countCodePoints(text, isNameCharacter);
    return count >= MIN_PASSWORD && count <= MAX_PASSWORD;
}

// For typed input: plain blanks are dropped wherever they stand and small letters become capitals
// before the alphabet is checked. Empty when the result is not a complete code.
std::string cleanRoomCode(std::string_view text) {
    std::string code;
    for (char c : text) {
        if (c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The length is tested before appending, so a sixth character refuses the whole input
        // instead of being cut off.
        if (!isRoomCodeCharacter(c) || code.size() == ROOM_CODE_LENGTH) return std::string();
        code += c;
    }
    return code.size() == ROOM_CODE_LENGTH ? code : std::string();
}

// The strict test for codes in server lines: unlike cleanRoomCode it neither drops blanks nor
// changes case.
bool validRoomCode(std::string_view text) {
    if (text.size() != ROOM_CODE_LENGTH) return false;
    for (char c : text)
        if (!isRoomCodeCharacter(c)) return false;
    return true;
}

//------------------------------------------------------------------------------
// Board text
//------------------------------------------------------------------------------
namespace {

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of a Base64 character, or -1 (also for "=").
constexpr int base64Index(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Appends to `out` without clearing it, two characters per cell, row by row: the piece as '0' plus
// its number, then six bits as one Base64 character.
void encodeBoard(const std::int32_t (&board)[stapix::ROWS][stapix::COLUMNS], std::string& out) {
    out.reserve(out.size() + BOARD_TEXT_LENGTH);
    for (const auto& row : board) {
        for (std::int32_t cell : row) {
            int piece = stapix::cellPiece(cell);
            if (piece > stapix::GARBAGE) piece = stapix::GARBAGE;
            // Two bits each, from the lowest: rotation, column, row. Rotation 1, column 2 and row
            // 3 give 1 + 8 + 48 = 57, written as '5'. decodeBoard takes the bits apart in the same
            // order.
            const int index = (stapix::cellRotation(cell) & 3) | (stapix::cellColumn(cell) & 3) << 2
                            | (stapix::cellRow(cell) & 3) << 4;
            out += static_cast<char>('0' + piece);
            out += BASE64[index];
        }
    }
}

bool decodeBoard(std::string_view text, std::int32_t (&board)[stapix::ROWS][stapix::COLUMNS]) {
    // The loop below reads two characters per cell without further bounds checks and relies on
    // this exact length.
    if (text.size() != BOARD_TEXT_LENGTH) return false;
    const char* at = text.data();
    for (auto& row : board) {
        for (std::int32_t& cell : row) {
            const int piece = at[0] - '0';
            const int index = base64Index(static_cast<unsigned char>(at[1]));
            // Cells before the bad one are already overwritten at this point, so after false the
            // board is a mixture and must not be used.
            if (piece < 0 || piece > stapix::GARBAGE || index < 0) return false;
            // One byte per part: piece in the lowest, then rotation, column and row. The text "15"
            // has index 57 and becomes 0x03020101.
            cell = static_cast<std::int32_t>(static_cast<std::uint32_t>(piece) | (index & 3u) << 8
                                             | (index >> 2 & 3u) << 16 | (index >> 4 & 3u) << 24);
            at += 2;
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Field readers
//------------------------------------------------------------------------------
namespace {

// The size of every Fields array and so the upper bound for the limit given to split; readState
// uses all of it.
constexpr int MAX_FIELDS = 11;

// Up to `max` pieces cut at blanks; the last piece keeps the rest of the text,
// blanks included. Empty pieces count. Returns the number of pieces.
int split(std::string_view text, int max, std::string_view (&pieces)[MAX_FIELDS]) {
    // Example: "a b c d" with max 3 gives "a", "b" and "c d". Empty text still gives one, empty,
    // piece, so the count is at least 1. The pieces are views into the line and live only as long
    // as it does.
    int count = 0;
    while (count < max - 1) {
        const std::size_t blank = text.find(' ');
        if (blank == std::string_view::npos) break;
        pieces[count++] = text.substr(0, blank);
        text.remove_prefix(blank + 1);
    }
    pieces[count++] = text;
    return count;
}

// An optional "-" and one or more digits, computed in 64 bits, within lo..hi.
bool number(std::string_view text, long long lo, long long hi, long long& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    long long magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. After
        // 922337203685477580 the digit 7 still fits and 8 is refused.
        if (magnitude > (std::numeric_limits<long long>::max() - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return value >= lo && value <= hi;
}

// Writes `out` only when the number is in range. The bounds must fit into Int, as the cast does
// not check. The inner call passes a long long and therefore picks the plain function above, not
// this template again.
template <typename Int>
bool number(std::string_view text, long long lo, long long hi, Int& out) {
    long long value = 0;
    if (!number(text, lo, hi, value)) return false;
    out = static_cast<Int>(value);
    return true;
}

bool flag(std::string_view text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

// One or more small ASCII letters: the form of an error code and of the reason in an END line.
bool word(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(MAX_WORD_LENGTH)) return false;
    for (char c : text)
        if (c < 'a' || c > 'z') return false;
    return true;
}

bool token(std::string_view text) {
    if (text.size() < static_cast<std::size_t>(MIN_TOKEN_LENGTH)
        || text.size() > static_cast<std::size_t>(MAX_TOKEN_LENGTH))
        return false;
    for (char c : text) {
        const bool ok = isAsciiLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c))
                     || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Index of `text` in `words`, or -1.
template <std::size_t N>
int choice(std::string_view text, const char* const (&words)[N]) {
    // The position in the list becomes the value stored in the message, so reordering a caller's
    // list changes what its numbers mean.
    for (std::size_t i = 0; i < N; ++i)
        if (text == words[i]) return static_cast<int>(i);
    return -1;
}

//------------------------------------------------------------------------------
// Parser
//------------------------------------------------------------------------------
using Fields = std::string_view[MAX_FIELDS];

// Splits `rest` with limit `max` and wants exactly `count` pieces.
bool exactly(std::string_view rest, int max, int count, Fields& f) { return split(rest, max, f) == count; }

bool account(std::string_view text, std::string& out) {
    if (!validAccountName(text)) return false;
    out.assign(text);
    return true;
}

bool readWelcome(std::string_view rest, Message& m) { return number(rest, 0, MAX_SERVER_NUMBER, m.value); }
bool readPong(std::string_view rest, Message& m) { return number(rest, 0, UINT32_MAX, m.value); }
bool readStart(std::string_view rest, Message& m) { return number(rest, 0, MAX_COUNTDOWN_MS, m.value); }
// Slots are 1 or 2 on the wire; 0, set by reset, means the line named none.
bool readGone(std::string_view rest, Message& m) { return number(rest, 1, 2, m.slot); }
bool readAccountOnly(std::string_view rest, Message& m) { return account(rest, m.text); }

bool readError(std::string_view rest, Message& m) {
    if (!word(rest)) return false;
    m.text.assign(rest);
    return true;
}

bool readMe(std::string_view rest, Message& m) {
    Fields f;
    // Two forms: "g" and a name, or "a", a token and an account. The limit 3 fits the second form,
    // where a surplus field stays in the last piece and is refused as an account name.
    const int count = split(rest, 3, f);
    if (count >= 2 && f[0] == "g") {
        m.guest = true;
        // Taken from the unsplit text, because a guest name may contain blanks: "g Anna Maria" was
        // cut into three pieces, but everything after "g " is the name.
        return cleanNameInto(rest.substr(2), m.text);
    }
    if (count != 3 || f[0] != "a" || !token(f[1])) return false;
    m.extra.assign(f[1]);
    return account(f[2], m.text);
}

bool readRecord(std::string_view rest, Message& m) {
    Fields f;
    // The limit is one more than the wanted count, so a surplus field shows up as a third piece:
    // "5 3 x" is refused. The other readers with a fixed number of blank-free fields do the same.
    return exactly(rest, 3, 2, f) && number(f[0], 0, MAX_RECORD, m.wins) && number(f[1], 0, MAX_RECORD, m.losses);
}

bool readFriend(std::string_view rest, Message& m) {
    static const char* const RELATIONS[] = {"f", "i", "o"};
    static const char* const PRESENCES[] = {"off", "on", "play"};
    Fields f;
    if (!exactly(rest, 6, 5, f)) return false;
    m.relation = choice(f[0], RELATIONS);
    m.presence = choice(f[1], PRESENCES);
    // An unknown word made choice return -1, which refuses the line here.
    return m.relation >= 0 && m.presence >= 0 && number(f[2], 0, MAX_RECORD, m.wins)
        && number(f[3], 0, MAX_RECORD, m.losses) && account(f[4], m.text);
}

bool readInvite(std::string_view rest, Message& m) {
    Fields f;
    if (!exactly(rest, 3, 2, f) || !validRoomCode(f[0])) return false;
    // The room code goes into extra because text holds the inviting account; in a ROOM line the
    // code is in text.
    m.extra.assign(f[0]);
    return account(f[1], m.text);
}

bool readRoom(std::string_view rest, Message& m) {
    Fields f;
    if (!exactly(rest, 3, 2, f) || !validRoomCode(f[0]) || !number(f[1], 1, 2, m.slot)) return false;
    m.text.assign(f[0]);
    return true;
}

bool readPlayer(std::string_view rest, Message& m) {
    Fields f;
    // Limit and count are both 4 here, unlike in the other readers: the last piece must keep its
    // blanks, so "1 0 g Anna Maria" yields the whole name.
    if (!exactly(rest, 4, 4, f) || !number(f[0], 1, 2, m.slot) || !flag(f[1], m.flag)) return false;
    if (f[2] != "a" && f[2] != "g") return false;
    m.guest = f[2] == "g";
    return cleanNameInto(f[3], m.text);
}

bool readState(std::string_view rest, Message& m) {
    Fields f;
    if (!exactly(rest, 11, 10, f)) return false;
    // Stops at the first bad field; those before it are already stored in the message.
    const bool fields = number(f[0], 1, 2, m.slot) && number(f[1], 0, UINT32_MAX, m.value)
                     && number(f[2], 0, stapix::PIECE_COUNT, m.piece) && number(f[3], 0, 3, m.rotation)
                     && number(f[4], MIN_PIECE_X, MAX_PIECE_X, m.x) && number(f[5], MIN_PIECE_Y, MAX_PIECE_Y, m.y)
                     && number(f[6], 0, stapix::PIECE_COUNT, m.next) && number(f[7], 0, stapix::PIECE_COUNT, m.hold)
                     && flag(f[8], m.flag);
    if (!fields) return false;
    // "-" means the line carries no board. It is still valid: hasBoard stays false from reset and
    // the cells keep their earlier contents.
    if (f[9] == "-") return true;
    m.hasBoard = decodeBoard(f[9], m.board);
    return m.hasBoard;
}

bool readEnd(std::string_view rest, Message& m) {
    Fields f;
    if (!exactly(rest, 3, 2, f) || !number(f[0], 1, 2, m.slot) || !word(f[1])) return false;
    m.text.assign(f[1]);
    return true;
}

using Reader = bool (*)(std::string_view rest, Message& message);

struct Keyword {
    std::string_view word;
    Message::Type type;
    // parse also uses this to decide whether the line must have arguments at all.
    Reader read;  // nullptr: a bare keyword without arguments
};

// The state line first: it is by far the most frequent.
const Keyword KEYWORDS[] = {
    {"S", Message::State, readState},
    {"WELCOME", Message::Welcome, readWelcome},
    {"ERROR", Message::Error, readError},
    {"PONG", Message::Pong, readPong},
    {"ME", Message::Me, readMe},
    {"RECORD", Message::Record, readRecord},
    {"FRIEND", Message::Friend, readFriend},
    {"UNFRIEND", Message::Unfriend, readAccountOnly},
    {"INVITE", Message::Invite, readInvite},
    {"REJECTED", Message::Rejected, readAccountOnly},
    {"LOGGEDOUT", Message::LoggedOut, nullptr},
    {"QUEUED", Message::Queued, nullptr},
    {"LEFT", Message::Left, nullptr},
    {"ROOM", Message::Room, readRoom},
    {"PLAYER", Message::Player, readPlayer},
    {"GONE", Message::Gone, readGone},
    {"START", Message::Start, readStart},
    {"GO", Message::Go, nullptr},
    {"END", Message::End, readEnd},
};

// Everything but the board, whose cells count only with hasBoard.
void reset(Message& m) {
    // Only a filler: the type says something only after parse has returned true.
    m.type = Message::Welcome;
    m.slot = 0;
    m.value = 0;
    m.flag = m.guest = m.hasBoard = false;
    m.text.clear();
    m.extra.clear();
    m.wins = m.losses = m.relation = m.presence = 0;
    m.piece = m.rotation = m.x = m.y = m.next = m.hold = 0;
}

}  // namespace

// Takes one line without its line end; a carriage return left on "GO" would make the keyword
// unknown. The message can be reused from line to line, as reset clears the old fields first.
// After false it may be partly filled and must not be used.
bool parse(std::string_view line, Message& message) {
    reset(message);
    if (line.empty()) return false;
    const std::size_t blank = line.find(' ');
    const bool bare = blank == std::string_view::npos;
    const std::string_view keyword = line.substr(0, blank);
    for (const Keyword& k : KEYWORDS) {
        if (k.word != keyword) continue;
        // A blank after the keyword counts as arguments, even with nothing behind it: "GO " is
        // refused, and so is "PONG" alone.
        if (bare != (k.read == nullptr)) return false;
        message.type = k.type;
        // For a bare keyword the reader is null and there is no blank position, so `bare` must be
        // tested first.
        return bare || k.read(line.substr(blank + 1), message);
    }
    return false;
}

}  // namespace proto
