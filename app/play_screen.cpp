// The game screen of the local modes (solo level, endless, versus): the match
// core (game/match.h) runs every rule; this screen starts it, turns held keys
// into actions with auto-repeat, feeds it the frame time, and shows what it
// reports: the countdown, banners and texts, the music, the unlocked level
// and the tournament result. Its state is App::play (app/play_screen.h); the
// boards are drawn in board_view.cpp.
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

#include "app/play_screen.h"

#include "app/app.h"
#include "app/input.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

constexpr unsigned LEVEL_WON_COLOR = palette::GO;
constexpr unsigned GAME_OVER_COLOR = palette::DANGER;

stapix::MatchKind matchKind(PlayScreen::Mode mode) {
    if (mode == PlayScreen::Solo) return stapix::MatchKind::Solo;
    if (mode == PlayScreen::Versus) return stapix::MatchKind::Versus;
    return stapix::MatchKind::Endless;
}

// The screen's own steps, in the order of this file.
void leaveGame(App& app, App::Screen destination);
void readPlayerInput(App& app, double dt);
void showMatchEvents(App& app);
void drawGameHeader(App& app);
void drawCountdown(App& app);
void drawGameOverlay(App& app);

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

void startGame(App& app) {
    PlayScreen& play = app.play;
    if (app.musicLoaded) StopMusicStream(app.music);
    stapix::MatchSetup setup;
    setup.kind = matchKind(play.mode);
    setup.seed = stapix::randomSeed();
    setup.level = play.level;
    setup.unlockedLevel = app.settings.unlockedLevel;
    setup.countdownMs = stapix::LOCAL_COUNTDOWN_MS;
    play.running = false;
    play.paused = play.finished = false;
    play.message.clear();
    play.countdownActive = true;
    play.bannerColor = ui::hex(palette::COUNTDOWN_COLOR, 1);
    play.matchEvents.clear();
    for (SeatStats& seat : play.stats) seat = SeatStats{};
    play.newBest = NewBest{};
    startRecording(app, setup);
    stapix::startMatch(play.match, setup, play.matchEvents);
    showMatchEvents(app);  // the first numeral
    app.screen = App::Game;
}

namespace {

// The end and pause overlays' ways out: the music stops and the game is left behind.
void leaveGame(App& app, App::Screen destination) {
    PlayScreen& play = app.play;
    if (app.musicLoaded) StopMusicStream(app.music);
    finishRecording(app, false);  // a finished game was kept when it ended
    app.screen = destination;
    play.paused = play.finished = play.running = play.countdownActive = false;
}

}  // namespace

std::span<const stapix::Player> shownPlayers(const PlayScreen& play) {
    if (play.mode == PlayScreen::OnlineMatch) return play.players;
    return {play.match.players, static_cast<std::size_t>(play.match.seats)};
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame update
// updateGame, readPlayerInput, actInGame
//-----------------------------------------------------------------------------

void updateGame(App& app, double dt) {
    PlayScreen& play = app.play;
    if (play.mode == PlayScreen::OnlineMatch) {
        app.readOnlineInput(dt);  // the server runs that game: only the keys go out
        return;
    }
    if (play.paused || play.finished || app.controls.open) return;
    if (!play.countdownActive && !play.running) return;
    if (play.running) {
        for (SeatStats& seat : play.stats) seat.playedMs += dt;
        readPlayerInput(app, dt);  // no input in a frame in which the countdown ran
    }
    if (!play.countdownActive && !play.running) return;  // an action ended the game
    if (play.recording.open) stapix::recordTime(play.recording.replay.steps, dt);
    stapix::advance(play.match, dt, play.matchEvents);  // the countdown, or gravity
    showMatchEvents(app);
}

namespace {

void readPlayerInput(App& app, double dt) {
    PlayScreen& play = app.play;
    const InputDevices& devices = raylibInput();
    int count = static_cast<int>(shownPlayers(play).size());
    for (int p = 0; p < count && p < LOCAL_PLAYERS; ++p) {
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const Binding& binding = app.settings.bindings[p][a];
            auto action = static_cast<stapix::Action>(a);
            int fires = repeatStep(play.repeat[p][a], bindingHeld(binding, devices), repeatsWhileHeld(action), dt,
                                   bindingPresses(binding, app.latch),
                                   repeatTiming(app.settings.handling[p], action == stapix::Action::Down));
            fires = actionCount(fires, action, play.match.engine, play.match.players[p]);
            for (; fires > 0 && play.running; --fires) actInGame(app, p, action);
            if (!play.running) return;  // this action ended the game
        }
    }
}

}  // namespace

