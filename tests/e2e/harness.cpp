// End-to-end harness: the program as a child process, its window through
// Xlib (find, resize, screenshot, close, frame counting with DAMAGE), input
// through xdotool.
//
// Index of this file:
//   [SECTION] Paths, colours, canvas scaling
//   [SECTION] X connection
//   [SECTION] Process
//   [SECTION] Window
//   [SECTION] Input
//   [SECTION] Fixture

#include "tests/e2e/harness.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/kit/files.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Milliseconds POLL_STEP{20};
constexpr Milliseconds XDOTOOL_TIMEOUT{5000};
constexpr int HOLD_FRAMES = 3;     // a key or button stays down this long, so no frame misses it
constexpr int RELEASE_FRAMES = 2;  // and the release is seen before anything else happens

bool pastDeadline(Clock::time_point deadline) { return Clock::now() >= deadline; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Paths, colours, canvas scaling
//-----------------------------------------------------------------------------

const char* gameExecutable() { return STAPIX_GAME_EXECUTABLE; }
const char* assetDir() { return STAPIX_ASSET_DIR; }

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r & 0xFF, colour.g & 0xFF, colour.b & 0xFF);
    return text;
}

Rgb Picture::at(int x, int y) const {
    if (!contains(x, y)) return {};
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
}

int Picture::alphaAt(int x, int y) const {
    if (!contains(x, y)) return 0;
    return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
}

Rgb canvasPixel(const Picture& shot, float canvasX, float canvasY) {
    WindowPoint p = canvasToWindow(canvasX, canvasY, shot.width, shot.height);
    return shot.at(p.x, p.y);
}

WindowPoint canvasToWindow(float canvasX, float canvasY, int windowWidth, int windowHeight) {
    float scale = std::min(windowHeight / 720.0f, windowWidth / 1280.0f);
    float offsetX = (windowWidth - scale * 1280.0f) / 2;
    float offsetY = (windowHeight - scale * 720.0f) / 2;
    return WindowPoint{static_cast<int>(offsetX + scale * canvasX), static_cast<int>(offsetY + scale * canvasY)};
}

//-----------------------------------------------------------------------------
// [SECTION] X connection
//-----------------------------------------------------------------------------

namespace {

// Xlib's default error handler ends the process; a window that vanishes
// between two calls (the program just quit) is an ordinary event here, and
// each call reports its failure by its own result.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct Game::X11 {
    Display* display = nullptr;
    Window window = 0;  // what the program draws into: the canvas
    Window titled = 0;  // the window with the title: the same, or under Wine its parent
    Damage damage = 0;
    int damageEventBase = 0;

    ~X11() {
        if (display == nullptr) return;
        if (damage != 0) XDamageDestroy(display, damage);
        XCloseDisplay(display);
    }
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
};

Game::Game(Launcher how) : launcher(how), x(std::make_unique<X11>()) {
    XSetErrorHandler(ignoreXError);
    x->display = XOpenDisplay(nullptr);
    int damageErrorBase = 0;
    if (x->display != nullptr && !XDamageQueryExtension(x->display, &x->damageEventBase, &damageErrorBase)) {
        XCloseDisplay(x->display);  // frames cannot be counted without DAMAGE
        x->display = nullptr;
    }
    if (!temp.empty()) fs::create_directories(appDataDir());
}

Game::~Game() {
    kill();
    x.reset();
}

bool Game::displayOpen() const { return x->display != nullptr; }

//-----------------------------------------------------------------------------
// [SECTION] Process
//-----------------------------------------------------------------------------

namespace {

// This process's environment with `name` set to `value`.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') continue;
        result.emplace_back(*entry);
    }
    result.push_back(name + "=" + value);
    return result;
}

