// The replay player (app/replay_player.h). The game screen's state (App::play)
// is the view: the replay puts its boards into its match (local) or its
// mirrored players (online), the mode, level and names into theirs, and the
// boards are drawn by the game screen's own drawing.
//
// Index of this file:
//   [SECTION] Opening: openReplayPlayer
//   [SECTION] Playback: seekReplay, stepReplay, updateReplayPlayer
//   [SECTION] Drawing: drawReplayPlayer

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/input.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

// Plays a recorded match on the game screen's boards, either by running the recorded calls through
// the match core again or by playing the server's lines from a tape. openReplayPlayer loads the
// recording, fills App::play and works out the length; after that, playback, key steps and the
// seek bar all move the moment shown through seekReplay. Neither kind is played backwards: an
// earlier moment is reached by starting over and playing forward. The figures beside the boards
// are counted again on the way, so each restart also clears them.
constexpr Rectangle PLAYER_HEADER = {140, 0, 1000, 58};
constexpr Rectangle PLAYER_BACK_BUTTON = {150, 64, 110, 36};
constexpr Rectangle PLAYER_PLAY_BUTTON = {270, 64, 120, 36};
constexpr float SPEED_X = 400, SPEED_WIDTH = 56, SPEED_STEP = 62;
constexpr Rectangle PLAYER_SEEK_BAR = {660, 72, 340, 20};
constexpr float PLAYER_TIME_X = 1010;
constexpr const char* SPEED_LABELS[] = {"0,5×", "1×", "2×", "4×"};
// This checks only the number of labels. Their order must follow REPLAY_SPEEDS by hand, since one
// index picks both the label and the factor.
static_assert(std::size(SPEED_LABELS) == REPLAY_SPEED_COUNT);

bool isOnline(const ReplayPlayerState& player) { return player.replay.header.kind == stapix::ReplayKind::Online; }

PlayScreen::Mode modeOf(stapix::ReplayKind kind) {
    switch (kind) {
        case stapix::ReplayKind::Solo: return PlayScreen::Solo;
        case stapix::ReplayKind::Versus: return PlayScreen::Versus;
        case stapix::ReplayKind::Online: return PlayScreen::OnlineMatch;
        // Leaves the switch for the return below, which also gives any value outside the
        // enumeration a valid mode.
        case stapix::ReplayKind::Endless: break;
    }
    return PlayScreen::Endless;
}

//-----------------------------------------------------------------------------
// A local replay: whole recorded frames into the game screen's match
//-----------------------------------------------------------------------------

void restartLocal(App& app) {
    ReplayPlayerState& player = app.replayPlayer;
    stapix::startReplay(app.play.match, player.replay.header, app.play.matchEvents);
    // Events from the start itself are dropped here, so they do not enter the figures, which begin
    // at zero.
    app.play.matchEvents.clear();
    for (SeatStats& seat : app.play.stats) seat = SeatStats{};
    player.nextStep = 0;
    player.shownMs = 0;
}

// Plays every recorded frame (its actions, then its time) that ends by `ms`;
// returns whether one of them locked a piece.
bool playLocalUntil(App& app, double ms) {
    ReplayPlayerState& player = app.replayPlayer;
    const std::vector<stapix::MatchInput>& steps = player.replay.steps;
    bool locked = false;
    while (player.nextStep < steps.size()) {
        // A frame is a run of entries with seat >= 0 followed by one entry with a negative seat
        // that carries the elapsed time; end finds that entry. Actions at the very end without a
        // time entry form a last frame of 0 ms. A frame is played whole or not at all: with 16 ms
        // frames and 32 ms shown, a call for 50 plays one frame and stops at 48.
        std::size_t end = player.nextStep;
        while (end < steps.size() && steps[end].seat >= 0) ++end;  // the frame's actions come before its time
        double frameMs = end < steps.size() ? steps[end].elapsedMs : 0;
        if (player.shownMs + frameMs > ms) break;
        // Read before the frame is played, because its steps may change the phase. A frame thus
        // counts as playing time by the phase in which it began.
        bool running = app.play.match.phase == stapix::MatchPhase::Running;
        for (std::size_t last = std::min(end, steps.size() - 1); player.nextStep <= last; ++player.nextStep) {
            stapix::replayStep(app.play.match, steps[player.nextStep], app.play.matchEvents);
            for (const stapix::Event& event : app.play.matchEvents) {
                countMatchEvent(app.play.stats, event);
                locked = locked || event.kind == stapix::Event::Locked;
            }
            app.play.matchEvents.clear();
        }
        if (running && end < steps.size())
            for (SeatStats& seat : app.play.stats) seat.playedMs += frameMs;  // as the play screen counts it
        player.shownMs += frameMs;
    }
    return locked;
}

