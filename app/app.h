// The application object: everything that lives for the whole run (window,
// audio device, pictures, music, the current match and the interaction state
// of every screen) as plain public members.
//
// main() constructs one App, calls frame() until the window closes or
// quitRequested is set, then destroys it (app/main.cpp). Start-up and
// shut-down are in app/app.cpp, one frame in app/frame.cpp, the shared
// drawing helpers in app/draw_helpers.cpp and each screen in its own file.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/match_stats.h"
#include "app/online_screen.h"
#include "app/play_rules.h"
#include "app/replay_list.h"
#include "app/replay_player.h"
#include "app/replay_recording.h"
#include "app/sound_cues.h"
#include "app/sound_effects.h"
#include "app/watch_view.h"
#include "game/match.h"
#include "game/replay.h"
#include "game/stapix.h"
#include "online/online.h"
#include "raylib.h"
#include "settings/actions.h"
#include "settings/records.h"
#include "settings/settings.h"
#include "tournament/tournament.h"

namespace update {
class Updater;
}

// Deletes the updater (app/update_banner.cpp). A game in the browser has none:
// there the page is the update, and the update library is not built.
struct UpdaterDeleter {
    void operator()(update::Updater* updater) const;
};

// What the build puts into each game program (app/build_info.cmake): the
// version, shown on the main menu and compared by the updater ("dev" switches
// update checking off), the update publisher's public key (PEM; empty when
// the program was built without one), and whether the system's package
// manager installs it (then its folder belongs to the package manager, which
// also brings new versions: the game neither updates itself nor cleans up there).
extern const char APP_VERSION[];
extern const char UPDATE_PUBLIC_KEY[];
extern const bool SYSTEM_PACKAGE;
extern const unsigned long long UPDATE_SERIAL_FLOOR;  // stamps of releases published before the build are refused

// The fixed logical canvas every screen draws on; it is scaled into the window.
inline constexpr float CANVAS_WIDTH = 1280;
inline constexpr float CANVAS_HEIGHT = 720;

inline constexpr int LOCAL_PLAYERS = 2;
inline constexpr int PLAYER_ACTIONS = stapix::ACTION_COUNT;
inline constexpr int BLOCK_PICTURES = 8;  // one per cell id 1..8

// The text fields of the online screens, as ids of App::focusedField; the
// tournament setup's name fields take the ids from 0 up to the player count.
enum class TextFieldId { GuestName = 100, RoomCode, AccountName, Password, PasswordRepeat, FriendName };
inline constexpr int fieldId(TextFieldId field) { return static_cast<int>(field); }

class App {
public:
    enum Screen { MainMenu = 0, SoloSelect, TournamentSetup, TournamentBracket, Online, Game, ReplayList, ReplayPlayer };
    enum Mode { Solo = 0, Endless, Versus, OnlineMatch };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One pass of the frame loop: scaling, global keys, subsystems, game update, drawing.
    void frame();

    // Loads assetDir + relativePath; a missing or unreadable file gives id 0.
    Texture loadTexture(const std::string& relativePath, bool smooth);

    // Shared drawing helpers (app/draw_helpers.cpp).
    void drawBackground(Texture picture, Rectangle clip, Color tint);
    void blurPanel(Rectangle r, Color fill, Color border);

    // Screens, one file each; called by frame() for the current screen.
    void drawMainMenu();
    void drawSoloSelect();
    void drawTournamentSetup();
    void drawTournamentBracket();
    // Keeps setupNames at setupCount entries (empty for new ones: the field shows "Spieler N").
    void resizeSetupNames();
    // "Zurück" or Escape on the setup screen: the bracket if there is one, else the main menu.
    void leaveTournamentSetup();
    void drawOnline();
    void drawGame();
    // Starts a game in the current mode (and level for Solo) on the Game screen.
    void startGame();
    // Advances the current game by dt ms (countdown, input, gravity).
    void updateGame(double dt);
    // Escape on the game screen: pauses or resumes a game that is not over.
    void togglePause();
    // One action of player index `player` in a running local game.
    void act(int player, stapix::Action action);
    // The boards area with every shown player's column, as the game screen
    // draws them (also the replay player's); false when there is no board yet.
    bool drawBoards();
    // The boards the game screen draws: the local match's seats, or the online mirror.
    std::span<const stapix::Player> shownPlayers() const;
    // A versus game is a tournament match: the tournament learns how it ended
    // (winner 1 or 2) or that the players left it before the end.
    void versusMatchFinished(int winner);
    void versusMatchAborted();

