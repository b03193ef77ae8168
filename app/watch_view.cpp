// The watch view (see watch_view.h). Drawn in place of the room on the
// Online screen, on the whole canvas: the header band with the room, the
// match's state and the audience, both seats as on the play screen (seat 1
// left), and "Zurück".
//
// Index of this file:
//   [SECTION] Texts: watchStatusLine
//   [SECTION] Drawing: drawWatchView
//   [SECTION] Replay: keepWatchedReplay

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/online_look.h"
#include "app/online_messages.h"
#include "app/online_text.h"
#include "online/match_tape.h"
#include "ui/palette.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

constexpr Rectangle WATCH_HEADER = {140, 0, 1000, 58};  // the play screen's header band
constexpr unsigned WATCH_HEADER_FILL = 0x141826;
constexpr Rectangle WATCH_BACK_BUTTON = {560, 664, 160, 44};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Texts
//-----------------------------------------------------------------------------

std::string watchStatusLine(int state, double countdownMs, int winner, const std::string (&names)[2]) {
    switch (state) {
        case online::Session::Countdown: {
            int numeral = countdownView(countdownMs).numeral;
            return numeral > 0 ? "STARTE IN " + std::to_string(numeral) + "..." : "GO!";
        }
        case online::Session::Playing: return "MATCH LÄUFT!";
        case online::Session::Finished:
            if (winner == 1 || winner == 2) return names[winner - 1] + " gewinnt!";
            return "Die Partie ist aus.";
        default: return "Warte auf die nächste Partie ...";
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

void App::drawWatchView() {
    for (int i = 0; i < 2; ++i)
        if (session.seats[i].occupied) watchView.names[i] = session.seats[i].name;
    if (session.state == online::Session::Finished) keepWatchedReplay();

    drawBackground(backgroundBlur, WATCH_HEADER);
    ui::rect(WATCH_HEADER, 0, ui::hex(WATCH_HEADER_FILL, 0.85f));
    ui::text("Zuschauen · Raum " + session.roomCode, WATCH_HEADER.x + 20, 17, 22, color(TITLE));
    unsigned statusColor = session.state == online::Session::Countdown ? palette::COUNTDOWN_COLOR
                         : session.state == online::Session::Playing  ? palette::ACCENT
                         : session.state == online::Session::Finished ? palette::GO
                                                                       : SECONDARY;
    ui::textCentered(watchStatusLine(session.state, session.countdown, session.winner, watchView.names),
                     Rectangle{WATCH_HEADER.x + 300, 0, 400, WATCH_HEADER.height}, 22, color(statusColor));
    std::string audience = "Zuschauer: " + std::to_string(session.audience);
    ui::text(audience, WATCH_HEADER.x + WATCH_HEADER.width - 20 - ui::measure(audience, 18).x, 20, 18, color(NOTICE));

    for (int i = 0; i < 2; ++i) {
        stapix::Player shown = session.players[i];
        shown.id = i + 1;  // the name in the seat's colour
        const std::string& name = session.seats[i].occupied ? session.seats[i].name : watchView.names[i];
        drawSeatColumn(*this, shown, name.empty() ? std::string("Platz frei") : name, i, 2);
    }

    if (neutralButton(WATCH_BACK_BUTTON, "Zurück", 18)) {
        keepWatchedReplay();  // a match left before its end is kept too
        session.leave();
    }
    if (!session.notice.empty())
        ui::text(reportText(session.notice), WATCH_HEADER.x + 20, WATCH_BACK_BUTTON.y + 12, 17, color(NOTICE));
}

//-----------------------------------------------------------------------------
// [SECTION] Replay
//-----------------------------------------------------------------------------

void App::keepWatchedReplay() {
    if (!session.tape.unsaved) return;
    // The time played: from GO to the tape's last line, as the tape tells it.
    online::TapeView view;
    double length = online::tapeLength(session.tape.lines);
    online::playTapeUntil(view, session.tape.lines, length);
    double playedMs = view.started ? std::max(0.0, length - view.startMs - view.countdownMs) : 0.0;
    keepOnlineReplay(watchView.names, playedMs);
}
