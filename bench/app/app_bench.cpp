// Index of this file
// - Frame probe: the clock of one frame, stopped right before EndDrawing
// - Scenes: the main menu, a versus game of two players in mid-game, and an
//   online match against the real stapix-server on loopback
// - main: runs the real App in a window and prints the figures
//
// The cost of one frame of the real game as our code spends it: from the
// start of App::frame (scaling, music, input, game update) through every
// drawing call until EndDrawing, without raylib's buffer swap, input polling
// and frame pacing. Measured as the main thread's CPU time and as wall time,
// together with the heap allocations (operator new) made in that span.
//
//   DISPLAY=:N build/<dir>/bench/app/app_bench [frames per scene]
//
// Needs an X display (Xvfb is fine). Uses a temporary settings folder, so the
// user's settings are neither read nor written. The wall time includes the
// waits for the software renderer's threads on a machine without a GPU; the
// CPU time is the main thread's own.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/alloc_count.h"
#include "app/app.h"
#include "app/frame_probe.h"
#include "app/online_messages.h"
#include "platform/program.h"
#include "net/connection.h"
#include "tests/kit/temp_folder.h"


//-----------------------------------------------------------------------------
// Frame probe
//-----------------------------------------------------------------------------
namespace {

double clockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FrameSample {
    double cpuMs = 0, wallMs = 0;
    long long allocations = 0;
};

struct Probe {
    double cpuStart = 0, wallStart = 0;
    long long allocationsStart = 0;
    FrameSample sample;
    bool done = false;
};
Probe gProbe;

FrameSample measureFrame(App& app) {
    gProbe.done = false;
    gProbe.allocationsStart = allocationCount();
    gProbe.wallStart = clockMs(CLOCK_MONOTONIC);
    gProbe.cpuStart = clockMs(CLOCK_THREAD_CPUTIME_ID);
    app.frame();
    return gProbe.sample;
}

void stopFrameClock() {
    gProbe.sample.cpuMs = clockMs(CLOCK_THREAD_CPUTIME_ID) - gProbe.cpuStart;
    gProbe.sample.wallMs = clockMs(CLOCK_MONOTONIC) - gProbe.wallStart;
    gProbe.sample.allocations = allocationCount() - gProbe.allocationsStart;
    gProbe.done = true;
}

}  // namespace

//-----------------------------------------------------------------------------
// Scenes
//-----------------------------------------------------------------------------
namespace {

constexpr int WARM_UP_FRAMES = 60;

// Bytes 2 and 3 of a cell value naming a filled cell of the piece's picture.
std::int32_t filledSlice(int id) {
    const stapix::Shape& shape = stapix::baseShape(id);
    const stapix::Bounds& bounds = stapix::baseBounds(id);
    for (int r = bounds.minRow; r <= bounds.maxRow; ++r)
        for (int c = bounds.minCol; c <= bounds.maxCol; ++c)
            if (shape.cells[r][c] != 0) return (c - bounds.minCol) << 16 | (r - bounds.minRow) << 24;
    return 0;
}

// A field of uneven height as in the middle of a game: locked pieces of every
// kind and rotation, and two rows of garbage at the bottom.
void fillMidGame(stapix::Player& player) {
    for (int row = 8; row < stapix::ROWS; ++row) {
        for (int col = 0; col < stapix::COLUMNS; ++col) {
            if ((row * 7 + col * 3) % 10 == 0) continue;  // a hole per row or so
            if (row >= stapix::ROWS - 2) {
                player.board[row][col] = stapix::GARBAGE;
                continue;
            }
            int id = 1 + (row + col) % stapix::PIECE_COUNT;
            int rotation = (row * 3 + col) % 4;
            player.board[row][col] = filledSlice(id) | id | rotation << 8;
        }
    }
}

void report(const char* scene, std::vector<FrameSample> samples) {
    auto percentile = [&](std::vector<double> values, double p) {
        std::sort(values.begin(), values.end());
        return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
    };
    std::vector<double> cpu, wall;
    long long allocations = 0, maxAllocations = 0;
    for (const FrameSample& s : samples) {
        cpu.push_back(s.cpuMs);
        wall.push_back(s.wallMs);
        allocations += s.allocations;
        maxAllocations = std::max(maxAllocations, s.allocations);
    }
    double cpuMean = 0;
    for (double v : cpu) cpuMean += v;
    cpuMean /= static_cast<double>(cpu.size());
    std::printf("%-28s %6zu frames  CPU ms/frame: mean %.3f median %.3f p95 %.3f max %.3f  "
                "wall median %.3f  allocations/frame: mean %.2f max %lld\n",
                scene, samples.size(), cpuMean, percentile(cpu, 0.5), percentile(cpu, 0.95), percentile(cpu, 1.0),
                percentile(wall, 0.5), static_cast<double>(allocations) / static_cast<double>(samples.size()),
                maxAllocations);
    std::fflush(stdout);
}

std::vector<FrameSample> runFrames(App& app, int frames) {
    std::vector<FrameSample> samples;
    samples.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames && !WindowShouldClose(); ++i) {
        FrameSample sample = measureFrame(app);
        if (gProbe.done) samples.push_back(sample);
    }
    return samples;
}

