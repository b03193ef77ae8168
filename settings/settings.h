// The user's settings that survive a restart: the bindings and key repeat of
// both local players, the music and effects volumes, the highest unlocked solo
// level, the online names and resume token, and the server and update addresses.
//
// Stored as "settings.cfg" in platform::configDir(), key=value lines in a fixed order:
//     volume=0.3
//     unlockedLevel=1
//     onlineName= server= onlineAccount= onlineToken= updates=   (one line each)
//     p1.left=key:65 ... p2.hold=key:344  (first player, then second, in Action order;
//                                          values "key:<code>", "pad:<index>:<button>", "none")
//     p1.repeatDelay=160 p1.repeatInterval=60 p1.softDropInterval=60, the same for p2.
//     effects=0.5
// The handling and effects lines came later: older versions of the game skip
// them, and a file without them loads their defaults.
// Loading never fails: a missing or damaged file gives the defaults, and each
// line is taken or skipped on its own. Every change is saved where it happens.
#pragma once

#include <filesystem>
#include <string>

#include "game/match.h"  // LEVEL_COUNT
#include "settings/actions.h"

inline constexpr float DEFAULT_VOLUME = 0.3f;
inline constexpr float DEFAULT_EFFECTS_VOLUME = 0.5f;

// How a held key repeats for one local player, in ms. Left, Right and Down
// act once when pressed; held past repeatDelay they repeat, Left and Right
// every repeatInterval, Down every softDropInterval. An interval of 0 means
// as far as the piece can go at once: to the wall, or to the floor.
struct Handling {
    int repeatDelay = 160;       // 0..MAX_REPEAT_DELAY
    int repeatInterval = 60;     // 0..MAX_REPEAT_INTERVAL
    int softDropInterval = 60;   // 0..MAX_REPEAT_INTERVAL; without its line it is the repeat interval

    friend bool operator==(const Handling&, const Handling&) = default;
};
inline constexpr int MAX_REPEAT_DELAY = 500;
inline constexpr int MAX_REPEAT_INTERVAL = 200;

// Each value brought into its range.
Handling clampHandling(Handling handling);

struct Settings {
    Binding bindings[BINDING_PLAYERS][stapix::ACTION_COUNT];  // [player][action]
    float volume = DEFAULT_VOLUME;                     // music volume, 0..1
    int unlockedLevel = 1;                             // highest solo level that may be chosen, 1..10
    std::string onlineName;     // display name last entered for guest play
    std::string server;         // game server address text; empty: the built-in server
    std::string onlineAccount;  // account of the last successful sign-in
    std::string onlineToken;    // that account's resume token: a secret, see save()
    std::string updates;        // update source text; empty: the built-in update server
    Handling handling[BINDING_PLAYERS];             // the key repeat of each local player
    float effects = DEFAULT_EFFECTS_VOLUME;         // sound effects volume, 0..1 (0: silent)

    Settings() { resetControls(); }

    static Settings defaults() { return Settings{}; }

    // The default bindings of both players; the rest stays. Does not save.
    void resetControls();
    // The default handling of both players; the rest stays. Does not save.
    void resetHandling();

    // Replaces every field with platform::configDir()/settings.cfg read over the defaults.
    void load();

    // Writes platform::configDir()/settings.cfg, creating the folder. The file is
    // replaced as a whole (an interrupted save leaves the old file) and is
    // readable by its owner only, because it holds the resume token. A
    // failure leaves the old file and is not reported.
    void save() const;
};
