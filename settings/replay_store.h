// The kept replays: one text file per finished or abandoned game (format in
// game/replay.h) in the folder "replays" beside settings.cfg, each written
// through the same whole-file replacement as the settings. Only the newest
// MAX_KEPT_REPLAYS are kept: saving one deletes the oldest beyond them.
//
// File names are the game's end in UTC, "replay-YYYYMMDD-HHMMSS-mmm.txt"
// ("~02" and on before ".txt" when that name is taken), so that the names sort by
// age whatever the local clock did. The list reads no more than each file's
// header and its last bytes: a damaged or foreign file costs as little as a
// good one and is listed as unreadable, with the reason.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "game/replay.h"

inline constexpr int MAX_KEPT_REPLAYS = 200;
inline constexpr const char* MSG_REPLAY_NOT_SAVED = "Die Wiederholung konnte nicht gespeichert werden.";

struct ReplayEntry {
    std::filesystem::path file;
    bool readable = false;
    std::string error;  // why not, one German sentence
    stapix::ReplayHeader header;
};

// platform::configDir()/"replays"; not created here.
std::filesystem::path replayFolder();

// Writes the replay into `folder` (created when missing) with its `started`
// line set from `endedAt` in local time, then keeps the newest
// MAX_KEPT_REPLAYS. False with a German sentence when it could not be written.
bool saveReplay(const std::filesystem::path& folder, stapix::Replay& replay,
                std::chrono::system_clock::time_point endedAt, std::string& error,
                std::filesystem::path* written = nullptr);

// Every file of the folder, newest first; a missing folder lists nothing.
std::vector<ReplayEntry> listReplays(const std::filesystem::path& folder);

// The whole file; false with a German sentence for a damaged, foreign or
// unknown-version file or one that cannot be read.
bool loadReplay(const std::filesystem::path& file, stapix::Replay& replay, std::string& error);
