// The game screen of the local modes (solo level, endless, versus): the match
// core (game/match.h) runs every rule; this screen starts it, turns held keys
// into actions with auto-repeat, feeds it the frame time, and shows what it
// reports: the countdown, banners and texts, the music, the unlocked level
// and the tournament result. The boards are drawn in board_view.cpp.
//
// Index of this file:
//   [SECTION] Starting and leaving a game
//   [SECTION] Per-frame update
//   [SECTION] What the match reports: countdown, start, level won, game over
//   [SECTION] Drawing: header, countdown, pause and end overlays

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/input.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

constexpr unsigned LEVEL_WON_COLOR = palette::GO;
constexpr unsigned GAME_OVER_COLOR = palette::DANGER;

stapix::MatchKind matchKind(App::Mode mode) {
    if (mode == App::Solo) return stapix::MatchKind::Solo;
    if (mode == App::Versus) return stapix::MatchKind::Versus;
    return stapix::MatchKind::Endless;
}

// The header's status line is rebuilt every frame in this one buffer, so
// drawing the screen does not allocate.
std::string gStatusText;

}  // namespace

// The lines naming the winner are built once, with the name cut so that the
// line fits its place at the smallest size it is drawn at.
std::string winnerBanner(const std::string& name) {
    return ui::fitLine("GAME OVER – ", name, " GEWINNT!", BANNER_MAX_WIDTH, 22, BANNER_MIN_SIZE, ui::textWidth).text;
}

std::string winnerMessage(const std::string& name) {
    return ui::fitLine("", name, " gewinnt!", MESSAGE_MAX_WIDTH, MESSAGE_SIZE, MESSAGE_MIN_SIZE, ui::textWidth).text;
}

//-----------------------------------------------------------------------------
// [SECTION] Starting and leaving a game
// startGame, leaveGame, shownPlayers
//-----------------------------------------------------------------------------

void App::startGame() {
    if (musicLoaded) StopMusicStream(music);
    stapix::MatchSetup setup;
    setup.kind = matchKind(mode);
    setup.seed = stapix::randomSeed();
    setup.level = level;
    setup.unlockedLevel = settings.unlockedLevel;
    setup.countdownMs = stapix::LOCAL_COUNTDOWN_MS;
    running = false;
    paused = finished = false;
    message.clear();
    countdownActive = true;
    bannerColor = ui::hex(palette::COUNTDOWN_COLOR, 1);
    matchEvents.clear();
    for (SeatStats& seat : stats) seat = SeatStats{};
    newBest = NewBest{};
    startRecording(setup);
    stapix::startMatch(match, setup, matchEvents);
    showMatchEvents();  // the first numeral
    screen = Game;
}

// The end and pause overlays' ways out: the music stops and the game is left behind.
void App::leaveGame(Screen destination) {
    if (musicLoaded) StopMusicStream(music);
    finishRecording(false);  // a finished game was kept when it ended
    screen = destination;
    paused = finished = running = countdownActive = false;
}

std::span<const stapix::Player> App::shownPlayers() const {
    if (mode == OnlineMatch) return players;
    return {match.players, static_cast<std::size_t>(match.seats)};
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame update
// updateGame, readPlayerInput, act
//-----------------------------------------------------------------------------

void App::updateGame(double dt) {
    if (mode == OnlineMatch) {
        readOnlineInput(dt);  // the server runs that game: only the keys go out
        return;
    }
    if (paused || finished || controls.open) return;
    if (!countdownActive && !running) return;
    if (running) {
        for (SeatStats& seat : stats) seat.playedMs += dt;
        readPlayerInput(dt);  // no input in a frame in which the countdown ran
    }
    if (!countdownActive && !running) return;  // an action ended the game
    if (recording.open) stapix::recordTime(recording.replay.steps, dt);
    stapix::advance(match, dt, matchEvents);  // the countdown, or gravity
    showMatchEvents();
}

void App::readPlayerInput(double dt) {
    const InputDevices& devices = raylibInput();
    int count = static_cast<int>(shownPlayers().size());
    for (int p = 0; p < count && p < LOCAL_PLAYERS; ++p) {
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const Binding& binding = settings.bindings[p][a];
            auto action = static_cast<stapix::Action>(a);
            int fires = repeatStep(repeat[p][a], bindingHeld(binding, devices), repeatsWhileHeld(action), dt,
                                   bindingPresses(binding, latch),
                                   repeatTiming(settings.handling[p], action == stapix::Action::Down));
            fires = actionCount(fires, action, match.engine, match.players[p]);
            for (; fires > 0 && running; --fires) act(p, action);
            if (!running) return;  // this action ended the game
        }
    }
}

