// The game server's line protocol, version 2: builders for every line the
// client sends, the name rules both sides apply, the parser of server lines
// and the board encoding of the state lines. Free functions without state;
// no window, no network. The game server links this library too, so it
// produces its board text with encodeBoard; its own side of the lines is
// wire.h beside this file.
//
// A line is text without its terminating line feed (the transport adds and
// strips it); fields are separated by one blank (0x20).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/stapix.h"

namespace proto {

constexpr int VERSION = 2;
constexpr int DEFAULT_PORT = 7777;
constexpr std::size_t BOARD_TEXT_LENGTH = 2 * stapix::ROWS * stapix::COLUMNS;  // 400

// Field limits of the server lines.
constexpr int MAX_SERVER_NUMBER = 9999;          // WELCOME
constexpr int MAX_COUNTDOWN_MS = 60000;          // START
constexpr int MAX_RECORD = 1000000000;           // wins and losses
constexpr int MIN_TOKEN_LENGTH = 16;             // resume token in ME
constexpr int MAX_TOKEN_LENGTH = 64;
constexpr int MAX_WORD_LENGTH = 16;              // ERROR code, END reason
constexpr int MIN_PIECE_X = -4, MAX_PIECE_X = 14;  // S: left edge of the piece matrix
constexpr int MIN_PIECE_Y = -4, MAX_PIECE_Y = 24;  // S: top edge of the piece matrix

// One parsed server line. Only the fields listed for its type are meaningful.
struct Message {
    enum Type : int {
        Welcome = 0, Error, Pong, Me, Record, Friend, Unfriend, Invite, Rejected, LoggedOut,
        Queued, Left, Room, Player, Gone, Start, Go, State, End
    };

    Type type = Welcome;
    int slot = 0;              // ROOM: own seat; PLAYER, GONE, S, END: the seat meant (1 or 2)
    std::uint32_t value = 0;   // WELCOME: server number; PONG: ping id; START: ms; S: sequence
    bool flag = false;         // PLAYER: seat is ready; S: hold is available
    bool guest = false;        // ME, PLAYER: a guest
    std::string text;          // ME, PLAYER: name; FRIEND, UNFRIEND, REJECTED, INVITE: account;
                               // ERROR: code; ROOM: room code; END: reason word
    std::string extra;         // ME (account): resume token; INVITE: room code
    int wins = 0, losses = 0;  // RECORD, FRIEND
    int relation = 0;          // FRIEND: 0 friend, 1 request received, 2 request sent
    int presence = 0;          // FRIEND: 0 offline, 1 online, 2 playing
    int piece = 0, rotation = 0, x = 0, y = 0, next = 0, hold = 0;  // S
    bool hasBoard = false;     // S: the line carried a board
    std::int32_t board[stapix::ROWS][stapix::COLUMNS] = {};  // S: cells as in stapix::Player
};

//------------------------------------------------------------------------------
// Builders: the client's lines, without terminator. Arguments go in unchanged.
//------------------------------------------------------------------------------
std::string hello();
std::string guest(std::string_view name);
std::string login(std::string_view account, std::string_view password);
std::string registerAccount(std::string_view account, std::string_view password);
std::string resume(std::string_view account, std::string_view token);
std::string logout();
std::string addFriend(std::string_view account);
std::string removeFriend(std::string_view account);
std::string invite(std::string_view account);
std::string reject(std::string_view account);
std::string ping(std::uint32_t id);
std::string create();
std::string join(std::string_view code);
std::string quick();
std::string leave();
std::string ready(bool ready);
std::string input(std::uint32_t seq, int action);  // action: the value of an Action

//------------------------------------------------------------------------------
// Name rules. Text is UTF-8 limited to 1- and 2-byte sequences (U+0000..U+07FF).
//------------------------------------------------------------------------------

// Decodes the code point starting at byte `at`: returns its length in bytes
// (1 or 2), or 0 when the bytes there are not a 1- or 2-byte UTF-8 sequence.
int decodeShortUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint);

std::string cleanName(std::string_view text);         // display name, or "" if not acceptable
std::string cleanAccountName(std::string_view text);  // the account name, or ""
bool validPassword(std::string_view text);
std::string cleanRoomCode(std::string_view text);     // five characters, or ""
// The same without allocating when `out` has room: false and `out` empty when rejected.
bool cleanNameInto(std::string_view text, std::string& out);
bool validAccountName(std::string_view text);          // cleanAccountName(text) == text, non-empty
bool validRoomCode(std::string_view text);             // exactly five upper-case code characters

constexpr const char* ROOM_CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

//------------------------------------------------------------------------------
// Board text of the S line: 200 cells, row 0 first, two characters each.
//------------------------------------------------------------------------------

// Appends the 400 characters of `board` to `out`. Bytes that do not fit the
// encoding (piece above 8, offsets or rotation above 3) are cut to it, so the
// text is always valid; an engine board never has such cells.
void encodeBoard(const std::int32_t (&board)[stapix::ROWS][stapix::COLUMNS], std::string& out);
// Fills `board` from exactly 400 characters; false (board half written) if any cell is invalid.
bool decodeBoard(std::string_view text, std::int32_t (&board)[stapix::ROWS][stapix::COLUMNS]);

//------------------------------------------------------------------------------
// Parser
//------------------------------------------------------------------------------

// Fills `message` from one received line. False if the line is not exactly a
// server line of the grammar; the message is then meaningless. Never throws
// for any input; allocates only when a text field outgrows its string.
bool parse(std::string_view line, Message& message);

}  // namespace proto