// One pass through the whole replay: its length and the moments of its locks.
void measureLocal(App& app) {
    ReplayPlayerState& player = app.replayPlayer;
    restartLocal(app);
    player.lockTimes.clear();
    const std::vector<stapix::MatchInput>& steps = player.replay.steps;
    double total = 0;
    // Adds the same times in the same order as playLocalUntil adds them to shownMs. Both sums
    // therefore meet at the end, where shownMs >= lengthMs is tested.
    for (const stapix::MatchInput& step : steps) total += step.seat < 0 ? step.elapsedMs : 0;
    // Frame by frame: each frame that locked a piece is a stop for Left and Right.
    while (player.nextStep < steps.size()) {
        std::size_t end = player.nextStep;
        while (end < steps.size() && steps[end].seat >= 0) ++end;
        double frameEnd = player.shownMs + (end < steps.size() ? steps[end].elapsedMs : 0);
        // The stop is the end of the frame, not the moment of the action within it: a lock in the
        // third 16 ms frame is stored as 48. Seeking to that value plays the locking frame as
        // well.
        if (playLocalUntil(app, frameEnd)) player.lockTimes.push_back(player.shownMs);
        if (player.nextStep <= end && end < steps.size()) break;  // no progress: cannot happen, but never loop
    }
    player.lengthMs = total;
    // The measuring pass leaves the match at its end with all figures counted, so it has to be set
    // back before anything is shown.
    restartLocal(app);
}

//-----------------------------------------------------------------------------
// An online replay: the server's lines into the mirrored players
//-----------------------------------------------------------------------------

void showTape(App& app) {
    ReplayPlayerState& player = app.replayPlayer;
    // Must be 0 or 1, as 1 - own picks the other seat. The ids are rewritten after copying so that
    // the left board is 1 and the right one 2, whichever seat recorded the match.
    int own = player.replay.header.ownSeat;
    app.play.players.resize(2);
    app.play.players[0] = player.tape.players[own];  // the recording player's seat is shown left
    app.play.players[0].id = 1;
    app.play.players[1] = player.tape.players[1 - own];
    app.play.players[1].id = 2;
}

void rewindOnline(App& app) {
    online::rewindTape(app.replayPlayer.tape);
    for (SeatStats& seat : app.play.stats) seat = SeatStats{};
    showTape(app);
}

