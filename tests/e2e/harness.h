// End-to-end harness: runs the real game program in its own temporary
// folder on the X display named by $DISPLAY and plays the user's part: it
// finds the window, resizes it, presses keys, clicks at canvas points, asks
// the window to close, takes screenshots and reads the exit code.
//
// Everything waits by polling with a deadline, never by a fixed sleep alone,
// and counts presented frames (X DAMAGE events on the window), so the tests
// hold on a slow machine with software rendering.
//
// The game runs natively, or as the Windows build's program under Wine
// (Launcher::Wine), whose window Wine draws inside a virtual desktop.
//
// Neither X11 nor raylib headers leak out of here: both define `Font`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/temp_folder.h"

namespace e2e {

using Milliseconds = std::chrono::milliseconds;

// Generous deadlines: a loaded two-core machine with software OpenGL.
inline constexpr Milliseconds START_TIMEOUT{30000};
inline constexpr Milliseconds FRAME_TIMEOUT{10000};
inline constexpr Milliseconds SCREEN_TIMEOUT{15000};
inline constexpr Milliseconds EXIT_TIMEOUT{15000};

// The game program and its generated asset folder (set by the build).
const char* gameExecutable();
const char* assetDir();

//-----------------------------------------------------------------------------
// Pictures and colours
//-----------------------------------------------------------------------------

struct Rgb {
    int r = 0, g = 0, b = 0;
};
// Every channel within `tolerance`.
bool near(Rgb a, Rgb b, int tolerance);
std::string describe(Rgb colour);  // "#RRGGBB", for messages

// RGBA pixels, rows top-down: screenshots and asset pictures.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb at(int x, int y) const;
    int alphaAt(int x, int y) const;
};
bool loadPng(const std::string& path, Picture& picture);
bool savePng(const Picture& picture, const std::string& path);

// Where a point of the 1280x720 canvas lands in a window of the given size:
// scale s = min(h / 720, w / 1280), the canvas centred in the window.
struct WindowPoint {
    int x = 0, y = 0;
};
WindowPoint canvasToWindow(float canvasX, float canvasY, int windowWidth, int windowHeight);
// The colour a screenshot shows at a canvas point.
Rgb canvasPixel(const Picture& shot, float canvasX, float canvasY);

// Height of an asset picture drawn `width` wide at its own aspect ratio, 0 when missing.
float pictureHeightAt(const std::string& relativePath, float width);
// The main menu's buttons stand below the title pictures that exist: the top
// of the first button, and the middle of button `row` (0 = "Solo", 4 =
// "Wiederholungen", 5 = "Beenden").
float mainMenuButtonsTop();
float mainMenuButtonY(int row);

//-----------------------------------------------------------------------------
// Wine: the Windows build's programs on this machine
//-----------------------------------------------------------------------------

// How the game program is started: as a Linux program, or as a Windows
// program through Wine's loader (in the Wine set up by the environment,
// tools/windows/wine-env.sh).
enum class Launcher { Native, Wine };

namespace wine {

// $STAPIX_WINE_LOADER, else Debian's /usr/lib/wine/wine64.
std::string loader();
// Runs a Windows program (or a Wine command such as "reg") to its end, its
// output appended to `log`; its exit code, -1 when it did not end in time.
int run(const std::vector<std::string>& arguments, const std::string& log, Milliseconds timeout = Milliseconds{120000});
// The prefix's APPDATA folder of this user, where Wine's programs keep their
// settings (Wine sets APPDATA itself); empty without WINEPREFIX.
std::filesystem::path appData();
// Xvfb has no window manager, and without one Wine places a new window off
// the screen; a virtual desktop places it as Windows does.
bool virtualDesktop(bool on, const std::string& log);

}  // namespace wine

//-----------------------------------------------------------------------------
// The running game
//-----------------------------------------------------------------------------

class Game {
public:
    // Connects to $DISPLAY and makes a temporary folder with an empty APPDATA folder.
    explicit Game(Launcher launcher = Launcher::Native);
    // Ends the program if it still runs and removes the temporary folder.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool displayOpen() const;
    const std::string& tempDir() const { return temp; }
    std::string appDataDir() const { return temp + "/appdata"; }

