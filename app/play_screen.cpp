// The game screen of the local modes (solo level, endless, versus): the App
// runs the rules engine itself, with a three-second countdown, input with
// auto-repeat, gravity, scoring, garbage between the players, level
// unlocking and the end of the game. The boards are drawn in board_view.cpp.
//
// Index of this file:
//   [SECTION] Starting and leaving a game
//   [SECTION] Per-frame update
//   [SECTION] Actions, locking and the end of a game
//   [SECTION] Drawing: header, countdown, pause and end overlays

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "settings/input.h"
#include "ui/ui.h"

namespace {

constexpr int COUNTDOWN_SECONDS = 3;
constexpr double COUNTDOWN_STEP = 1000;  // ms per countdown numeral

constexpr unsigned COUNTDOWN_COLOR = 0xFFAA00;
constexpr unsigned GO_COLOR = 0x00F0F0;
constexpr unsigned LEVEL_WON_COLOR = 0x00FF88;
constexpr unsigned GAME_OVER_COLOR = 0xFF0055;

// Only moving and soft drop repeat while held; a rotation or hard drop needs a new press.
bool repeatsWhileHeld(int action) { return action == Left || action == Right || action == Down; }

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
// startGame, leaveGame
//-----------------------------------------------------------------------------

void App::startGame() {
    if (musicLoaded) StopMusicStream(music);
    players.clear();
    int count = mode == Versus ? LOCAL_PLAYERS : 1;
    for (int k = 1; k <= count; ++k) {
        stapix::Player player;
        player.id = k;
        engine.reset(player);
        players.push_back(player);
    }
    score = 0;
    dropInterval = mode == Solo ? levelSpeed(level) : DEFAULT_DROP_INTERVAL;
    running = false;
    paused = finished = levelWon = false;
    message.clear();
    countdownActive = true;
    countdown = COUNTDOWN_SECONDS;
    countdownTimer = COUNTDOWN_STEP;
    banner = "STARTE IN " + std::to_string(countdown) + "...";
    bannerColor = ui::hex(COUNTDOWN_COLOR, 1);
    screen = Game;
}

// The end and pause overlays' ways out: the music stops and the game is left behind.
void App::leaveGame(Screen destination) {
    if (musicLoaded) StopMusicStream(music);
    screen = destination;
    paused = finished = running = countdownActive = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame update
// updateGame, advanceCountdown, readPlayerInput, applyGravity
//-----------------------------------------------------------------------------

void App::updateGame(double dt) {
    if (mode == OnlineMatch) {
        readOnlineInput(dt);  // the server runs that game: only the keys go out
        return;
    }
    if (paused || finished || controlsOpen) return;
    if (countdownActive) {
        advanceCountdown(dt);  // no input or gravity in a frame in which the countdown ran
        return;
    }
    if (!running) return;
    readPlayerInput(dt);
    if (running) applyGravity(dt);
}

void App::advanceCountdown(double dt) {
    countdownTimer -= dt;
    while (countdownTimer <= 0) {
        --countdown;
        countdownTimer += COUNTDOWN_STEP;
        if (countdown > 0) {
            banner = "STARTE IN " + std::to_string(countdown) + "...";
        } else if (countdown == 0) {
            banner = "GO!";
            bannerColor = ui::hex(GO_COLOR, 1);
        } else {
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
            return;
        }
    }
}

void App::readPlayerInput(double dt) {
    const InputDevices& devices = raylibInput();
    int count = static_cast<int>(players.size());
    for (int p = 0; p < count && p < LOCAL_PLAYERS; ++p) {
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const Binding& binding = settings.bindings[p][a];
            int fires = repeatStep(repeat[p][a], bindingHeld(binding, devices), repeatsWhileHeld(a), dt,
                                   bindingPresses(binding, latch));
            for (; fires > 0 && running; --fires) act(p, static_cast<Action>(a));
            if (!running) return;  // this action ended the game
        }
    }
}

void App::applyGravity(double dt) {
    for (stapix::Player& player : players) {
        player.fallTimer += dt;
        if (player.fallTimer > dropInterval && engine.stepDown(player)) lockPiece(player);
        if (!running) return;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Actions, locking and the end of a game
// act, lockPiece, completeLevel, gameOver, togglePause
//-----------------------------------------------------------------------------

void App::act(int playerIndex, Action action) {
    if (!running || playerIndex < 0 || playerIndex >= static_cast<int>(players.size())) return;
    stapix::Player& player = players[playerIndex];
    if (player.piece == 0) return;
    switch (action) {
        case Left: engine.move(player, -1); break;
        case Right: engine.move(player, +1); break;
        case Down:
            if (engine.stepDown(player)) lockPiece(player);  // a resting piece locks at once
            break;
        case Drop:
            engine.hardDropPosition(player);
            lockPiece(player);
            break;
        case RotLeft: engine.rotate(player, false); break;
        case RotRight: engine.rotate(player, true); break;
        case Hold:
            engine.hold(player);
            if (player.toppedOut) gameOver(player);
            break;
    }
}

void App::lockPiece(stapix::Player& player) {
    int lines = engine.lock(player);
    if (player.toppedOut) {
        gameOver(player);
        return;
    }
    if (lines > 0 && mode == Versus) {
        int rows = garbageRows(lines);
        for (stapix::Player& other : players) {
            if (rows > 0 && other.id != player.id) engine.addGarbage(other, rows);
        }
    } else if (lines > 0) {
        score += linePoints(lines);
        if (mode == Solo && levelComplete(score)) {
            completeLevel();
            return;  // no new piece
        }
    }
    if (!running) return;
    engine.spawn(player, 0);
    if (player.toppedOut) gameOver(player);
}

void App::completeLevel() {
    running = false;
    finished = levelWon = true;
    if (musicLoaded) StopMusicStream(music);
    banner = "LEVEL " + std::to_string(level) + " GESCHAFFT!";
    bannerColor = ui::hex(LEVEL_WON_COLOR, 1);
    message = "Level " + std::to_string(level) + " geschafft!";
    if (!unlocksNextLevel(level, settings.unlockedLevel)) return;
    settings.unlockedLevel = level + 1;
    settings.save();
    message += "\nLevel " + std::to_string(level + 1) + " freigeschaltet";
}

void App::gameOver(const stapix::Player& loser) {
    if (!running) return;
    running = false;
    finished = true;
    if (musicLoaded) StopMusicStream(music);
    bannerColor = ui::hex(GAME_OVER_COLOR, 1);
    if (mode == Versus) {
        int winner = loser.id == 1 ? 2 : 1;
        const std::string& name = playerNames[winner - 1];
        banner = winnerBanner(name);
        message = winnerMessage(name);
        versusMatchFinished(winner);
        return;
    }
    banner = "GAME OVER";
    message = "Game Over\nPunkte: " + std::to_string(score);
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

constexpr unsigned PAUSE_COLOR = 0x00F0F0;
constexpr unsigned GO_ON_FILL = 0x00FF88;   // the button that goes on playing
constexpr unsigned QUIET_FILL = 0x2A2E45;   // the buttons that go elsewhere
constexpr unsigned QUIET_BORDER = 0x3D4363;
constexpr unsigned ABORT_FILL = 0xFF0055;
constexpr unsigned BRACKET_FILL = 0x00AAFF;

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
        ui::panel(GAMEPAD_PANEL, 6, ui::hex(0xFFFFFF, 0.1f), ui::hex(0xFFFFFF, 0.2f), 1);
        ui::textCentered("Kein Controller", GAMEPAD_PANEL, 16, ui::hex(0xAAAAAA, 1));
        return;
    }
    ui::panel(GAMEPAD_PANEL, 6, ui::hex(0x00FF88, 0.15f), ui::hex(0x00FF88, 1), 1);
    ui::textCentered("Controller: " + std::to_string(count), GAMEPAD_PANEL, 16, ui::hex(0x00FF88, 1));
}

}  // namespace

void App::drawGame() {
    drawGameHeader();
    int count = static_cast<int>(players.size());
    if (count == 0) return;  // not started yet
    blurPanel(boardsArea(count), ui::hex(0x0F111A, 0.75f), BLANK);
    for (int i = 0; i < count; ++i) drawPlayerColumn(i);
    if (countdownActive && !paused) drawCountdown();
    if (mode == OnlineMatch) {
        if (!countdownActive) drawOnlineOverlay();
    } else if (paused || finished) {
        drawGameOverlay();
    }
}

void App::drawGameHeader() {
    drawBackground(backgroundBlur, HEADER, WHITE);
    ui::rect(HEADER, 0, ui::hex(0x141826, 0.85f));
    DrawLineEx(Vector2{140, 58}, Vector2{1140, 58}, 2, ui::hex(0x2A2E45, 1));

    // The banner's size gives its place: it starts higher when it is larger.
    float bannerSize = 22;
    while (bannerSize > BANNER_MIN_SIZE && ui::measure(banner, bannerSize).x > BANNER_MAX_WIDTH) bannerSize -= 1;
    ui::textFit(banner, 160, (HEADER.height - bannerSize) / 2 - 2, BANNER_MAX_WIDTH, bannerSize, bannerSize,
                bannerColor);

    char status[96] = "";
    if (mode == Solo) {
        std::snprintf(status, sizeof status, "Punkte: %d / %d | Level: %d", score, LEVEL_GOAL, level);
    } else if (mode == Endless) {
        std::snprintf(status, sizeof status, "Punkte: %d | Level: Endlos", score);
    } else if (mode == OnlineMatch) {
        if (session.latency < 0)
            std::snprintf(status, sizeof status, "Online");
        else
            std::snprintf(status, sizeof status, "Online · Ping %d ms", session.latency);
    }
    if (status[0] != '\0') {
        gStatusText.assign(status);
        float height = ui::measure(gStatusText, 18).y;
        ui::text(gStatusText, STATUS_X, (HEADER.height - height) / 2, 18, ui::hex(0xFFCC00, 1));
    }

    drawGamepadIndicator();
    if (ui::button(CONTROLS_BUTTON, "Steuerung", ui::hex(QUIET_FILL, 1), WHITE, 17, true, ui::hex(QUIET_BORDER, 1))) {
        openControls();
    }
}

// The numeral shrinks and fades within each second.
void App::drawCountdown() {
    float t = static_cast<float>(std::fmin(std::fmax(countdownTimer / COUNTDOWN_STEP, 0.0), 1.0));
    bool go = countdown < 1;
    std::string numeral = go ? "GO!" : std::to_string(countdown);
    Color color = ui::hex(go ? GO_COLOR : COUNTDOWN_COLOR, 0.4f + 0.6f * t);
    ui::textCentered(numeral, boardsArea(static_cast<int>(players.size())), 90 + 50 * t, color);
}

void App::drawGameOverlay() {
    ui::rect(boardsArea(static_cast<int>(players.size())), 0, ui::hex(0x000000, 0.55f));
    Color border = finished ? bannerColor : ui::hex(PAUSE_COLOR, 1);
    ui::panel(OVERLAY_PANEL, 12, ui::hex(0x181B26, 0.97f), border, 2);
    if (!finished) {
        ui::textCentered("Pause", OVERLAY_TEXT, 30, ui::hex(PAUSE_COLOR, 1));
        if (overlayButton(FIRST_ROW, "Weiter", GO_ON)) togglePause();
        if (overlayButton(SECOND_ROW, "Steuerung", QUIET)) openControls();
        bool versus = mode == Versus;
        if (overlayButton(THIRD_ROW, versus ? "Match abbrechen" : "Hauptmenü", ABORT)) {
            if (versus) versusMatchAborted();
            leaveGame(versus ? TournamentBracket : MainMenu);
        }
        return;
    }
    ui::textCenteredFit(message, MESSAGE_PLACE, MESSAGE_SIZE, MESSAGE_MIN_SIZE, bannerColor);
    if (mode == Versus) {
        bool enter = !controlsOpen && keyPresses(latch, KEY_ENTER) > 0 && !altHeld(latch, raylibInput());
        if (overlayButton(SINGLE_ROW, "Zum Turnierbaum", TO_BRACKET) || enter) leaveGame(TournamentBracket);
        return;
    }
    bool nextLevel = mode == Solo && levelWon && level < LEVEL_COUNT;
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
