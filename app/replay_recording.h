// The recording of the local game that runs: every call the play screen makes
// into the match core, in order, into steps reserved when the first game
// starts, so that recording costs no allocation while playing. Kept as a
// replay file when the game ends or is abandoned (app/replay_recording.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "game/replay.h"

// Twenty minutes at 144 frames a second with their actions; a longer game
// grows the steps once in a while.
inline constexpr std::size_t RECORDING_RESERVE = 1 << 18;

struct ReplayRecording {
    stapix::Replay replay;
    bool open = false;  // a game is being recorded
    std::string error;  // the last replay that could not be saved
};
