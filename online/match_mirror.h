// The room half of the online session: the room and its two seats, the
// mirrored match of both seats (START, GO, S, END), the rematch in the same
// room, a watched room's audience, and the tape of the match's lines for its
// replay (online/match_tape.h).
//
// A plain record with public data that online::Session joins with the
// connection (online/connection.h). The server is authoritative: the boards
// here are only ever overwritten from its lines, never moved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/stapix.h"
#include "online/match_tape.h"
#include "online/problems.h"
#include "online/session_state.h"
#include "proto/protocol.h"

namespace online {

// One of the room's two seats. An empty seat has all four cleared.
struct Seat {
    bool occupied = false;
    bool ready = false;
    bool guest = false;
    std::string name;
};

struct MatchMirror {
    using State = SessionStates::State;

    MatchMirror() { clearRoom(); }

    std::string roomCode;
    int slot = 0;              // own seat 1 or 2; 0 when not seated
    bool watching = false;     // in a room's audience: Room to Finished without a seat
    bool watchAsked = false;   // WATCH or WATCHFRIEND sent, no answer yet: its refusals read differently
    int audience = 0;          // watchers of the current room (AUDIENCE)
    Seat seats[2];
    bool leaving = false;      // LEAVE sent, waiting for LEFT
    stapix::Player players[2];
    double countdown = 0;
    int winner = 0;
    std::string endReason;
    std::uint32_t inputSeq = 1;
    MatchTape tape;  // the lines of the current or last match, for its replay

    // Overwrites the mirrored player of the message's seat from an S line.
    // Values outside the line grammar are cut to it, so no field of any
    // message makes the player index outside its board or shape.
    void applyState(const proto::Message& message);

protected:
    // One line of the room or its match in the session's phase `state`,
    // which it may move on; a player who left sets `notice`. False when the
    // line is none of the room's.
    bool handleRoomLine(const proto::Message& message, State& state, Report& notice);
    // Keeps a parsed line on the tape, with the session's clock.
    void record(double clock, const proto::Message& message, std::string_view line);
    // The server's countdown runs on frame time.
    void runCountdown(double frameMs);
    void clearRoom();
    void resetPlayers();
    Seat& seatOf(int messageSlot);
    stapix::Player& playerOf(int messageSlot);
};

}  // namespace online
