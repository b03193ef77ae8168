// The room half of the online session (see match_mirror.h): the room's lines
// in the state they arrive in, the mirrored boards, the resets.

#include "online/match_mirror.h"

#include <algorithm>

namespace online {

// Returns true even for a room line it ignores in the current phase, so that Session::handle
// passes on only types that are none of the room's. While `leaving` is set, LEFT and AUDIENCE are
// the only lines that still change anything; LEFT clears the flag through clearRoom.
bool MatchMirror::handleRoomLine(const proto::Message& m, State& state, Report& notice) {
    using proto::Message;
    switch (m.type) {
        case Message::Queued:
            if (state == SessionStates::Lobby && !leaving) state = SessionStates::Queued;
            return true;
        case Message::Left:
            // Tested before clearRoom, which resets both flags. A watcher who asked to leave gets
            // no notice.
            if (watching && !leaving) notice = Report{Problem::PlayersLeft, {}};
            clearRoom();
            state = SessionStates::Lobby;
            return true;
        case Message::Watching:
            if (state != SessionStates::Lobby || leaving) return true;
            clearRoom();
            roomCode = m.text;
            watching = true;
            // clearRoom does not touch this flag; left set, it would make the next ERROR read as a
            // refused WATCH.
            watchAsked = false;
            state = SessionStates::Room;
            return true;
        case Message::Room:
            if (leaving) return true;
            clearRoom();
            roomCode = m.text;
            state = SessionStates::Room;
            slot = m.slot;
            return true;
        case Message::Player:
            // Slot 0 without watching means no room has been entered, so there is no seat to fill.
            if (leaving || (slot == 0 && !watching)) return true;
            seatOf(m.slot) = Seat{true, m.flag, m.guest, m.text};
            return true;
        case Message::Gone: {
            if (leaving) return true;
            Seat& seat = seatOf(m.slot);
            // A repeated GONE finds the seat already empty and leaves the notice alone.
            if (seat.occupied) notice = Report{Problem::PlayerLeft, seat.name};
            seat = Seat{};
            return true;
        }
        case Message::Start:
            // The phase is not tested, so a START after Finished begins the rematch in the same
            // room.
            if (leaving || (slot == 0 && !watching)) return true;
            state = SessionStates::Countdown;
            resetPlayers();
            countdown = m.value;
            seats[0].ready = seats[1].ready = false;
            winner = 0;
            endReason.clear();
            notice.clear();
            // Each match numbers its inputs from 1; sendInput counts up after each one.
            inputSeq = 1;
            return true;
        case Message::Go:
            if (state != SessionStates::Countdown || leaving) return true;
            state = SessionStates::Playing;
            countdown = 0;
            return true;
        case Message::State:
            // Accepted during the countdown too, so the boards can be filled before GO.
            if ((state == SessionStates::Countdown || state == SessionStates::Playing) && !leaving) applyState(m);
            return true;
        case Message::End:
            if ((state != SessionStates::Countdown && state != SessionStates::Playing) || leaving) return true;
            state = SessionStates::Finished;
            winner = m.slot;
            endReason = m.text;
            return true;
        case Message::Audience:
            audience = static_cast<int>(m.value);
            return true;
        default:
            return false;
    }
}

void MatchMirror::record(double clock, const proto::Message& message, std::string_view line) {
    recordLine(tape, clock, message, line);
}

// Stops at zero: 10 ms left and a 16 ms frame give 0, not -6. Reaching zero does not start play;
// the phase waits for GO.
void MatchMirror::runCountdown(double frameMs) { countdown = std::max(0.0, countdown - frameMs); }

void MatchMirror::applyState(const proto::Message& m) { applyStateTo(playerOf(m.slot), m); }

// Every number but 2 maps to the first seat, so no message can index past the two seats.
Seat& MatchMirror::seatOf(int messageSlot) { return seats[messageSlot == 2 ? 1 : 0]; }
stapix::Player& MatchMirror::playerOf(int messageSlot) { return players[messageSlot == 2 ? 1 : 0]; }

void MatchMirror::resetPlayers() {
    for (int i = 0; i < 2; ++i) {
        players[i] = stapix::Player{};
        players[i].id = i + 1;
        players[i].next = 0;
        players[i].canHold = true;
    }
}

// The tape and inputSeq are left alone, so a recorded match outlives the room it was played in.
void MatchMirror::clearRoom() {
    roomCode.clear();
    slot = 0;
    watching = false;
    audience = 0;
    seats[0] = seats[1] = Seat{};
    leaving = false;
    resetPlayers();
    countdown = 0;
    winner = 0;
    endReason.clear();
}

}  // namespace online