// The game's environment: its own APPDATA, and Mesa's software renderer
// (llvmpipe, all there is under Xvfb) drawing on one thread without
// multisampling. With a thread per core a game that never reaches its 144
// frames per second takes both cores of the test machine for every window it
// keeps open (about 40 frames per second for 1.9 cores at the main menu,
// against 31 for one core); the tests count frames and wait for pictures, so
// they only get slower by a little, and the other test stages keep a core.
// 4x multisampling costs llvmpipe nearly half of each frame (about 20 to 27 against
// 50 frames per second on one core), and the tests look at pixels inside
// the shapes, not at their smoothed edges (STAPIX_MSAA=0). Without vertical
// sync the game draws as many frames as its core allows (50 to 70 at the
// main menu); at 30 (STAPIX_FPS=30, app/window_options.h) all window tests
// took 180 to 200 instead of about 270 processor seconds on an idle machine,
// in about the same time (215 to 228 against 221 s). A value the caller set
// is kept.
struct Default {
    const char* name;
    const char* value;
};
const Default RENDERING[] = {{"LP_NUM_THREADS", "1"}, {"STAPIX_MSAA", "0"}, {"STAPIX_FPS", "30"}};

std::vector<std::string> gameEnvironment(const std::string& appData) {
    std::vector<std::string> environment = environmentWith("APPDATA", appData);
    for (const Default& setting : RENDERING)
        if (std::getenv(setting.name) == nullptr) environment.push_back(std::string(setting.name) + "=" + setting.value);
    return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Waits for a child with a deadline; the exit code, -signal, or nothing.
std::optional<int> waitForChild(int pid, Milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return -WTERMSIG(status);
        }
        if (done < 0 || pastDeadline(deadline)) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

}  // namespace

bool Game::start(const std::string& executable, const std::string& workDir,
                 const std::vector<std::string>& extraEnvironment) {
    if (pid > 0 || temp.empty()) return false;
    std::string directory = workDir.empty() ? temp : workDir;
    std::string log = temp + "/output.log";
    std::vector<std::string> arguments = {executable};
    if (launcher == Launcher::Wine) arguments.insert(arguments.begin(), wine::loader());
    std::vector<std::string> environment = gameEnvironment(appDataDir());
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // A program that restarts itself leaves its new instance to us, not to init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t child = 0;
    int failed = posix_spawn(&child, arguments.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    pid = child;
    executablePath = executable;
    return true;
}

// Whether the process of /proc/<pid> runs `executable`: its program file, or
// under Wine its command line, which begins with the program's name (the
// Windows name when the program started itself:
// Z:\tmp\...\velbrin_stapix.exe for /tmp/.../velbrin_stapix.exe).
bool runs(const fs::path& process, const std::string& executable, Launcher launcher) {
    std::error_code ignored;
    if (launcher == Launcher::Native) return fs::read_symlink(process / "exe", ignored) == fs::path(executable);
    std::ifstream file(process / "cmdline", std::ios::binary);
    std::string first;
    std::getline(file, first, '\0');
    if (first == executable) return true;  // started by us with its Unix name
    std::string windowsName = executable;  // started by the program itself
    std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
    return first.size() >= windowsName.size() &&
           first.compare(first.size() - windowsName.size(), windowsName.size(), windowsName) == 0;
}

// A child of this process whose program is `executable`, 0 when there is none.
int childRunning(const std::string& executable, Launcher launcher) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        std::size_t close = line.rfind(')');  // the name in parentheses may hold spaces
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        if (parent != getpid() || state == 'Z') continue;
        if (runs(entry.path(), executable, launcher)) return std::stoi(name);
    }
    return 0;
}