void App::act(int player, stapix::Action action) {
    if (!running) return;
    if (recording.open) stapix::recordAction(recording.replay.steps, player, action);
    stapix::act(match, player, action, matchEvents);
    showMatchEvents();
}

//-----------------------------------------------------------------------------
// [SECTION] What the match reports
// showMatchEvents, showCountdown, showStart, showLevelWon, showGameOver, togglePause
//-----------------------------------------------------------------------------

// Every event counts into the figures and may sound; a few change the screen.
void App::showMatchEvents() {
    for (const stapix::Event& event : matchEvents) {
        countMatchEvent(stats, event);
        queueMatchEvent(effectQueue, event, mode == Versus);
        switch (event.kind) {
            case stapix::Event::Countdown: showCountdown(event.value); break;
            case stapix::Event::Started: showStart(); break;
            case stapix::Event::LevelWon: showLevelWon(event.value); break;
            case stapix::Event::ToppedOut: showGameOver(event.seat); break;
            default: break;
        }
    }
    matchEvents.clear();
    if (countdownActive) {
        countdown = stapix::countdownNumeral(match);
        countdownTimer = stapix::countdownTimer(match);
    }
}

void App::showCountdown(int numeral) {
    if (numeral > 0) {
        banner = "STARTE IN " + std::to_string(numeral) + "...";
    } else {
        banner = "GO!";
        bannerColor = ui::hex(palette::GO_COLOR, 1);
    }
}

void App::showStart() {
    running = true;
    countdownActive = false;
    banner = mode == Versus ? "MATCH LÄUFT!" : "SPIEL LÄUFT!";
    for (auto& playerRepeat : repeat)
        for (KeyRepeat& state : playerRepeat) state = KeyRepeat{};
    if (musicLoaded) {
        SetMusicVolume(music, settings.volume);
        StopMusicStream(music);  // from the beginning
        PlayMusicStream(music);
    }
}

// The match decided the unlock; the settings keep it.
void App::showLevelWon(int unlockedLevel) {
    running = false;
    finished = true;
    if (musicLoaded) StopMusicStream(music);
    banner = "LEVEL " + std::to_string(level) + " GESCHAFFT!";
    bannerColor = ui::hex(LEVEL_WON_COLOR, 1);
    message = "Level " + std::to_string(level) + " geschafft!";
    recordBests();
    finishRecording(true);
    if (unlockedLevel == 0) return;
    settings.unlockedLevel = unlockedLevel;
    settings.save();
    message += "\nLevel " + std::to_string(unlockedLevel) + " freigeschaltet";
}

void App::showGameOver(int loser) {
    running = false;
    finished = true;
    if (musicLoaded) StopMusicStream(music);
    bannerColor = ui::hex(GAME_OVER_COLOR, 1);
    if (mode == Versus) {
        int winner = loser == 0 ? 2 : 1;
        const std::string& name = playerNames[winner - 1];
        banner = winnerBanner(name);
        message = winnerMessage(name);
        finishRecording(true);
        versusMatchFinished(winner);
        return;
    }
    banner = "GAME OVER";
    message = "Game Over\nPunkte: " + std::to_string(match.score);
    recordBests();
    finishRecording(true);
}

// A finished solo or endless game against the personal bests; a new one is saved at once.
void App::recordBests() {
    newBest = NewBest{};
    if (mode == Solo) {
        int timeMs = static_cast<int>(std::lround(stats[0].playedMs));
        newBest = recordSolo(records, level, match.score, match.levelWon, timeMs);
    } else if (mode == Endless) {
        newBest = recordEndless(records, match.score);
    }
    if (newBest.any()) records.save();  // a failure keeps the old file; the game goes on
}

