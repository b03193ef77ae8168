// The online match on the game screen. The server runs the rules; every
// frame the glue copies the session's two mirrored players, the seat names,
// the countdown and the winner into the play screen's fields, the local
// player's actions go to the server instead of the match core, and the overlays
// of the end of a match (rematch, waiting, opponent gone) and of giving up
// ("Partie aufgeben?") replace the local pause and end overlay.
//
// Index of this file:
//   [SECTION] Glue: updateOnlineMatch, enterOnlineMatch, followOnlineMatch
//   [SECTION] Input: readOnlineInput
//   [SECTION] Overlays: drawOnlineOverlay, drawLeaveQuestion

#include <cstdio>
#include <limits>
#include <string>

#include "app/app.h"
#include "app/online_look.h"
#include "app/online_text.h"
#include "app/input.h"
#include "ui/palette.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

constexpr unsigned WON_COLOR = palette::GO;
constexpr unsigned LOST_COLOR = palette::DANGER;
constexpr unsigned OVERLAY_FILL = palette::CARD_FILL;

// A binding held while input was off keeps this timer: it never reaches the
// repeat delay, so it acts only after it was released and pressed again.
constexpr double HELD_FROM_BEFORE = -std::numeric_limits<double>::infinity();

bool inMatchState(online::Session::State state) {
    return state == online::Session::Countdown || state == online::Session::Playing ||
           state == online::Session::Finished;
}

