// The game screen: the local modes (solo level, endless, versus) and the
// online match, which drives the same screen from the session's states
// (app/online_match.cpp). The match core (game/match.h) runs every rule of a
// local game; this screen starts it, turns held keys into actions with
// auto-repeat, feeds it the frame time, and shows what it reports. The
// replay player (app/replay_player.h) shows its recordings on these boards.
//
// The state lives in PlayScreen (App::play); the functions are in
// app/play_screen.cpp, the boards in app/board_view.cpp, the figures in
// app/stats_view.cpp, the recording in app/replay_recording.cpp and the
// tournament's part in app/versus_match.cpp.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/match_stats.h"
#include "app/play_rules.h"
#include "app/replay_recording.h"
#include "game/match.h"
#include "game/stapix.h"
#include "raylib.h"
#include "settings/records.h"

class App;

inline constexpr int LOCAL_PLAYERS = 2;
inline constexpr int PLAYER_ACTIONS = stapix::ACTION_COUNT;

struct PlayScreen {
    enum Mode { Solo = 0, Endless, Versus, OnlineMatch };
    Mode mode = Solo;
    int level = 1;  // chosen solo level, 1..10

    // The local game (solo, endless, versus): every rule runs in the match
    // core; the play screen feeds it time and actions and shows its events.
    stapix::Match match;
    stapix::Events matchEvents;  // drained after every call into the match
    ReplayRecording recording;   // the local game being recorded

    std::vector<stapix::Player> players;  // the online match's two seats as drawn, own seat first
    std::string playerNames[LOCAL_PLAYERS] = {"Spieler 1", "Spieler 2"};
    bool running = false;
    bool countdownActive = false;
    bool paused = false;
    bool finished = false;
    int countdown = 3;
    double countdownTimer = 0;  // ms left of the current countdown second
    std::string banner;         // headline of the game screen
    std::string message;        // sub-line of the game screen
    Color bannerColor = {0xFF, 0xAA, 0x00, 0xFF};
    KeyRepeat repeat[LOCAL_PLAYERS][PLAYER_ACTIONS] = {};
    // The figures beside each board (shown order: online, own seat first).
    SeatStats stats[stapix::MAX_SEATS] = {};
    StatText statText;  // the one board's lines being drawn
    NewBest newBest;    // what the finished game beat
    // The online seats' boards as last counted, in seat order.
    stapix::Player countedBoards[stapix::MAX_SEATS];
    bool boardsCounted = false;
    int countdownHeard = -1;  // the online countdown numeral last sounded
};

// --- play_screen.cpp --------------------------------------------------------
// Starts a game in the current mode (and level for Solo) on the Game screen.
void startGame(App& app);
// Advances the current game by dt ms (countdown, input, gravity).
void updateGame(App& app, double dt);
// Escape on the game screen: pauses or resumes a game that is not over.
void togglePause(App& app);
// One action of player index `player` in a running local game.
void actInGame(App& app, int player, stapix::Action action);
void drawGame(App& app);
// The boards the game screen draws: the local match's seats, or the online mirror.
std::span<const stapix::Player> shownPlayers(const PlayScreen& play);

// --- board_view.cpp ---------------------------------------------------------
// The boards area with every shown player's column, as the game screen
// draws them (also the replay player's); false when there is no board yet.
bool drawBoards(App& app);
// The name line, the HOLD and NEXT previews and the board of one seat of `count`.
void drawSeatColumn(const App& app, const stapix::Player& player, const std::string& name, int index, int count);

// --- stats_view.cpp ---------------------------------------------------------
// The figures of shown seat `index` in its side column at x `side`.
void drawStats(App& app, int index, float side);
void drawEndStats(App& app, Rectangle endPanel);  // under the end panel

// --- replay_recording.cpp ---------------------------------------------------
// A local game starts or ends: its recording begins, or it is kept as a
// replay (finished, or abandoned once it had begun).
void startRecording(App& app, const stapix::MatchSetup& setup);
void finishRecording(App& app, bool finished);

// --- versus_match.cpp -------------------------------------------------------
// A versus game is a tournament match: the tournament learns how it ended
// (winner 1 or 2) or that the players left it before the end.
void versusMatchFinished(App& app, int winner);
void versusMatchAborted(App& app);

// The lines of the game screen that name a match's winner: the header's
// banner (drawn from size 22 down to BANNER_MIN_SIZE within BANNER_MAX_WIDTH)
// and the end panel's message (from MESSAGE_SIZE down to MESSAGE_MIN_SIZE
// within MESSAGE_MAX_WIDTH). Built with the name cut to fit.
inline constexpr float BANNER_MAX_WIDTH = 420;
inline constexpr float BANNER_MIN_SIZE = 14;
inline constexpr float MESSAGE_MAX_WIDTH = 400;
inline constexpr float MESSAGE_SIZE = 30;
inline constexpr float MESSAGE_MIN_SIZE = 20;
std::string winnerBanner(const std::string& name);   // "GAME OVER – " + name + " GEWINNT!"
std::string winnerMessage(const std::string& name);  // name + " gewinnt!"
