// The application object: everything that lives for the whole run (window,
// audio device, pictures, music, settings, records, tournament, online
// session, updater, the current screen and the input latch) as plain public
// members, and the frame loop. Each screen keeps what it needs between frames
// in a state struct of its own header (app/play_screen.h,
// app/controls_overlay.h, app/tournament_setup.h, ...), held here as one
// member, and is drawn by free functions that take the App.
//
// main() constructs one App, calls frame() until the window closes or
// quitRequested is set, then destroys it (app/main.cpp). Start-up and
// shut-down are in app/app.cpp, one frame in app/frame.cpp, the shared
// drawing helpers in app/draw_helpers.cpp and each screen in its own file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/controls_overlay.h"
#include "app/input.h"
#include "app/online_screen.h"
#include "app/play_screen.h"
#include "app/replay_list.h"
#include "app/replay_player.h"
#include "app/sound_cues.h"
#include "app/sound_effects.h"
#include "app/tournament_bracket.h"
#include "app/tournament_setup.h"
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

inline constexpr int BLOCK_PICTURES = 8;  // one per cell id 1..8

// The text fields of the online screens, as ids of App::focusedField; the
// tournament setup's name fields take the ids from 0 up to the player count.
enum class TextFieldId { GuestName = 100, RoomCode, AccountName, Password, PasswordRepeat, FriendName };
inline constexpr int fieldId(TextFieldId field) { return static_cast<int>(field); }

// A picture that covers the window, cropped to the window's aspect ratio.
// Sampled down from its full size (1920 by 1080) on every frame, it cost a
// software renderer (Mesa's llvmpipe in a virtual machine or on a test
// display) most of the frame; so it is drawn once per window size into a
// texture of the window's pixels (App::fitBackdropsToWindow, app/app.cpp),
// which every frame copies pixel for pixel (App::drawBackground,
// app/draw_helpers.cpp). The main menu on one llvmpipe thread: 50 to 70
// instead of 30 to 32 frames per second (measured at two times of a day).
struct Backdrop {
    Texture picture = {};
    Texture atWindowSize = {};
};

class App {
public:
    enum Screen { MainMenu = 0, SoloSelect, TournamentSetup, TournamentBracket, Online, Game, ReplayList, ReplayPlayer };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One pass of the frame loop: scaling, global keys, subsystems, game update, drawing.
    void frame();

    // Loads assetDir + relativePath; a missing or unreadable file gives id 0.
    Texture loadTexture(const std::string& relativePath, bool smooth);

    // Shared drawing helpers (app/draw_helpers.cpp).
    // Draws the backdrop over the whole window, only inside clip (canvas
    // units) unless clip is empty.
    void drawBackground(const Backdrop& backdrop, Rectangle clip);
    // Draws each loaded backdrop at the window's size when the size changed
    // (app/app.cpp); outside BeginDrawing (texture mode resets the camera).
    void fitBackdropsToWindow();
    void blurPanel(Rectangle r, Color fill, Color border);

    // Screens, one file each; called by frame() for the current screen.
    void drawMainMenu();
    void drawSoloSelect();
    void drawOnline();

    // Main menu buttons: where each one leads.
    void openSoloSelect();
    void openOnline();

    // --- assets -------------------------------------------------------------
    std::string assetDir;  // with a trailing "/"
    Backdrop background;      // pics/bg.png
    Backdrop backgroundBlur;  // pics/bg_blur.png, the frosted panels' look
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

    // --- the screens' own state: one struct each, drawn by free functions ---
    PlayScreen play;                       // the game screen, local and online (app/play_screen.h)
    ControlsOverlay controls;              // over any screen while controls.open (app/controls_overlay.h)
    TournamentSetupState tournamentSetup;  // app/tournament_setup.h
    TournamentBracketState bracket;        // app/tournament_bracket.h
    ReplayListState replayList;            // the screen "Wiederholungen" (app/replay_list.h)
    ReplayPlayerState replayPlayer;        // the replay being shown (app/replay_player.h)

    // --- replays (app/replay_recording.cpp) ----------------------------------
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
    int focusedField = -1;  // the one keyboard focus: the focused text field of any screen, -1 = none
    bool quitRequested = false;     // "Beenden" on the main menu, "Neu starten" on the update banner
    bool restartRequested = false;  // "Neu starten": start the program again after shut-down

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
    // The game screen's parts of an online match: the first player's keys go
    // to the server; the end and "Partie aufgeben?" overlays.
    void readOnlineInput(double dt);
    void drawOnlineOverlay();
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
    void countOnlineBoards();
    void endLine(const char* before, const char* after, Color textColor);
    void drawLeaveQuestion();

    bool windowOpen = false;
    bool audioOpen = false;
};

// Word wrap at single spaces with the UI font at `size`: a line grows word by
// word while it fits in maxWidth; a single word wider than that stands alone.
std::string wrapText(const std::string& text, float size, float maxWidth);

// Starts the program again as a new, independent process (after the App is gone).
void restartProgram(char** argv);