bool Game::followRestart(const std::string& executable, Milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int next = 0;
    while ((next = childRunning(executable, launcher)) == 0) {
        if (pastDeadline(deadline)) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    running();  // reaps the old instance if it has not been yet
    pid = next;
    exitCode.reset();
    x->window = x->titled = 0;
    if (x->damage != 0) XDamageDestroy(x->display, x->damage);
    x->damage = 0;
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    return waitForWindow(std::max(left, Milliseconds{1000}));
}

bool Game::running() {
    if (pid <= 0) return false;
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0) return true;
    if (done == pid && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    if (done == pid && WIFSIGNALED(status)) exitCode = -WTERMSIG(status);
    pid = -1;
    return false;
}

std::optional<int> Game::waitForExit(Milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (running()) {
        if (pastDeadline(deadline)) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return exitCode;
}

void Game::kill() {
    if (running()) {
        ::kill(pid, SIGKILL);
        waitForExit(EXIT_TIMEOUT);
    }
    // An instance the program started as it was ending is ours now (start() made us its reaper).
    for (int orphan = 0; !executablePath.empty() && (orphan = childRunning(executablePath, launcher)) != 0;) {
        ::kill(orphan, SIGKILL);
        waitpid(orphan, nullptr, 0);
    }
}

bool Game::freeze() {
    if (!running()) return false;
    ::kill(pid, SIGSTOP);
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid) return false;
    if (WIFSTOPPED(status)) return true;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    pid = -1;
    return false;
}

std::string Game::output() const { return kit::readFile(temp + "/output.log"); }

bool Game::runXdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int failed = posix_spawnp(&child, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    std::optional<int> code = waitForChild(child, XDOTOOL_TIMEOUT);
    if (!code) {
        ::kill(child, SIGKILL);
        waitForChild(child, XDOTOOL_TIMEOUT);
    }
    return code == 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

namespace {

// The _NET_WM_PID of a window, 0 when it has none.
long windowPid(Display* display, Window window, Atom pidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long result = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        result = *reinterpret_cast<long*>(data);  // Xlib hands 32-bit items out as long
    }
    if (data != nullptr) XFree(data);
    return result;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The first child of a window, 0 when it has none.
Window firstChild(Display* display, Window parent) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count) == 0) return 0;
    Window child = count > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return child;
}

// Depth-first below `parent`: a window manager, if any, puts frames between.
// With `framed`, only a window that holds another counts: under Wine the
// program's window holds the canvas, its helper windows hold nothing.
Window findByPid(Display* display, Window parent, long pid, Atom pidAtom, int depth, bool framed) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        if (windowPid(display, children[i], pidAtom) == pid && viewable(display, children[i]) &&
            (!framed || firstChild(display, children[i]) != 0))
            found = children[i];
        else if (depth > 0) found = findByPid(display, children[i], pid, pidAtom, depth - 1, framed);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// One colour channel of an X pixel value, scaled to 8 bits.
struct ChannelMask {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long maximum = 1;

    explicit ChannelMask(unsigned long m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        maximum = mask >> shift;
    }
    unsigned char of(unsigned long pixel) const {
        return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / maximum);
    }
};

}  // namespace

bool Game::findWindow() {
    bool wine = launcher == Launcher::Wine;
    Window found = findByPid(x->display, DefaultRootWindow(x->display), pid, x->atom("_NET_WM_PID"), 2, wine);
    if (found == 0) return false;
    // Wine draws the window's frame itself; the canvas is its one child.
    Window canvas = wine ? firstChild(x->display, found) : found;
    if (canvas == 0) return false;
    x->titled = found;
    x->window = canvas;
    return true;
}