void mainMenu(App& app, int frames) {
    app.screen = App::MainMenu;
    runFrames(app, WARM_UP_FRAMES);
    report("main menu", runFrames(app, frames));
}

void versusGame(App& app, int frames) {
    app.play.mode = PlayScreen::Versus;
    app.play.playerNames[0] = "Adalbert";
    app.play.playerNames[1] = "Brunhilde";
    startGame(app);
    while (app.play.countdownActive && !WindowShouldClose()) measureFrame(app);  // the real countdown
    for (int seat = 0; seat < app.play.match.seats; ++seat) fillMidGame(app.play.match.players[seat]);
    runFrames(app, WARM_UP_FRAMES);
    std::vector<FrameSample> samples;
    int gamesEnded = 0;
    while (static_cast<int>(samples.size()) < frames && !WindowShouldClose()) {
        if (app.play.finished) {  // a stack reached the top (the replay was written then): on with a fresh mid-game
            ++gamesEnded;
            startGame(app);
            while (app.play.countdownActive) measureFrame(app);
            for (int seat = 0; seat < app.play.match.seats; ++seat) fillMidGame(app.play.match.players[seat]);
        }
        FrameSample sample = measureFrame(app);
        if (gProbe.done) samples.push_back(sample);
    }
    report("versus game, two players, recorded for its replay", samples);
    // The recording grows into the steps reserved when the first game started;
    // a frame that allocates is one in which a game ended and its replay was written.
    long long allocatingFrames = 0;
    for (const FrameSample& sample : samples) allocatingFrames += sample.allocations > 0 ? 1 : 0;
    std::printf("  replay recording: %zu steps of %zu reserved at the start; frames that allocated: %lld, "
                "games ended (each writes its replay): %d\n",
                app.play.recording.replay.steps.size(), app.play.recording.replay.steps.capacity(), allocatingFrames,
                gamesEnded);
    std::fflush(stdout);
}

//-----------------------------------------------------------------------------
// Online match
//-----------------------------------------------------------------------------

// stapix-server on 127.0.0.1 with a free port and a throw-away database.
struct LocalServer {
    pid_t pid = -1;
    int port = 0;
    kit::TempFolder folder{"app-bench-server"};

