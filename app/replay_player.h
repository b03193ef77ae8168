// The replay player: the recorded match on the boards of the game screen,
// played back at 0.5x, 1x, 2x or 4x, paused and played with Space, stepped
// from piece to piece with Left and Right, moved to any moment with the bar
// under the boards; Escape and "Zurück" go back to the list.
//
// A local replay is fed step by step into the game screen's match exactly as
// the play screen fed it (app/replay_recording.cpp), whole frames at a time,
// so each frame shown is a frame the player saw; an online replay plays the
// server's lines by their arrival times (online/match_tape.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "game/replay.h"
#include "online/match_tape.h"

class App;

inline constexpr double REPLAY_SPEEDS[] = {0.5, 1, 2, 4};
inline constexpr int REPLAY_SPEED_COUNT = 4;

struct ReplayPlayerState {
    stapix::Replay replay;
    online::TapeView tape;         // online: the seats at the moment shown
    std::size_t nextStep = 0;      // local: the next recorded call
    double shownMs = 0;            // the moment shown, countdown included
    double targetMs = 0;           // where playback is heading
    double lengthMs = 0;
    std::vector<double> lockTimes; // local: the moments at which a piece locked
    bool playing = true;
    int speed = 1;                 // index into REPLAY_SPEEDS
    bool seeking = false;          // the bar is being dragged
};

// Loads the file and shows its first frame; false with the German sentence in `error`.
bool openReplayPlayer(App& app, const std::filesystem::path& file, std::string& error);
// Playback by the frame's time, then the keys; called on the ReplayPlayer screen.
void updateReplayPlayer(App& app, double dt);
void drawReplayPlayer(App& app);
// The moment shown jumps to `ms` (backwards means from the start again).
void seekReplay(App& app, double ms);
// The replay's own time at which the piece before or after the moment shown locked.
void stepReplay(App& app, bool forward);