bool Game::waitForWindow(Milliseconds timeout) {
    if (!displayOpen()) return false;
    auto deadline = Clock::now() + timeout;
    while (!findWindow()) {
        if (!running() || pastDeadline(deadline)) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    x->damage = XDamageCreate(x->display, x->window, XDamageReportNonEmpty);
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    return waitFrames(1, std::max(left, Milliseconds{1000}));
}

std::string Game::windowTitle() {
    if (x->titled == 0) return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x->display, x->titled, x->atom("_NET_WM_NAME"), 0, 1024, False, x->atom("UTF8_STRING"),
                           &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;  // no EWMH name: the classic WM_NAME
    if (XFetchName(x->display, x->titled, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool Game::windowSize(int& width, int& height) {
    XWindowAttributes attributes;
    if (x->window == 0 || XGetWindowAttributes(x->display, x->window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

int Game::multisampling() {
    XWindowAttributes attributes;
    if (x->window == 0 || XGetWindowAttributes(x->display, x->window, &attributes) == 0) return -1;
    XVisualInfo wanted = {};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(x->display, VisualIDMask, &wanted, &count);
    if (visual == nullptr) return -1;
    int samples = -1;
    if (glXGetConfig(x->display, visual, GLX_SAMPLES, &samples) != 0) samples = -1;
    XFree(visual);
    return samples;
}

bool Game::displaySize(int& width, int& height) const {
    if (!displayOpen()) return false;
    width = DisplayWidth(x->display, DefaultScreen(x->display));
    height = DisplayHeight(x->display, DefaultScreen(x->display));
    return true;
}

bool Game::waitForWindowSize(int width, int height, Milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int w = 0, h = 0;
    while (!windowSize(w, h) || w != width || h != height) {
        if (!running() || pastDeadline(deadline)) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}

bool Game::resize(int width, int height, Milliseconds timeout) {
    if (x->window == 0) return false;
    // To the screen's corner: a screenshot needs the whole window on the screen.
    XMoveResizeWindow(x->display, x->window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x->display, False);
    if (!waitForWindowSize(width, height, timeout)) return false;
    // The frame in progress may still have the old size; the one after it has the new.
    return waitFrames(2, timeout);
}

void Game::drainFrames() {
    XSync(x->display, False);
    while (XPending(x->display) > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
    }
    if (x->damage != 0) XDamageSubtract(x->display, x->damage, 0, 0);
    XSync(x->display, False);
}

bool Game::waitFrames(int count, Milliseconds timeout) {
    if (x->damage == 0) return false;
    drainFrames();
    auto deadline = Clock::now() + timeout;
    int seen = 0;
    while (true) {
        while (XPending(x->display) > 0) {
            XEvent event;
            XNextEvent(x->display, &event);
            if (event.type != x->damageEventBase + XDamageNotify) continue;
            ++seen;  // the program presented a frame: re-arm for the next one
            XDamageSubtract(x->display, x->damage, 0, 0);
        }
        if (seen >= count) return true;
        if (!running() || pastDeadline(deadline)) return false;
        XFlush(x->display);
        pollfd descriptor = {ConnectionNumber(x->display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(POLL_STEP.count()));
    }
}

bool Game::screenshot(Picture& shot) {
    int width = 0, height = 0;
    if (!windowSize(width, height)) return false;
    XImage* image = XGetImage(x->display, x->window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;  // the window is gone or not viewable
    shot.width = width;
    shot.height = height;
    shot.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    ChannelMask red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    // 32-bit pixels in host order (what Xvfb gives) are read directly: XGetPixel is slow.
    bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        const char* row = image->data + static_cast<std::size_t>(y) * image->bytes_per_line;
        for (int xx = 0; xx < width; ++xx) {
            std::uint32_t word = 0;
            if (direct) std::memcpy(&word, row + static_cast<std::size_t>(xx) * 4, 4);
            unsigned long pixel = direct ? word : XGetPixel(image, xx, y);
            unsigned char* p = &shot.rgba[(static_cast<std::size_t>(y) * width + xx) * 4];
            p[0] = red.of(pixel);
            p[1] = green.of(pixel);
            p[2] = blue.of(pixel);
        }
    }
    XDestroyImage(image);
    lastShot = shot;
    return true;
}

bool Game::waitForScreen(const std::function<bool(const Picture&)>& check, Picture& shot, Milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        if (screenshot(shot) && check(shot)) return true;
        if (!running() || pastDeadline(deadline)) return false;
        waitFrames(1, Milliseconds{1000});
    }
}

bool Game::requestClose() {
    if (x->window == 0) return false;
    if (launcher == Launcher::Wine) return runXdotool({"key", "--window", std::to_string(x->titled), "alt+F4"});
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x->window;
    event.xclient.message_type = x->atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x->atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(x->display, x->window, False, NoEventMask, &event) != 0;
    XSync(x->display, False);
    return sent;
}

//-----------------------------------------------------------------------------
// [SECTION] Input
//-----------------------------------------------------------------------------

bool Game::keyDown(const std::string& keysym) {
    if (x->window == 0) return false;
    drainFrames();
    return runXdotool({"keydown", "--window", std::to_string(x->window), keysym}) && waitFrames(HOLD_FRAMES);
}

bool Game::keyUp(const std::string& keysym) {
    if (x->window == 0) return false;
    // Let the release be read alone: a release directly followed by a press of
    // the same key in one batch of events looks like auto-repeat to GLFW.
    return runXdotool({"keyup", "--window", std::to_string(x->window), keysym}) && waitFrames(RELEASE_FRAMES);
}

bool Game::key(const std::string& keysym) {
    bool down = keyDown(keysym);
    bool up = keyUp(keysym);
    return (down && up) || !running();  // a key may end the program
}

bool Game::type(const std::string& text) {
    if (x->window == 0) return false;
    drainFrames();
    return runXdotool({"type", "--window", std::to_string(x->window), "--delay", "40", text}) &&
           waitFrames(RELEASE_FRAMES);
}

bool Game::moveMouse(float canvasX, float canvasY) {
    int width = 0, height = 0;
    if (!windowSize(width, height)) return false;
    WindowPoint point = canvasToWindow(canvasX, canvasY, width, height);
    drainFrames();
    return runXdotool({"mousemove", "--window", std::to_string(x->window), std::to_string(point.x),
                       std::to_string(point.y)}) &&
           waitFrames(HOLD_FRAMES);
}

bool Game::mouseDown() {
    drainFrames();
    return runXdotool({"mousedown", "1"}) && waitFrames(HOLD_FRAMES);
}

bool Game::mouseUp() { return runXdotool({"mouseup", "1"}) && waitFrames(RELEASE_FRAMES); }

bool Game::click(float canvasX, float canvasY) {
    if (!moveMouse(canvasX, canvasY)) return false;
    bool down = mouseDown();
    bool up = mouseUp();
    return (down && up) || !running();  // a click may end the program
}

bool Game::tapKey(const std::string& keysym) {
    if (x->window == 0) return false;
    drainFrames();
    std::string window = std::to_string(x->window);
    bool sent = runXdotool({"keydown", "--window", window, "--delay", "0", keysym,  //
                            "keyup", "--window", window, "--delay", "0", keysym});
    return (sent && waitFrames(RELEASE_FRAMES)) || !running();  // a key may end the program
}

bool Game::tapClick(float canvasX, float canvasY) {
    if (!moveMouse(canvasX, canvasY)) return false;
    drainFrames();
    bool sent = runXdotool({"mousedown", "1", "mouseup", "1"});
    return (sent && waitFrames(RELEASE_FRAMES)) || !running();  // a click may end the program
}

bool Game::wheel(float canvasX, float canvasY, int steps) {
    if (!moveMouse(canvasX, canvasY)) return false;
    const char* button = steps > 0 ? "4" : "5";
    for (int i = 0; i < std::abs(steps); ++i) {
        // raylib keeps one wheel movement per frame: one step per frame.
        if (!runXdotool({"click", button}) || !waitFrames(RELEASE_FRAMES)) return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Fixture
//-----------------------------------------------------------------------------

void GameWindowTest::SetUp() {
    ASSERT_TRUE(game.displayOpen()) << "no X display with the DAMAGE extension at DISPLAY="
                                    << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)")
                                    << "; tools/test.sh starts Xvfb when none is set";
    ASSERT_FALSE(game.tempDir().empty()) << "no temporary folder";
}

void GameWindowTest::TearDown() {
    bool keep = HasFailure() || std::getenv("STAPIX_E2E_SCREENSHOTS") != nullptr;
    if (!keep) return;
    Picture shot;
    if (!game.screenshot(shot)) shot = game.lastScreenshot();
    if (shot.width > 0) std::cout << "screenshot: " << keepScreenshot(shot, HasFailure() ? "failure" : "last") << "\n";
    if (HasFailure()) std::cout << "program output:\n" << game.output() << "\n";
}

std::string GameWindowTest::keepScreenshot(const Picture& shot, const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path directory = fs::path(STAPIX_E2E_OUTPUT_DIR) / "screens";
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    fs::path file = directory / (std::string(test->test_suite_name()) + "." + test->name() + "-" + name + ".png");
    return savePng(shot, file.string()) ? file.string() : "(could not be written)";
}


//-----------------------------------------------------------------------------
// Main menu geometry
//-----------------------------------------------------------------------------

float pictureHeightAt(const std::string& relativePath, float width) {
    Picture picture;
    if (!loadPng(std::string(assetDir()) + relativePath, picture) || picture.width == 0) return 0;
    return static_cast<float>(picture.height) * width / static_cast<float>(picture.width);
}

float mainMenuButtonsTop() {
    float y = 60;
    if (float title = pictureHeightAt("pics/title.png", 320); title > 0) y += title + 12;
    if (float bottom = pictureHeightAt("pics/titlebottom.png", 240); bottom > 0) y += bottom + 28;
    return y;
}

float mainMenuButtonY(int row) { return mainMenuButtonsTop() + 70 * row + 27; }

}  // namespace e2e