    bool start() {
        if (folder.path.empty()) return false;
        std::string db = folder.file("bench.db");
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            close(out[0]);
            execl(STAPIX_SERVER_BINARY, STAPIX_SERVER_BINARY, "--bind", "127.0.0.1", "--port", "0", "--db", db.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char chunk[256];
        pollfd wait{out[0], POLLIN, 0};
        while (text.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
            ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        close(out[0]);
        if (text.rfind("listening on ", 0) != 0) return false;
        port = std::atoi(text.substr(text.rfind(':', text.find('\n')) + 1).c_str());
        return port > 0;
    }
    ~LocalServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Runs frames of the App, updating the opponent between them, until `done`.
template <typename Done>
bool framesUntil(App& app, online::Session& opponent, Done done, int limit = 144 * 20) {
    for (int i = 0; i < limit && !WindowShouldClose(); ++i) {
        if (done()) return true;
        measureFrame(app);
        opponent.update(GetFrameTime() * 1000.0);
    }
    return done();
}

struct PressSample {
    int frames = 0;
    double ms = 0;
};

void reportPresses(std::vector<PressSample> presses) {
    if (presses.empty()) return;
    auto at = [&](double p) { return presses[static_cast<size_t>(p * static_cast<double>(presses.size() - 1))]; };
    std::sort(presses.begin(), presses.end(), [](const PressSample& a, const PressSample& b) { return a.ms < b.ms; });
    PressSample median = at(0.5), p99 = at(0.99);
    std::printf("%-28s %6zu presses  key press to board drawn: p50 %d frames %.2f ms  p99 %d frames %.2f ms\n",
                "online match, loopback", presses.size(), median.frames, median.ms, p99.frames, p99.ms);
    std::fflush(stdout);
}

// The App as seat 1 and a second session as seat 2 in a room of the real
// server; both seats send moves. A "press" of the App's player goes out
// through Session::sendInput, as the online input does for a key, and counts
// until a frame has drawn the piece at its new column.
void onlineMatch(App& app, int frames) {
    LocalServer server;
    if (!server.start()) {
        std::printf("%-28s skipped: stapix-server did not start\n", "online match");
        return;
    }
    online::Session opponent(std::make_unique<net::TcpConnection>(5000, net::TrustOptions{}));
    app.settings.server = "plain:127.0.0.1:" + std::to_string(server.port);
    app.openOnline();
    app.onlineScreen.guestName = "Bench";
    app.signIn(online::Login::Kind::Guest);
    online::Session& own = app.session;
    bool seated = framesUntil(app, opponent, [&] { return own.state == online::Session::Lobby; });
    if (seated) own.createRoom();
    seated = seated && framesUntil(app, opponent, [&] { return own.state == online::Session::Room; });
    if (seated) opponent.connect("127.0.0.1", server.port, "Gegner", online::Session::Join, own.roomCode, false);
    seated = seated && framesUntil(app, opponent, [&] { return opponent.state == online::Session::Room; });
    if (!seated) {
        std::printf("%-28s skipped: no room (%s%s)\n", "online match", reportText(own.error).c_str(),
                    reportText(opponent.error).c_str());
        return;
    }

    std::vector<FrameSample> samples;
    std::vector<PressSample> presses;
    bool waiting = false;  // a press is under way
    int pressFrames = 0, fromX = 0, direction = 1;
    double pressStart = 0;
    while (static_cast<int>(samples.size()) < frames && !WindowShouldClose()) {
        if (own.state == online::Session::Room || own.state == online::Session::Finished) {
            own.setReady(true);  // a new match whenever one ended
            opponent.setReady(true);
            framesUntil(app, opponent, [&] { return own.state == online::Session::Playing; });
            waiting = false;
            continue;
        }
        bool playing = own.state == online::Session::Playing && app.play.players.size() == 2;
        if (playing && !waiting && app.play.players[0].piece != 0) {
            if (app.play.players[0].x <= 1) direction = 1;
            if (app.play.players[0].x >= 5) direction = -1;
            fromX = app.play.players[0].x;
            own.sendInput(direction > 0 ? stapix::Action::Right : stapix::Action::Left);
            pressStart = clockMs(CLOCK_MONOTONIC);
            pressFrames = 0;
            waiting = true;
        }
        if (playing && samples.size() % 10 == 5) opponent.sendInput(samples.size() % 20 == 5 ? stapix::Action::RotRight : stapix::Action::Left);
        FrameSample sample = measureFrame(app);
        opponent.update(GetFrameTime() * 1000.0);
        if (gProbe.done) samples.push_back(sample);
        ++pressFrames;
        if (waiting && app.play.players.size() == 2 && app.play.players[0].x != fromX) {  // this frame drew the answer
            presses.push_back({pressFrames, clockMs(CLOCK_MONOTONIC) - pressStart});
            waiting = false;
        }
        if (waiting && pressFrames > 144 * 2) waiting = false;  // a blocked move: try again
    }
    report("online match, two seats", samples);
    reportPresses(presses);
    app.leaveOnline();
    opponent.disconnect();
}

}  // namespace

//-----------------------------------------------------------------------------
// main
//-----------------------------------------------------------------------------
int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    platform::recordProgramPath();
    // The generated assets next to the game program; a settings folder of our own.
    frameProbe = stopFrameClock;
    std::filesystem::current_path(STAPIX_GAME_DIR);
    kit::AppDataFolder appData("app-bench");
    {
        App app;
        if (!IsWindowReady()) {
            std::fprintf(stderr, "app_bench: no window (is DISPLAY set?)\n");
            return 1;
        }
        std::printf("app_bench: %dx%d window, assets %s\n", GetScreenWidth(), GetScreenHeight(), app.assetDir.c_str());
        std::fflush(stdout);
        mainMenu(app, frames);
        versusGame(app, frames);
        onlineMatch(app, frames);
    }
    return 0;
}
