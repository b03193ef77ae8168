// The server's side of the line protocol, version 2: the parser of client
// lines and the builders of every line the server sends. With protocol.h (the
// client's side, the name rules and the board text) the only place that knows
// the spelling of a line. Lines are returned without their line feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/stapix.h"

namespace proto::wire {

enum class Command {
    Hello, Guest, Login, Register, Resume, Logout, AddFriend, RemoveFriend, Invite, Reject,
    Ping, Create, Join, Quick, Leave, Ready, In
};

// One client line. `text`: the name, account or room code; `secret`: the
// password or token; `number`: HELLO version, PING id, READY flag, IN sequence.
struct ClientLine {
    Command command = Command::Hello;
    std::string text;
    std::string secret;
    std::uint32_t number = 0;
    std::int64_t action = 0;  // IN: the action value as sent, range checked by the match
};

// False for anything that is not a client line of this protocol version.
bool parseClientLine(std::string_view line, ClientLine& out);

// Server lines
std::string welcome(int serverNumber);
std::string error(std::string_view code);
std::string pong(std::uint32_t id);
std::string meGuest(std::string_view name);
std::string meAccount(std::string_view token, std::string_view account);
std::string record(int wins, int losses);
// relation 0 friend, 1 request received, 2 request sent; presence 0 off, 1 on, 2 play
std::string friendLine(int relation, int presence, int wins, int losses, std::string_view account);
std::string unfriend(std::string_view account);
std::string invite(std::string_view code, std::string_view account);
std::string rejected(std::string_view account);
std::string loggedOut();
std::string queued();
std::string left();
std::string room(std::string_view code, int slot);
std::string player(int slot, bool ready, bool guest, std::string_view name);
std::string gone(int slot);
std::string start(int countdownMs);
std::string go();
// withBoard: add the 400-character board, else "-"
std::string state(int slot, std::uint32_t seq, const stapix::Player& player, bool withBoard);
// The same into `line` (its old text replaced), so a caller can keep one buffer for every S line.
void writeState(std::string& line, int slot, std::uint32_t seq, const stapix::Player& player, bool withBoard);
std::string end(int winnerSlot, std::string_view reason);

}  // namespace proto::wire