    // Starts the program with APPDATA pointing at appDataDir(), in `workDir`
    // (default: the temporary folder, which holds no assets), with
    // `extraEnvironment` ("NAME=value") added for this start only.
    bool start(const std::string& executable = gameExecutable(), const std::string& workDir = "",
               const std::vector<std::string>& extraEnvironment = {});
    // Waits until the program's window is mapped and has presented a frame.
    bool waitForWindow(Milliseconds timeout = START_TIMEOUT);

    std::string windowTitle();
    bool windowSize(int& width, int& height);
    // The samples per pixel of the window's OpenGL visual (0: no
    // multisampling), -1 when they cannot be read.
    int multisampling();
    bool displaySize(int& width, int& height) const;
    // Waits until the window has the given size (the program resized it itself).
    bool waitForWindowSize(int width, int height, Milliseconds timeout = FRAME_TIMEOUT);
    // Resizes the window and waits until the program has drawn at the new size.
    bool resize(int width, int height, Milliseconds timeout = FRAME_TIMEOUT);
    // Waits until the program has presented `count` more frames.
    bool waitFrames(int count, Milliseconds timeout = FRAME_TIMEOUT);

    // Presses a key (X keysym name: "Escape", "F11", "Return", "alt+Return"),
    // holds it for a few frames so the program sees the press, then releases it.
    bool key(const std::string& keysym);
    // The two halves of key(), for holding a key while frames pass.
    bool keyDown(const std::string& keysym);
    bool keyUp(const std::string& keysym);
    // Types text into the focused field (ASCII is safe).
    bool type(const std::string& text);
    // Moves the mouse to a canvas point and clicks the left button like key().
    bool click(float canvasX, float canvasY);
    // The parts of click(), for dragging.
    bool moveMouse(float canvasX, float canvasY);
    bool mouseDown();
    bool mouseUp();
    // A press and its release sent in one go, with no frame between them, as
    // a touchpad tap or a quick tap on a slow machine: the program never sees
    // the key or button held and has to count the press itself.
    bool tapKey(const std::string& keysym);
    bool tapClick(float canvasX, float canvasY);
    // Turns the mouse wheel over a canvas point: steps > 0 up, < 0 down.
    bool wheel(float canvasX, float canvasY, int steps);
    // What the window's close button does: a WM_DELETE_WINDOW message; under
    // Wine Alt+F4 on the window, which Windows turns into its close message.
    bool requestClose();

    bool screenshot(Picture& shot);
    // Takes screenshots until check(shot) holds; `shot` keeps the last one.
    bool waitForScreen(const std::function<bool(const Picture&)>& check, Picture& shot,
                       Milliseconds timeout = SCREEN_TIMEOUT);
    // The last screenshot taken, kept for the failure report.
    const Picture& lastScreenshot() const { return lastShot; }

    bool running();
    // The exit code, -signal when killed by one, nothing when still running at the deadline.
    std::optional<int> waitForExit(Milliseconds timeout = EXIT_TIMEOUT);
    void kill();
    // Stops the program where it is (SIGSTOP) and waits until it stands still
    // (or, when it stopped itself, takes that stop), so that what it left on
    // disk can be read before a kill(); false when it has ended.
    bool freeze();
    std::string output() const;  // what the program wrote to stdout and stderr

    // After the program ended by restarting itself: makes the instance it
    // started (a process running `executable`) this Game's program, and waits
    // for its window. Works because start() makes this process the reaper of
    // its programs' orphans.
    bool followRestart(const std::string& executable, Milliseconds timeout = START_TIMEOUT);

private:
    bool findWindow();
    bool runXdotool(const std::vector<std::string>& arguments);
    void drainFrames();

    struct X11;
    Launcher launcher;
    std::unique_ptr<X11> x;
    kit::TempFolder folder{"stapix-e2e"};
    std::string temp = folder.path.string();  // empty when no folder could be made
    int pid = -1;                 // -1: not started or already reaped
    std::string executablePath;   // of the last start, to find instances it restarted
    std::optional<int> exitCode;  // set when the ended program is reaped
    Picture lastShot;
};

// Fixture: a Game per test; on failure the last screenshot is kept in the
// build folder (the path is printed) together with the program's output.
class GameWindowTest : public ::testing::Test {
protected:
    explicit GameWindowTest(Launcher launcher = Launcher::Native) : game(launcher) {}
    void SetUp() override;
    void TearDown() override;
    // Keeps a screenshot under <build>/tests/e2e/screens/<test>-<name>.png.
    std::string keepScreenshot(const Picture& shot, const std::string& name);

    Game game;
};

}  // namespace e2e