    // Main menu buttons: where each one leads.
    void openSoloSelect();
    void openTournament();
    void openOnline();
    void openReplays();

    // Controls and music overlay, drawn over any screen while controlsOpen.
    void openControls();
    void drawControlsOverlay();
    void captureBinding();  // runs every frame while a key is being assigned
    void showControlsNotice(const std::string& text);  // for a moment, in place of the help line
    void closeControls();
    void drawVolume(Rectangle panel, float left);
    void drawEffectsVolume(Rectangle panel, float left);
    void drawHandlingRows(int player, float x, float width);
    void drawBindingColumn(int player, float x, float width);
    void drawOverlayButtons(Rectangle panel, float left);

    // --- assets -------------------------------------------------------------
    std::string assetDir;  // with a trailing "/"
    Texture background = {};
    Texture backgroundBlur = {};
    Texture title = {};
    Texture titleBottom = {};
    Texture crest = {};
    Texture blocks[BLOCK_PICTURES] = {};  // blocks[id - 1]: the picture of piece id
    Music music = {};
    bool musicLoaded = false;
    // The music file's bytes, which the stream plays from: a file the stream
    // held open could not be replaced by an update on Windows.
    std::vector<unsigned char> musicData;
    // One sound per effect (app/sound_effects.h); a file that did not load
    // stays silent. Effects of a frame gather here and start at its end.
    Sound effectSounds[SOUND_EFFECT_COUNT] = {};
    bool effectLoaded[SOUND_EFFECT_COUNT] = {};
    EffectQueue effectQueue;
    void loadSoundEffects();
    void unloadSoundEffects();
    void startQueuedEffects();

    // --- rules --------------------------------------------------------------
    // The local game (solo, endless, versus): every rule runs in the match
    // core; the play screen feeds it time and actions and shows its events.
    stapix::Match match;
    stapix::Events matchEvents;  // drained after every call into the match

    // --- replays (app/replay_recording.cpp, replay_list.cpp, replay_player.cpp) ---
    ReplayRecording recording;       // the local game being recorded
    ReplayListState replayList;      // the screen "Wiederholungen"
    ReplayPlayerState replayPlayer;  // the replay being shown
    // A local game starts or ends: its recording begins, or it is kept as a
    // replay (finished, or abandoned once it had begun).
    void startRecording(const stapix::MatchSetup& setup);
    void finishRecording(bool finished);
    // The online match of the session's tape is kept as a replay (once), with
    // the seats' names (own seat first) and the time played.
    void keepOnlineReplay(const std::string (&names)[2], double playedMs);
    // The same for a watched match, named by its seats, timed by its tape.
    void keepWatchedReplay();

    // --- other subsystems ---------------------------------------------------
    // The settings, the local tournament, the online session and the updater
    // join here as members when those subsystems exist, declared in the order
    // settings, tournament, session, updater so that they are destroyed in the
    // reverse order: updater first, settings last.
    Settings settings;  // loaded at start-up; saved by whoever changes it
    Records records;    // the personal bests, loaded at start-up; saved at each new best
    Tournament tournament;  // the local knockout bracket, loaded at start-up
    online::Session session;  // the one online session of the run, over gameTransport() (app/game_server.h)
    // Exists only while update checking is on (app/update_banner.cpp).
    std::unique_ptr<update::Updater, UpdaterDeleter> updater;

    // --- view ---------------------------------------------------------------
    Camera2D camera = {};  // canvas to window, recomputed every frame
    Screen screen = MainMenu;
    // Every key, mouse button and gamepad button press since the last frame,
    // taken first in each frame; whatever acts on a press reads it here.
    InputLatch latch;
    bool quitRequested = false;     // "Beenden" on the main menu, "Neu starten" on the update banner
    bool restartRequested = false;  // "Neu starten": start the program again after shut-down

    // --- game (play screen) -------------------------------------------------
    Mode mode = Solo;
    std::vector<stapix::Player> players;  // the online match's two seats as drawn, own seat first
    std::string playerNames[LOCAL_PLAYERS] = {"Spieler 1", "Spieler 2"};
    int level = 1;  // chosen solo level, 1..10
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

