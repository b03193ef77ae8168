// The screen "Wiederholungen": the kept replays, newest first, a page at a
// time, with date and time, mode, players, result and duration; a damaged or
// foreign file stands there as unreadable. Choosing a readable one opens the
// replay player (app/replay_player.h).
#pragma once

#include <string>
#include <vector>

#include "settings/replay_store.h"

class App;

inline constexpr int REPLAY_ROWS_PER_PAGE = 8;

// One row's texts, built once when the list is read.
struct ReplayRowText {
    std::string when, mode, players, result, duration;
};
ReplayRowText replayRowText(const ReplayEntry& entry);

struct ReplayListState {
    std::vector<ReplayEntry> entries;  // read when the screen opens
    std::vector<ReplayRowText> rows;   // one per entry
    int page = 0;
    std::string message;  // why the chosen replay could not be opened
};

void openReplayList(App& app);
void drawReplayList(App& app);