void actInGame(App& app, int player, stapix::Action action) {
    PlayScreen& play = app.play;
    if (!play.running) return;
    if (play.recording.open) stapix::recordAction(play.recording.replay.steps, player, action);
    stapix::act(play.match, player, action, play.matchEvents);
    showMatchEvents(app);
}

//-----------------------------------------------------------------------------
// [SECTION] What the match reports
// showMatchEvents, showCountdown, showStart, showLevelWon, showGameOver, togglePause
//-----------------------------------------------------------------------------

namespace {

void showCountdown(App& app, int numeral);
void showStart(App& app);
void showLevelWon(App& app, int unlockedLevel);
void showGameOver(App& app, int loser);
void recordBests(App& app);

// Every event counts into the figures and may sound; a few change the screen.
void showMatchEvents(App& app) {
    PlayScreen& play = app.play;
    for (const stapix::Event& event : play.matchEvents) {
        countMatchEvent(play.stats, event);
        queueMatchEvent(app.effectQueue, event, play.mode == PlayScreen::Versus);
        switch (event.kind) {
            case stapix::Event::Countdown: showCountdown(app, event.value); break;
            case stapix::Event::Started: showStart(app); break;
            case stapix::Event::LevelWon: showLevelWon(app, event.value); break;
            case stapix::Event::ToppedOut: showGameOver(app, event.seat); break;
            default: break;
        }
    }
    play.matchEvents.clear();
    if (play.countdownActive) {
        play.countdown = stapix::countdownNumeral(play.match);
        play.countdownTimer = stapix::countdownTimer(play.match);
    }
}

void showCountdown(App& app, int numeral) {
    PlayScreen& play = app.play;
    if (numeral > 0) {
        play.banner = "STARTE IN " + std::to_string(numeral) + "...";
    } else {
        play.banner = "GO!";
        play.bannerColor = ui::hex(palette::GO_COLOR, 1);
    }
}

void showStart(App& app) {
    PlayScreen& play = app.play;
    play.running = true;
    play.countdownActive = false;
    play.banner = play.mode == PlayScreen::Versus ? "MATCH LÄUFT!" : "SPIEL LÄUFT!";
    for (auto& playerRepeat : play.repeat)
        for (KeyRepeat& state : playerRepeat) state = KeyRepeat{};
    if (app.musicLoaded) {
        SetMusicVolume(app.music, app.settings.volume);
        StopMusicStream(app.music);  // from the beginning
        PlayMusicStream(app.music);
    }
}

// The match decided the unlock; the settings keep it.
void showLevelWon(App& app, int unlockedLevel) {
    PlayScreen& play = app.play;
    play.running = false;
    play.finished = true;
    if (app.musicLoaded) StopMusicStream(app.music);
    play.banner = "LEVEL " + std::to_string(play.level) + " GESCHAFFT!";
    play.bannerColor = ui::hex(LEVEL_WON_COLOR, 1);
    play.message = "Level " + std::to_string(play.level) + " geschafft!";
    recordBests(app);
    finishRecording(app, true);
    if (unlockedLevel == 0) return;
    app.settings.unlockedLevel = unlockedLevel;
    app.settings.save();
    play.message += "\nLevel " + std::to_string(unlockedLevel) + " freigeschaltet";
}

void showGameOver(App& app, int loser) {
    PlayScreen& play = app.play;
    play.running = false;
    play.finished = true;
    if (app.musicLoaded) StopMusicStream(app.music);
    play.bannerColor = ui::hex(GAME_OVER_COLOR, 1);
    if (play.mode == PlayScreen::Versus) {
        int winner = loser == 0 ? 2 : 1;
        const std::string& name = play.playerNames[winner - 1];
        play.banner = winnerBanner(name);
        play.message = winnerMessage(name);
        finishRecording(app, true);
        versusMatchFinished(app, winner);
        return;
    }
    play.banner = "GAME OVER";
    play.message = "Game Over\nPunkte: " + std::to_string(play.match.score);
    recordBests(app);
    finishRecording(app, true);
}

// A finished solo or endless game against the personal bests; a new one is saved at once.
void recordBests(App& app) {
    PlayScreen& play = app.play;
    play.newBest = NewBest{};
    if (play.mode == PlayScreen::Solo) {
        int timeMs = static_cast<int>(std::lround(play.stats[0].playedMs));
        play.newBest = recordSolo(app.records, play.level, play.match.score, play.match.levelWon, timeMs);
    } else if (play.mode == PlayScreen::Endless) {
        play.newBest = recordEndless(app.records, play.match.score);
    }
    if (play.newBest.any()) app.records.save();  // a failure keeps the old file; the game goes on
}

}  // namespace