    // --- controls overlay ---------------------------------------------------
    bool controlsOpen = false;
    int rebindPlayer = -1;  // -1: no key capture running
    int rebindAction = -1;
    bool volumeDragging = false;
    bool volumeUnsaved = false;  // the slider moved; written when the drag ends
    bool effectsDragging = false;
    bool effectsUnsaved = false;
    std::string controlsNotice;      // a swap or a refused key, told for a moment
    double controlsNoticeUntil = 0;  // GetTime() at which the notice goes

    // --- tournament screens -------------------------------------------------
    int setupCount = 8;
    std::vector<std::string> setupNames;
    int focusedField = -1;  // the one focused text field of any screen, -1 = none
    bool confirmReset = false;

    // --- online screens and match -------------------------------------------
    OnlineScreenState onlineScreen;  // the form's fields, the friends panel, "Partie aufgeben?" (app/online_screen.h)
    WatchView watchView;             // the watch view of a room's audience (app/watch_view.cpp)

    // Online screens (app/online_*.cpp) and the online match (app/online_match.cpp).
    void drawOnlineForm(Rectangle panel);
    void drawOnlineRoom(Rectangle panel);
    void drawFriends(Rectangle panel);
    void drawOnlineFooter(Rectangle panel, bool showMenuButton);
    void drawWatchView();  // while the session watches a room
    void signIn(online::Login::Kind kind);
    // Overwrites both password fields' bytes and empties them.
    void forgetPasswords();
    std::string serverLabel() const;
    // Frame loop: the session's turn, then its sign-in results into the settings.
    void updateOnlineSession(double dt);
    // Frame loop: the session's match states drive the game screen.
    void updateOnlineMatch();
    // The footer's "Hauptmenü", "Abbrechen" and Escape on the Online screen.
    void leaveOnline();
    // Forgets the screen's and the session's messages: the player moved on.
    void dismissOnlineMessages();

    // --- update banner ------------------------------------------------------
    bool updateRequested = false;  // the player started an installation: a failure is shown
    void drawUpdateBanner();       // on the main menu, after the version line

private:
    void startUp();
    // Start-up of the self-update (app/update_banner.cpp). False when no
    // updater may run: a system package, the folder is unknown or an
    // installation is still unfinished.
    bool cleanUpEarlierUpdate();
    void startUpdater();
    void shutDown();
    void loadPictures();
    void loadWindowIcon();
    void openMusic();

    void updateCamera();
    void latchPresses();
    void handleFullscreenKeys();
    void handleEscape();
    void escapeOnce();
    void drawFrame();
    void drawCurrentScreen();
    void drawResetDialog();

    // Play screen (app/play_screen.cpp, app/board_view.cpp).
    void readPlayerInput(double dt);
    void showMatchEvents();
    void showCountdown(int numeral);
    void showStart();
    void showLevelWon(int unlockedLevel);
    void showGameOver(int loser);
    void leaveGame(Screen destination);
    void drawGameHeader();
    void drawPlayerColumn(int index);
    // The name line, the HOLD and NEXT previews and the board of one seat of `count`.
    void drawSeatColumn(const stapix::Player& player, const std::string& name, int index, int count);
    void drawBoard(const stapix::Player& player, float left);
    void drawPreview(int pieceId, float x, float y, const char* label);
    void drawCell(std::int32_t cell, Rectangle square);
    int cellPass(int id) const;  // which drawing pass of a board draws cells of this id
    void drawCountdown();
    void drawGameOverlay();
    void drawStats(int index, float side);
    void drawEndStats(Rectangle endPanel);  // under the end panel
    void recordBests();
    void countOnlineBoards();

    // Online screens and match: parts of the screens above.
    void drawConnecting();
    void drawQueued();
    void drawLobby();
    void signOutFromLobby();
    void drawStoredSignIn();
    void drawTabForm();
    void drawOnlineMessage(float y, const std::string& text, Color color);
    bool drawInvitations(float& top);
    bool drawFriendRow(const online::Friend& entry, float y, bool canInvite);
    void enterOnlineMatch();
    void followOnlineMatch();
    void readOnlineInput(double dt);
    void drawOnlineOverlay();
    void endLine(const char* before, const char* after, Color textColor);
    void drawLeaveQuestion();

    bool windowOpen = false;
    bool audioOpen = false;
};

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

// Word wrap at single spaces with the UI font at `size`: a line grows word by
// word while it fits in maxWidth; a single word wider than that stands alone.
std::string wrapText(const std::string& text, float size, float maxWidth);

// Starts the program again as a new, independent process (after the App is gone).
void restartProgram(char** argv);
