// The room view of the Online screen: the room code to pass on, both seats
// with their ready marks, the ready button and the way out of the room. It is
// also shown after a match when the player chose to wait for a new opponent.

#include <string>

#include "app/app.h"
#include "app/online_look.h"
#include "app/online_messages.h"
#include "app/online_text.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

constexpr float SEAT_X = 190, SEAT_WIDTH = 480, SEAT_HEIGHT = 52;
constexpr float OWN_SEAT_Y = 290, OTHER_SEAT_Y = 352;
constexpr float STATUS_RIGHT = 654;
constexpr float STATUS_GAP = 12;

void drawSeat(const online::Seat& seat, float y, bool own) {
    Color border = seat.occupied && seat.ready ? color(GO) : color(PANEL_BORDER);
    ui::panel(Rectangle{SEAT_X, y, SEAT_WIDTH, SEAT_HEIGHT}, 6, color(ROW_FILL), border, 2);
    std::string name;
    std::string suffix;
    std::string status;
    Color nameColor = color(FREE_SEAT);
    Color statusColor = color(HINT);
    if (seat.occupied) {
        name = seat.name;
        if (seat.guest) suffix = " (Gast)";
        nameColor = color(own ? OWN : OTHER);
        status = seat.ready ? "bereit" : "noch nicht bereit";
        if (seat.ready) statusColor = color(GO);
    } else {
        name = "Platz frei";
        status = "wartet auf Mitspieler";
    }
    if (own) suffix += " (du)";
    float statusWidth = ui::measure(status, 17).x;
    // The name ends before the status, whatever its letters.
    float nameWidth = STATUS_RIGHT - statusWidth - STATUS_GAP - (SEAT_X + 16);
    ui::FittedText line = ui::fitLine("", name, suffix, nameWidth, 22, 14, ui::textWidth);
    ui::text(line.text, SEAT_X + 16, y + 15 + (22 - line.size) / 2, line.size, nameColor);
    ui::text(status, STATUS_RIGHT - statusWidth, y + 17, 17, statusColor);
}

}  // namespace

void App::drawOnlineRoom(Rectangle panel) {
    // The own seat is the session's slot, the other seat the remaining one.
    int own = session.slot == 2 ? 1 : 0;
    const online::Seat& ownSeat = session.seats[own];
    const online::Seat& otherSeat = session.seats[1 - own];

    ui::textCentered("Raum-Code", Rectangle{150, 154, 560, 22}, 17, color(SECONDARY));
    ui::textCentered(spacedRoomCode(session.roomCode), Rectangle{150, 176, 560, 70}, 60, color(WAITING));
    const char* hint = otherSeat.occupied ? "Seid ihr beide bereit, beginnt die Partie."
                       : session.guest    ? "Gib diesen Code deinem Gegner: Er wählt „Raum beitreten“."
                                          : "Gib diesen Code weiter oder lade einen Freund ein.";
    ui::textCentered(hint, Rectangle{150, 250, 560, 22}, 17, color(SECONDARY));

    drawSeat(ownSeat, OWN_SEAT_Y, true);
    drawSeat(otherSeat, OTHER_SEAT_Y, false);

    Rectangle readyPlace = {SEAT_X, 420, SEAT_WIDTH, 52};
    if (ownSeat.ready) {
        if (neutralButton(readyPlace, "Doch noch nicht bereit", 24)) session.setReady(false);
    } else if (button(readyPlace, "Bereit", GO, 24)) {
        session.setReady(true);
    }
    if (!session.notice.empty())
        ui::textCentered(wrapText(reportText(session.notice), 17, 500), Rectangle{150, 482, 560, 24}, 17, color(NOTICE));
    if (button(Rectangle{190, 578, 200, 42}, "Raum verlassen", LEAVE, 18)) session.leave();
    drawOnlineFooter(panel, false);
}