void togglePause(App& app) {
    PlayScreen& play = app.play;
    if (play.finished) return;
    play.paused = !play.paused;
    if (!app.musicLoaded || !play.running) return;
    if (play.paused) {
        PauseMusicStream(app.music);
    } else {
        ResumeMusicStream(app.music);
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

void drawGame(App& app) {
    PlayScreen& play = app.play;
    drawGameHeader(app);
    if (!drawBoards(app)) return;  // not started yet
    if (play.countdownActive && !play.paused) drawCountdown(app);
    if (play.mode == PlayScreen::OnlineMatch) {
        if (!play.countdownActive) app.drawOnlineOverlay();
    } else if (play.paused || play.finished) {
        drawGameOverlay(app);
    }
}

namespace {

void drawGameHeader(App& app) {
    PlayScreen& play = app.play;
    app.drawBackground(app.backgroundBlur, HEADER);
    ui::rect(HEADER, 0, ui::hex(0x141826, 0.85f));
    DrawLineEx(Vector2{140, 58}, Vector2{1140, 58}, 2, ui::hex(palette::QUIET_FILL, 1));

    // The banner's size gives its place: it starts higher when it is larger.
    float bannerSize = 22;
    while (bannerSize > BANNER_MIN_SIZE && ui::measure(play.banner, bannerSize).x > BANNER_MAX_WIDTH) bannerSize -= 1;
    ui::textFit(play.banner, 160, (HEADER.height - bannerSize) / 2 - 2, BANNER_MAX_WIDTH, bannerSize, bannerSize,
                play.bannerColor);

    char status[96] = "";
    if (play.mode == PlayScreen::Solo) {
        std::snprintf(status, sizeof status, "Punkte: %d / %d | Level: %d", play.match.score, stapix::LEVEL_GOAL,
                      play.level);
    } else if (play.mode == PlayScreen::Endless) {
        std::snprintf(status, sizeof status, "Punkte: %d | Level: Endlos", play.match.score);
    } else if (play.mode == PlayScreen::OnlineMatch) {
        if (app.session.latency < 0)
            std::snprintf(status, sizeof status, "Online");
        else
            std::snprintf(status, sizeof status, "Online · Ping %d ms", app.session.latency);
        if (app.session.audience > 0) {  // the players see who watches them
            std::size_t used = std::strlen(status);
            std::snprintf(status + used, sizeof status - used, " · Zuschauer: %d", app.session.audience);
        }
    }
    if (status[0] != '\0') {
        gStatusText.assign(status);
        float height = ui::measure(gStatusText, 18).y;
        ui::text(gStatusText, STATUS_X, (HEADER.height - height) / 2, 18, ui::hex(palette::NOTICE, 1));
    }

    drawGamepadIndicator();
    if (ui::button(CONTROLS_BUTTON, "Steuerung", ui::hex(QUIET_FILL, 1), WHITE, 17, true, ui::hex(QUIET_BORDER, 1))) {
        openControls(app);
    }
}

// The numeral shrinks and fades within each second.
void drawCountdown(App& app) {
    PlayScreen& play = app.play;
    float t = static_cast<float>(std::fmin(std::fmax(play.countdownTimer / stapix::COUNTDOWN_STEP_MS, 0.0), 1.0));
    bool go = play.countdown < 1;
    std::string numeral = go ? "GO!" : std::to_string(play.countdown);
    Color color = ui::hex(go ? palette::GO_COLOR : palette::COUNTDOWN_COLOR, 0.4f + 0.6f * t);
    ui::textCentered(numeral, boardsArea(static_cast<int>(shownPlayers(play).size())), 90 + 50 * t, color);
}

void drawGameOverlay(App& app) {
    PlayScreen& play = app.play;
    ui::rect(boardsArea(static_cast<int>(shownPlayers(play).size())), 0, ui::hex(palette::SHADE, 0.55f));
    Color border = play.finished ? play.bannerColor : ui::hex(PAUSE_COLOR, 1);
    ui::panel(OVERLAY_PANEL, 12, ui::hex(palette::CARD_FILL, 0.97f), border, 2);
    if (!play.finished) {
        ui::textCentered("Pause", OVERLAY_TEXT, 30, ui::hex(PAUSE_COLOR, 1));
        if (overlayButton(FIRST_ROW, "Weiter", GO_ON)) togglePause(app);
        if (overlayButton(SECOND_ROW, "Steuerung", QUIET)) openControls(app);
        bool versus = play.mode == PlayScreen::Versus;
        if (overlayButton(THIRD_ROW, versus ? "Match abbrechen" : "Hauptmenü", ABORT)) {
            if (versus) versusMatchAborted(app);
            leaveGame(app, versus ? App::TournamentBracket : App::MainMenu);
        }
        return;
    }
    ui::textCenteredFit(play.message, MESSAGE_PLACE, MESSAGE_SIZE, MESSAGE_MIN_SIZE, play.bannerColor);
    drawEndStats(app, OVERLAY_PANEL);
    if (play.mode == PlayScreen::Versus) {
        bool enter = !app.controls.open && keyPresses(app.latch, KEY_ENTER) > 0 && !altHeld(app.latch, raylibInput());
        if (overlayButton(SINGLE_ROW, "Zum Turnierbaum", TO_BRACKET) || enter) leaveGame(app, App::TournamentBracket);
        return;
    }
    bool nextLevel = play.mode == PlayScreen::Solo && play.match.levelWon && play.level < stapix::LEVEL_COUNT;
    float row = FIRST_ROW;
    if (nextLevel) {
        if (overlayButton(row, "Nächstes Level", GO_ON)) {
            ++play.level;
            startGame(app);
            return;
        }
        row = SECOND_ROW;
    }
    if (overlayButton(row, "Nochmal", nextLevel ? QUIET_PLAIN : GO_ON)) {
        startGame(app);
        return;
    }
    row += SECOND_ROW - FIRST_ROW;
    if (overlayButton(row, play.mode == PlayScreen::Solo ? "Level-Auswahl" : "Hauptmenü", QUIET)) {
        leaveGame(app, play.mode == PlayScreen::Solo ? App::SoloSelect : App::MainMenu);
    }
}

}  // namespace