void App::togglePause() {
    if (finished) return;
    paused = !paused;
    if (!musicLoaded || !running) return;
    if (paused) {
        PauseMusicStream(music);
    } else {
        ResumeMusicStream(music);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
// drawGame, drawGameHeader, drawCountdown, drawGameOverlay
//-----------------------------------------------------------------------------

namespace {

constexpr Rectangle HEADER = {140, 0, 1000, 58};
constexpr float STATUS_X = 610;
constexpr Rectangle GAMEPAD_PANEL = {865, 13, 120, 32};
constexpr Rectangle CONTROLS_BUTTON = {1000, 11, 120, 36};

constexpr Rectangle OVERLAY_PANEL = {430, 239, 420, 300};
constexpr Rectangle OVERLAY_TEXT = {430, 263, 420, 80};
constexpr Rectangle MESSAGE_PLACE = {OVERLAY_TEXT.x + 10, OVERLAY_TEXT.y, MESSAGE_MAX_WIDTH, OVERLAY_TEXT.height};
constexpr float OVERLAY_BUTTON_X = 490, OVERLAY_BUTTON_WIDTH = 300, OVERLAY_BUTTON_HEIGHT = 44;
constexpr float OVERLAY_BUTTON_FONT = 20;
constexpr float FIRST_ROW = 363, SECOND_ROW = 417, THIRD_ROW = 471, SINGLE_ROW = 393;

constexpr unsigned PAUSE_COLOR = palette::ACCENT;
constexpr unsigned GO_ON_FILL = palette::GO;          // the button that goes on playing
constexpr unsigned QUIET_FILL = palette::QUIET_FILL;  // the buttons that go elsewhere
constexpr unsigned QUIET_BORDER = palette::QUIET_BORDER;
constexpr unsigned ABORT_FILL = palette::DANGER;
constexpr unsigned BRACKET_FILL = palette::SECOND_PLAYER;

struct ButtonLook {
    unsigned fill;
    Color text;
    Color border;
};
const ButtonLook GO_ON = {GO_ON_FILL, BLACK, BLANK};
const ButtonLook QUIET = {QUIET_FILL, WHITE, ui::hex(QUIET_BORDER, 1)};
const ButtonLook QUIET_PLAIN = {QUIET_FILL, WHITE, BLANK};
const ButtonLook ABORT = {ABORT_FILL, WHITE, BLANK};
const ButtonLook TO_BRACKET = {BRACKET_FILL, WHITE, BLANK};

bool overlayButton(float y, const std::string& label, const ButtonLook& look) {
    Rectangle r = {OVERLAY_BUTTON_X, y, OVERLAY_BUTTON_WIDTH, OVERLAY_BUTTON_HEIGHT};
    return ui::button(r, label, ui::hex(look.fill, 1), look.text, OVERLAY_BUTTON_FONT, true, look.border);
}

int availableGamepads() {
    const InputDevices& devices = raylibInput();
    int count = 0;
    for (int pad = 0; pad < MAX_GAMEPADS; ++pad) count += devices.gamepadAvailable(pad) ? 1 : 0;
    return count;
}

void drawGamepadIndicator() {
    int count = availableGamepads();
    if (count == 0) {
        ui::panel(GAMEPAD_PANEL, 6, ui::hex(palette::TEXT, 0.1f), ui::hex(palette::TEXT, 0.2f), 1);
        ui::textCentered("Kein Controller", GAMEPAD_PANEL, 16, ui::hex(palette::SECONDARY_TEXT, 1));
        return;
    }
    ui::panel(GAMEPAD_PANEL, 6, ui::hex(palette::GO, 0.15f), ui::hex(palette::GO, 1), 1);
    ui::textCentered("Controller: " + std::to_string(count), GAMEPAD_PANEL, 16, ui::hex(palette::GO, 1));
}

}  // namespace

void App::drawGame() {
    drawGameHeader();
    if (!drawBoards()) return;  // not started yet
    if (countdownActive && !paused) drawCountdown();
    if (mode == OnlineMatch) {
        if (!countdownActive) drawOnlineOverlay();
    } else if (paused || finished) {
        drawGameOverlay();
    }
}

bool App::drawBoards() {
    int count = static_cast<int>(shownPlayers().size());
    if (count == 0) return false;
    blurPanel(boardsArea(count), ui::hex(0x0F111A, 0.75f), BLANK);
    for (int i = 0; i < count; ++i) drawPlayerColumn(i);
    return true;
}

void App::drawGameHeader() {
    drawBackground(backgroundBlur, HEADER, WHITE);
    ui::rect(HEADER, 0, ui::hex(0x141826, 0.85f));
    DrawLineEx(Vector2{140, 58}, Vector2{1140, 58}, 2, ui::hex(palette::QUIET_FILL, 1));

    // The banner's size gives its place: it starts higher when it is larger.
    float bannerSize = 22;
    while (bannerSize > BANNER_MIN_SIZE && ui::measure(banner, bannerSize).x > BANNER_MAX_WIDTH) bannerSize -= 1;
    ui::textFit(banner, 160, (HEADER.height - bannerSize) / 2 - 2, BANNER_MAX_WIDTH, bannerSize, bannerSize,
                bannerColor);

    char status[96] = "";
    if (mode == Solo) {
        std::snprintf(status, sizeof status, "Punkte: %d / %d | Level: %d", match.score, stapix::LEVEL_GOAL, level);
    } else if (mode == Endless) {
        std::snprintf(status, sizeof status, "Punkte: %d | Level: Endlos", match.score);
    } else if (mode == OnlineMatch) {
        if (session.latency < 0)
            std::snprintf(status, sizeof status, "Online");
        else
            std::snprintf(status, sizeof status, "Online · Ping %d ms", session.latency);
        if (session.audience > 0) {  // the players see who watches them
            std::size_t used = std::strlen(status);
            std::snprintf(status + used, sizeof status - used, " · Zuschauer: %d", session.audience);
        }
    }
    if (status[0] != '\0') {
        gStatusText.assign(status);
        float height = ui::measure(gStatusText, 18).y;
        ui::text(gStatusText, STATUS_X, (HEADER.height - height) / 2, 18, ui::hex(palette::NOTICE, 1));
    }

    drawGamepadIndicator();
    if (ui::button(CONTROLS_BUTTON, "Steuerung", ui::hex(QUIET_FILL, 1), WHITE, 17, true, ui::hex(QUIET_BORDER, 1))) {
        openControls(*this);
    }
}

// The numeral shrinks and fades within each second.
void App::drawCountdown() {
    float t = static_cast<float>(std::fmin(std::fmax(countdownTimer / stapix::COUNTDOWN_STEP_MS, 0.0), 1.0));
    bool go = countdown < 1;
    std::string numeral = go ? "GO!" : std::to_string(countdown);
    Color color = ui::hex(go ? palette::GO_COLOR : palette::COUNTDOWN_COLOR, 0.4f + 0.6f * t);
    ui::textCentered(numeral, boardsArea(static_cast<int>(shownPlayers().size())), 90 + 50 * t, color);
}

void App::drawGameOverlay() {
    ui::rect(boardsArea(static_cast<int>(shownPlayers().size())), 0, ui::hex(palette::SHADE, 0.55f));
    Color border = finished ? bannerColor : ui::hex(PAUSE_COLOR, 1);
    ui::panel(OVERLAY_PANEL, 12, ui::hex(palette::CARD_FILL, 0.97f), border, 2);
    if (!finished) {
        ui::textCentered("Pause", OVERLAY_TEXT, 30, ui::hex(PAUSE_COLOR, 1));
        if (overlayButton(FIRST_ROW, "Weiter", GO_ON)) togglePause();
        if (overlayButton(SECOND_ROW, "Steuerung", QUIET)) openControls(*this);
        bool versus = mode == Versus;
        if (overlayButton(THIRD_ROW, versus ? "Match abbrechen" : "Hauptmenü", ABORT)) {
            if (versus) versusMatchAborted();
            leaveGame(versus ? TournamentBracket : MainMenu);
        }
        return;
    }
    ui::textCenteredFit(message, MESSAGE_PLACE, MESSAGE_SIZE, MESSAGE_MIN_SIZE, bannerColor);
    drawEndStats(OVERLAY_PANEL);
    if (mode == Versus) {
        bool enter = !controls.open && keyPresses(latch, KEY_ENTER) > 0 && !altHeld(latch, raylibInput());
        if (overlayButton(SINGLE_ROW, "Zum Turnierbaum", TO_BRACKET) || enter) leaveGame(TournamentBracket);
        return;
    }
    bool nextLevel = mode == Solo && match.levelWon && level < stapix::LEVEL_COUNT;
    float row = FIRST_ROW;
    if (nextLevel) {
        if (overlayButton(row, "Nächstes Level", GO_ON)) {
            ++level;
            startGame();
            return;
        }
        row = SECOND_ROW;
    }
    if (overlayButton(row, "Nochmal", nextLevel ? QUIET_PLAIN : GO_ON)) {
        startGame();
        return;
    }
    row += SECOND_ROW - FIRST_ROW;
    if (overlayButton(row, mode == Solo ? "Level-Auswahl" : "Hauptmenü", QUIET)) {
        leaveGame(mode == Solo ? SoloSelect : MainMenu);
    }
}
