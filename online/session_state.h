// The online session's phase, shared by its two parts: the connection
// (online/connection.h) moves it from Offline to the lobby and back, the
// mirrored room (online/match_mirror.h) from the lobby through a match.
// The screens read it as online::Session::State.
#pragma once

namespace online {

struct SessionStates {
    enum State : int { Offline = 0, Connecting, Lobby, Queued, Room, Countdown, Playing, Finished };
};

}  // namespace online