// The session keeps seat 1 at index 0 and seat 2 at index 1; no seat reads as index 0.
int seatIndex(int slot) { return slot == 2 ? 1 : 0; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Glue
//-----------------------------------------------------------------------------

void App::updateOnlineMatch() {
    online::Session::State state = session.state;
    bool showing = screen == Game && play.mode == PlayScreen::OnlineMatch;
    // A watched match stays on the Online screen's watch view (app/watch_view.cpp).
    bool seated = !session.watching;
    if (!showing && seated && (state == online::Session::Countdown || state == online::Session::Playing)) {
        enterOnlineMatch();
        showing = true;
    }
    if (!showing) return;
    if (inMatchState(state)) {
        followOnlineMatch();
        return;
    }
    // Left the room, lost the connection or signed out: back to the Online screen,
    // which shows the session's message. A match left before its end is kept too.
    keepOnlineReplay(play.playerNames, play.stats[0].playedMs);
    if (musicLoaded) StopMusicStream(music);
    onlineScreen.confirmLeaveMatch = play.finished = play.running = play.countdownActive = false;
    screen = Online;
}

void App::enterOnlineMatch() {
    if (musicLoaded) StopMusicStream(music);
    play.playerNames[1] = "Gegner";
    play.mode = PlayScreen::OnlineMatch;
    screen = Game;
    onlineScreen.confirmLeaveMatch = play.paused = play.finished = play.running = false;
    focusedField = -1;
}

void App::followOnlineMatch() {
    int own = session.slot;
    int other = own == 0 ? 0 : 3 - own;
    play.players.resize(2);
    play.players[0] = session.players[seatIndex(own)];  // the local player is always shown left
    play.players[0].id = 1;
    play.players[1] = session.players[seatIndex(other)];
    play.players[1].id = 2;
    play.playerNames[0] = session.seats[seatIndex(own)].name;
    const online::Seat& otherSeat = session.seats[seatIndex(other)];
    if (otherSeat.occupied) play.playerNames[1] = otherSeat.name;  // a seat left empty keeps the last name

    bool wasRunning = play.running, wasFinished = play.finished, wasCountdown = play.countdownActive;
    play.countdownActive = session.state == online::Session::Countdown;
    play.running = session.state == online::Session::Playing;
    play.finished = session.state == online::Session::Finished;

    if (play.countdownActive && !wasCountdown) {  // a new match: new figures
        for (SeatStats& seat : play.stats) seat = SeatStats{};
        play.boardsCounted = false;
        play.countdownHeard = -1;
    }
    countOnlineBoards();
    if (play.countdownActive) {
        CountdownView view = countdownView(session.countdown);
        play.countdown = view.numeral;
        play.countdownTimer = view.timer;
        char text[32] = "GO!";
        if (play.countdown > 0) std::snprintf(text, sizeof text, "STARTE IN %d...", play.countdown);
        play.banner.assign(text);  // fits the string's own buffer: no allocation per frame
        play.bannerColor = color(play.countdown > 0 ? palette::COUNTDOWN_COLOR : palette::GO_COLOR);
        if (play.countdown != play.countdownHeard && play.countdown >= 0) {
            effectQueue.add(play.countdown > 0 ? SoundEffect::Tick : SoundEffect::Go);
            play.countdownHeard = play.countdown;
        }
    }
    if (play.running && !wasRunning) {
        play.banner = "MATCH LÄUFT!";
        play.bannerColor = color(palette::GO_COLOR);
        if (musicLoaded) {
            SetMusicVolume(music, settings.volume);
            StopMusicStream(music);  // from the beginning
            PlayMusicStream(music);
        }
    }
    if (play.finished && !wasFinished) {
        keepOnlineReplay(play.playerNames, play.stats[0].playedMs);
        if (musicLoaded) StopMusicStream(music);
        onlineScreen.confirmLeaveMatch = false;
        bool won = session.winner != 0 && session.winner == session.slot;
        effectQueue.add(won ? SoundEffect::LevelWon : SoundEffect::GameOver);
        if (won) {
            play.banner = "GEWONNEN!";
            play.bannerColor = color(WON_COLOR);
            play.message = "Du gewinnst!";
        } else {
            play.banner = winnerBanner(play.playerNames[1]);
            play.bannerColor = color(LOST_COLOR);
            play.message = winnerMessage(play.playerNames[1]);
        }
    }
}

// What the boards show since the last frame counts into the figures of the
// seat, and the own seat's clears, locks and garbage sound.
void App::countOnlineBoards() {
    for (int i = 0; i < stapix::MAX_SEATS && i < static_cast<int>(play.players.size()); ++i) {
        if (play.boardsCounted && play.running) {
            BoardChange change = boardChange(play.countedBoards[i], play.players[i]);
            countBoardChange(play.stats, i, change);
            if (i == 0) queueBoardChange(effectQueue, change);
        }
        play.countedBoards[i] = play.players[i];
    }
    play.boardsCounted = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Input
//-----------------------------------------------------------------------------

// The first player's bindings with the local auto-repeat, sent to the server.
void App::readOnlineInput(double dt) {
    if (play.running) {
        for (SeatStats& seat : play.stats) seat.playedMs += dt;
    }
    bool enabled = play.running && !controls.open && !onlineScreen.confirmLeaveMatch;
    const InputDevices& devices = raylibInput();
    for (int a = 0; a < PLAYER_ACTIONS; ++a) {
        KeyRepeat& state = play.repeat[0][a];
        const Binding& binding = settings.bindings[0][a];
        bool down = bindingHeld(binding, devices);
        if (!enabled) {
            state.held = down;
            if (down) state.timer = HELD_FROM_BEFORE;
            continue;
        }
        auto action = static_cast<stapix::Action>(a);
        int fires = repeatStep(state, down, repeatsWhileHeld(action), dt, bindingPresses(binding, latch),
                               repeatTiming(settings.handling[0], action == stapix::Action::Down));
        // To the wall or the floor of the board as last shown; the server skips a move too many.
        if (!play.players.empty()) fires = actionCount(fires, action, play.match.engine, play.players[0]);
        else if (fires < 0) fires = 0;
        for (; fires > 0; --fires) session.sendInput(action);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Overlays
//-----------------------------------------------------------------------------

namespace {

constexpr Rectangle END_PANEL = {410, 229, 460, 320};
constexpr Rectangle END_TEXT = {410, 251, 460, 80};
constexpr Rectangle END_MESSAGE = {END_TEXT.x + (END_TEXT.width - MESSAGE_MAX_WIDTH) / 2, END_TEXT.y, MESSAGE_MAX_WIDTH,
                                   END_TEXT.height};
constexpr float END_LINE_WIDTH = 420;  // the lines under the message keep clear of the panel's border
constexpr Rectangle END_LINE = {410, 345, 460, 22};
constexpr Rectangle FIRST_BUTTON = {475, 379, 330, 44};
constexpr Rectangle LEAVE_BUTTON = {475, 435, 330, 44};
constexpr float BUTTON_FONT = 20;

constexpr Rectangle QUESTION_PANEL = {380, 260, 520, 200};
constexpr Rectangle QUESTION_TEXT = {380, 280, 520, 80};

}  // namespace

// A line under the end panel's message that names the opponent.
void App::endLine(const char* before, const char* after, Color textColor) {
    ui::FittedText line = ui::fitLine(before, play.playerNames[1], after, END_LINE_WIDTH, 18, 13, ui::textWidth);
    ui::textCentered(line.text, END_LINE, line.size, textColor);
}

void App::drawOnlineOverlay() {
    if (!play.finished) {
        if (onlineScreen.confirmLeaveMatch) drawLeaveQuestion();
        return;
    }
    ui::rect(boardsArea(2), 0, ui::hex(palette::SHADE, 0.55f));
    ui::panel(END_PANEL, 12, ui::hex(OVERLAY_FILL, 0.97f), play.bannerColor, 2);
    ui::textCenteredFit(play.message, END_MESSAGE, MESSAGE_SIZE, MESSAGE_MIN_SIZE, play.bannerColor);
    drawEndStats(*this, END_PANEL);

    const online::Seat& ownSeat = session.seats[seatIndex(session.slot)];
    const online::Seat& otherSeat = session.seats[1 - seatIndex(session.slot)];
    if (!otherSeat.occupied) {
        endLine("", " hat den Raum verlassen.", color(SECONDARY));
        if (button(FIRST_BUTTON, "Im Raum auf Mitspieler warten", GO, BUTTON_FONT)) {
            play.finished = false;
            screen = Online;
        }
    } else if (ownSeat.ready) {
        endLine("Warte auf ", " ...", color(SECONDARY));
        if (neutralButton(FIRST_BUTTON, "Revanche zurücknehmen", BUTTON_FONT)) session.setReady(false);
    } else {
        if (otherSeat.ready) endLine("", " möchte eine Revanche.", color(NOTICE));
        if (button(FIRST_BUTTON, "Revanche", GO, BUTTON_FONT)) session.setReady(true);
    }
    if (button(LEAVE_BUTTON, "Raum verlassen", LEAVE, BUTTON_FONT)) session.leave();
}

void App::drawLeaveQuestion() {
    ui::rect(boardsArea(2), 0, ui::hex(palette::SHADE, 0.55f));
    ui::panel(QUESTION_PANEL, 10, color(OVERLAY_FILL), color(LEAVE), 2);
    ui::FittedText consequence = ui::fitLine("", play.playerNames[1], " gewinnt dann.", QUESTION_TEXT.width - 40, 26,
                                             18, ui::textWidth);
    ui::textCentered("Partie aufgeben?\n" + consequence.text, QUESTION_TEXT, consequence.size, color(TITLE));
    if (button(Rectangle{420, 385, 200, 44}, "Aufgeben", LEAVE, BUTTON_FONT)) {
        onlineScreen.confirmLeaveMatch = false;
        session.leave();
    }
    if (button(Rectangle{660, 385, 200, 44}, "Weiterspielen", GO, BUTTON_FONT)) onlineScreen.confirmLeaveMatch = false;
}