// Line by line up to `ms`, counting the figures from each change of the
// boards as the online match does (app/online_match.cpp).
void playOnlineUntil(App& app, double ms) {
    ReplayPlayerState& player = app.replayPlayer;
    // The tape only moves forward from here on, so an earlier moment needs a rewind first. The
    // offset below has to be read after it, or the loop would go on from the old position.
    if (ms < player.tape.playedMs) rewindOnline(app);
    std::string_view lines = player.replay.lines;
    std::size_t offset = player.tape.offset;
    double at = 0;
    std::string_view text;
    while (stapix::nextOnlineLine(lines, offset, at, text) && at <= ms) {
        // Copies, not references: showTape overwrites the shown players, and the difference
        // between the two states is what gets counted.
        stapix::Player before[2] = {app.play.players[0], app.play.players[1]};
        // Taken before the line is applied, so the line that starts the match is not counted as a
        // board change, while the one that ends it still is.
        bool running = player.tape.started && !player.tape.ended;
        online::playTapeUntil(player.tape, lines, at);
        showTape(app);
        for (int i = 0; i < 2 && running; ++i)
            countBoardChange(app.play.stats, i, boardChange(before[i], app.play.players[i]));
    }
    // The loop ends at the last line due by ms; this carries the tape on to the requested moment
    // itself.
    online::playTapeUntil(player.tape, lines, ms);
    showTape(app);
    // Playing time is worked out from the moment rather than added up, so it is right after any
    // jump. With a start at 500 and a countdown of 3000, moment 2000 gives 0 and moment 10000
    // gives 6500.
    double playing = player.tape.startMs + player.tape.countdownMs;  // GO, as the server counted
    for (SeatStats& seat : app.play.stats) seat.playedMs = player.tape.started ? std::max(0.0, ms - playing) : 0;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Opening
//-----------------------------------------------------------------------------

bool openReplayPlayer(App& app, const std::filesystem::path& file, std::string& error) {
    ReplayPlayerState& player = app.replayPlayer;
    // Leaves before App::play or the screen is touched, so the caller can stay where it is and
    // show the error. The speed is not reset further down and carries over from the previous
    // replay.
    if (!loadReplay(file, player.replay, error)) return false;
    const stapix::ReplayHeader& header = player.replay.header;
    app.play.mode = modeOf(header.kind);
    app.play.level = header.setup.level;
    int own = isOnline(player) ? header.ownSeat : 0;
    app.play.playerNames[0] = header.names[own];
    app.play.playerNames[1] = header.names[1 - own];
    player.playing = true;
    player.seeking = false;
    player.targetMs = player.shownMs = 0;
    if (isOnline(player)) {
        rewindOnline(app);
        player.lengthMs = online::tapeLength(player.replay.lines);
    } else {
        measureLocal(app);
    }
    app.screen = App::ReplayPlayer;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Playback
//-----------------------------------------------------------------------------

void seekReplay(App& app, double ms) {
    ReplayPlayerState& player = app.replayPlayer;
    // Callers may aim past either end, as playback does with its last step. For a local replay
    // targetMs keeps the requested moment, while shownMs stops at the last whole frame before it.
    ms = std::clamp(ms, 0.0, player.lengthMs);
    player.targetMs = ms;
    if (isOnline(player)) {
        playOnlineUntil(app, ms);
        player.shownMs = ms;
        return;
    }
    // Compared with the frame shown, not the old target: with 96 shown and 100 as target, a seek
    // to 97 needs no restart.
    if (ms < player.shownMs) restartLocal(app);
    playLocalUntil(app, ms);
}

void stepReplay(App& app, bool forward) {
    ReplayPlayerState& player = app.replayPlayer;
    player.playing = false;
    double at = player.shownMs;
    if (isOnline(player)) {
        seekReplay(app, online::nextTapeLock(player.replay.lines, at, forward));
        return;
    }
    const std::vector<double>& locks = player.lockTimes;
    // Both searches skip a lock exactly at the moment shown, so repeated presses move on. With
    // locks at 1200, 2500 and 4100 and 2500 shown, Right goes to 4100 and Left to 1200. Beyond the
    // first or last lock the moment stays, but playback is paused all the same.
    if (forward) {
        auto next = std::upper_bound(locks.begin(), locks.end(), at);
        if (next != locks.end()) seekReplay(app, *next);
    } else {
        auto previous = std::lower_bound(locks.begin(), locks.end(), at);
        if (previous != locks.begin()) seekReplay(app, *(previous - 1));
    }
}

void updateReplayPlayer(App& app, double dt) {
    ReplayPlayerState& player = app.replayPlayer;
    if (app.controls.open) return;
    // Two presses within one frame cancel each other out, so only an odd number toggles.
    if (keyPresses(app.latch, KEY_SPACE) % 2 == 1) {
        if (!player.playing && player.shownMs >= player.lengthMs) seekReplay(app, 0);  // from the start again
        player.playing = !player.playing;
    }
    for (int n = keyPresses(app.latch, KEY_RIGHT); n > 0; --n) stepReplay(app, true);
    for (int n = keyPresses(app.latch, KEY_LEFT); n > 0; --n) stepReplay(app, false);
    // Dragging the bar holds playback without clearing playing, so it runs on after the release. A
    // step by key has cleared it above.
    if (!player.playing || player.seeking) return;
    // Advances from the target, not from shownMs, so that time too short for a whole frame is
    // kept. At 0.5x a dt of 16 adds only 8, and a recorded 16 ms frame appears on every second
    // update.
    seekReplay(app, player.targetMs + dt * REPLAY_SPEEDS[player.speed]);
    if (player.targetMs >= player.lengthMs) player.playing = false;  // the end: it stays on the last frame
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

namespace {

std::string headline(const App& app) {
    const stapix::ReplayHeader& h = app.replayPlayer.replay.header;
    switch (h.kind) {
        case stapix::ReplayKind::Solo: return "Wiederholung · Solo Level " + std::to_string(h.setup.level);
        case stapix::ReplayKind::Endless: return "Wiederholung · Endlos";
        case stapix::ReplayKind::Versus: return "Wiederholung · " + (h.round.empty() ? std::string("Turnier") : h.round);
        case stapix::ReplayKind::Online: return "Wiederholung · Online";
    }
    return "Wiederholung";
}

std::string statusLine(const App& app) {
    const ReplayPlayerState& player = app.replayPlayer;
    const stapix::ReplayHeader& h = player.replay.header;
    bool atEnd = player.shownMs >= player.lengthMs;
    if (h.kind == stapix::ReplayKind::Solo || h.kind == stapix::ReplayKind::Endless)
        return "Punkte: " + std::to_string(app.play.match.score);
    // With two seats the result is held back until the end; until then the line shows when the
    // match started.
    if (!atEnd) return h.started;
    if (!h.finished || h.winner < 1) return "abgebrochen";
    return h.names[h.winner - 1] + " gewinnt";
}

void drawSeekBar(App& app) {
    ReplayPlayerState& player = app.replayPlayer;
    ui::rect(PLAYER_SEEK_BAR, 4, ui::hex(palette::QUIET_FILL, 1));
    // A replay of length 0 would divide by zero, so its bar stays empty.
    float share = player.lengthMs > 0 ? static_cast<float>(player.shownMs / player.lengthMs) : 0;
    ui::rect(Rectangle{PLAYER_SEEK_BAR.x, PLAYER_SEEK_BAR.y, PLAYER_SEEK_BAR.width * std::clamp(share, 0.0f, 1.0f), PLAYER_SEEK_BAR.height}, 4,
             ui::hex(palette::REPLAYS_FILL, 1));
    ui::rectLines(PLAYER_SEEK_BAR, 4, 1, ui::hex(palette::QUIET_BORDER, 1));
    if (ui::inputEnabled() && ui::clicked(PLAYER_SEEK_BAR)) player.seeking = true;
    if (player.seeking) {
        // Once dragging has begun the mouse may leave the bar; the clamp holds the position at its
        // ends. At x = 830 the share is (830 - 660) / 340 = 0.5, the middle of the replay. The
        // seek comes before the release test, so the final position still counts.
        float at = std::clamp((ui::mouse().x - PLAYER_SEEK_BAR.x) / PLAYER_SEEK_BAR.width, 0.0f, 1.0f);
        seekReplay(app, at * player.lengthMs);
        if (!IsMouseButtonDown(MOUSE_BUTTON_LEFT)) player.seeking = false;
    }
    char shown[16], length[16], text[40];
    formatTime(player.shownMs, shown, sizeof shown);
    formatTime(player.lengthMs, length, sizeof length);
    std::snprintf(text, sizeof text, "%s / %s", shown, length);
    ui::text(text, PLAYER_TIME_X, 72, 16, ui::hex(0xCCCCCC, 1));
}

void drawControls(App& app) {
    ReplayPlayerState& player = app.replayPlayer;
    Color quiet = ui::hex(palette::QUIET_FILL, 1), border = ui::hex(palette::QUIET_BORDER, 1);
    if (ui::button(PLAYER_PLAY_BUTTON, player.playing ? "Pause" : "Abspielen", quiet, WHITE, 18, true, border)) {
        // The same rule as for Space: at the end, playing starts again from the beginning.
        if (!player.playing && player.shownMs >= player.lengthMs) seekReplay(app, 0);
        player.playing = !player.playing;
    }
    for (int i = 0; i < REPLAY_SPEED_COUNT; ++i) {
        Rectangle place = {SPEED_X + SPEED_STEP * static_cast<float>(i), 64, SPEED_WIDTH, 36};
        bool chosen = i == player.speed;
        if (ui::button(place, SPEED_LABELS[i], ui::hex(chosen ? palette::ACCENT : palette::QUIET_FILL, 1), chosen ? BLACK : WHITE,
                       18, true, border))
            player.speed = i;
    }
    drawSeekBar(app);
    // Comes last because it switches the screen to the list, which is read anew from the folder.
    if (ui::button(PLAYER_BACK_BUTTON, "Zurück", quiet, WHITE, 18, true, border)) openReplayList(app);
}

}  // namespace

void drawReplayPlayer(App& app) {
    app.drawBackground(app.backgroundBlur, PLAYER_HEADER);
    ui::rect(PLAYER_HEADER, 0, ui::hex(0x141826, 0.85f));
    ui::textFit(headline(app), 160, 17, 440, 22, 14, ui::hex(palette::REPLAYS_FILL, 1));
    ui::textFit(statusLine(app), 620, 19, 500, 18, 12, ui::hex(0xFFCC00, 1));
    drawBoards(app);
    ui::text("Leertaste: Abspielen/Pause · Links/Rechts: Stein für Stein · Esc: Zurück", 160, 684, 14,
             ui::hex(0xAAAAAA, 1));
    // Drawn after the boards, so a seek made with these controls shows on the boards in the next
    // frame.
    drawControls(app);
}
