// The friends panel on the right of the Online screen: adding a friend by
// account name, the pulsing rows of invitations into other rooms, and the
// friend list with requests, presence, records, invitations, removal with a
// confirmation and paging with the mouse wheel. Guests get one line instead.
//
// A click that calls the session may change the lists being drawn, so it
// ends the drawing of the panel for this frame.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/online_look.h"
#include "app/online_text.h"
#include "proto/protocol.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

constexpr int FRIEND_FIELD_ID = fieldId(TextFieldId::FriendName);
constexpr float LIST_TOP = 214, ROW_STEP = 54, ROW_HEIGHT = 48;
constexpr float ROW_X = 750, ROW_WIDTH = 360;
constexpr float LIST_BOTTOM = 620;
constexpr int MAX_INVITATION_ROWS = 7;
constexpr float PAGING_RIGHT = 1110, PAGING_Y = 114;

const char* const GUEST_TEXT =
    "Freunde, Einladungen und eine Bilanz gibt es nur mit Konto. Melde dich ab und lege unter „Konto anlegen“ "
    "eines an.";
const char* const EMPTY_TEXT = "Noch keine Freunde. Füge jemanden mit seinem Kontonamen hinzu.";

const char* const PRESENCE_TEXT[] = {"offline", "online", "spielt gerade"};
const unsigned PRESENCE_DOT[] = {OFFLINE_DOT, GO, OWN};

Color mix(Color a, Color b, float t) {
    auto channel = [t](unsigned char from, unsigned char to) {
        return static_cast<unsigned char>(std::lround(from + (to - from) * t));
    };
    return Color{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

Rectangle rowButton(float x, float y, float width) { return Rectangle{x, y + 9, width, 30}; }

// The name at the top of a row at y, from x to before `end`.
void rowName(const std::string& name, float x, float y, float end, Color textColor) {
    ui::textFit(name, x, y + 5, end - 8 - x, 19, 13, textColor);
}

}  // namespace

void App::drawFriends(Rectangle panel) {
    blurPanel(panel, ui::hex(PANEL_FILL, PANEL_ALPHA), color(PANEL_BORDER));
    ui::textCentered("Freunde", Rectangle{panel.x, 102, panel.width, 40}, 28, color(TITLE));
    if (session.guest) {
        ui::textCentered(wrapText(GUEST_TEXT, 17, 360), Rectangle{730, 218, 400, 120}, 17, color(SECONDARY));
        return;
    }

    bool fieldFocused = focusedField == FRIEND_FIELD_ID;
    if (ui::textField(Rectangle{750, 158, 230, 40}, onlineScreen.friendInput, FRIEND_FIELD_ID, focusedField, 16, false,
                      "Kontoname"))
        dismissOnlineMessages();  // a refusal of the name typed before
    bool add = button(Rectangle{990, 158, 120, 40}, "Hinzufügen", GO, 17) || (fieldFocused && enterPressed(latch));
    if (add && !onlineScreen.friendInput.empty()) {
        session.addFriend(onlineScreen.friendInput);
        // A refused name stays to be mended.
        if (!proto::cleanAccountName(onlineScreen.friendInput).empty()) onlineScreen.friendInput.clear();
        focusedField = -1;
    }

    float top = LIST_TOP;
    if (drawInvitations(top)) return;

    int count = static_cast<int>(session.friends.size());
    if (count == 0) {
        ui::textCentered(wrapText(EMPTY_TEXT, 16, 360), Rectangle{730, top + 10, 400, 60}, 16, color(HINT));
        return;
    }
    int visible = std::max(1, static_cast<int>((LIST_BOTTOM - top) / ROW_STEP));
    if (ui::hovered(Rectangle{730, top, 400, LIST_BOTTOM - top}))
        onlineScreen.friendScroll -= static_cast<int>(GetMouseWheelMove());  // wheel up: towards the top
    onlineScreen.friendScroll = std::clamp(onlineScreen.friendScroll, 0, std::max(0, count - visible));

    bool canInvite = session.state == online::Session::Lobby ||
                     (session.state == online::Session::Room && !session.seats[session.slot == 2 ? 0 : 1].occupied);
    int last = std::min(onlineScreen.friendScroll + visible, count);
    for (int i = onlineScreen.friendScroll; i < last; ++i) {
        // A copy: a click may change the list under the row.
        online::Friend entry = session.friends[static_cast<std::size_t>(i)];
        if (drawFriendRow(entry, top + ROW_STEP * static_cast<float>(i - onlineScreen.friendScroll), canInvite)) return;
    }
    if (count > visible) {
        std::string paging = pagingLine(onlineScreen.friendScroll, visible, count);
        ui::text(paging, PAGING_RIGHT - ui::measure(paging, 13).x, PAGING_Y, 13, color(HINT));
    }
}

// Draws at most seven invitation rows from `top` and moves `top` below them.
// True when a click acted on one.
bool App::drawInvitations(float& top) {
    int rows = std::min(static_cast<int>(session.invitations.size()), MAX_INVITATION_ROWS);
    float pulse = 0.5f + 0.5f * std::sin(4 * static_cast<float>(GetTime()));
    Color border = mix(color(SUBMIT), color(INVITE_PULSE), pulse);
    bool inLobby = session.state == online::Session::Lobby;
    for (int i = 0; i < rows; ++i) {
        const online::Invitation& invitation = session.invitations[static_cast<std::size_t>(i)];
        float y = top + ROW_STEP * static_cast<float>(i);
        ui::panel(Rectangle{ROW_X, y, ROW_WIDTH, ROW_HEIGHT}, 6, color(INVITE_FILL), border, 2);
        rowName(invitation.from, 762, y, 924, color(SUBMIT));
        ui::text(inLobby ? "lädt dich in einen Raum ein" : "lädt dich ein – erst den Raum verlassen", 762, y + 27, 13,
                 color(INVITE_SUBTITLE));
        std::string from = invitation.from;  // the session's call removes the invitation
        if (smallButton(rowButton(924, y, 96), "Annehmen", GO, inLobby)) {
            session.acceptInvitation(from);
            return true;
        }
        if (smallButton(rowButton(1026, y, 76), "Ablehnen", NEUTRAL)) {
            session.rejectInvitation(from);
            return true;
        }
    }
    top += ROW_STEP * static_cast<float>(rows);
    return false;
}

// One row of the friend list at y; true when a click called the session.
bool App::drawFriendRow(const online::Friend& entry, float y, bool canInvite) {
    bool received = entry.relation == online::Friend::RequestReceived;
    bool sent = entry.relation == online::Friend::RequestSent;
    bool mutual = !received && !sent;
    Rectangle row = {ROW_X, y, ROW_WIDTH, ROW_HEIGHT};
    if (received)
        ui::panel(row, 6, color(ROW_FILL), color(OTHER), 2);
    else
        ui::panel(row, 6, color(ROW_FILL), color(PANEL_BORDER), 1);

    int presence = std::clamp(entry.presence, 0, 2);
    float nameX = 762;
    if (mutual) {
        DrawCircleV(Vector2{766, y + 16}, 5, color(PRESENCE_DOT[presence]));
        nameX = 778;
    }
    // The name ends before the row's first button (or "Entfernen?").
    float nameEnd = entry.name == onlineScreen.removeCandidate ? 902 : received ? 924 : sent ? 992 : 970;
    rowName(entry.name, nameX, y, nameEnd, color(sent ? FRIEND_STATUS : TITLE));
    std::string status = received ? "möchte dein Freund sein"
                         : sent   ? "Anfrage gesendet"
                                  : std::string(PRESENCE_TEXT[presence]) + " · " + std::to_string(entry.wins) + ":" +
                                      std::to_string(entry.losses);
    ui::text(status, nameX, y + 27, 13, color(FRIEND_STATUS));

    if (entry.name == onlineScreen.removeCandidate) {
        ui::text("Entfernen?", 902, y + 15, 15, color(ERROR_TEXT));
        if (smallButton(rowButton(986, y, 54), "Ja", LEAVE)) {
            session.removeFriend(entry.name);
            onlineScreen.removeCandidate.clear();
            return true;
        }
        if (smallButton(rowButton(1046, y, 56), "Nein", NEUTRAL)) onlineScreen.removeCandidate.clear();
        return false;
    }
    if (received) {
        if (smallButton(rowButton(924, y, 96), "Annehmen", GO)) {
            session.addFriend(entry.name);
            return true;
        }
        if (smallButton(rowButton(1026, y, 76), "Ablehnen", NEUTRAL)) {
            session.removeFriend(entry.name);
            return true;
        }
        return false;
    }
    if (sent) {
        if (smallButton(rowButton(992, y, 110), "Zurückziehen", NEUTRAL)) {
            session.removeFriend(entry.name);
            return true;
        }
        return false;
    }
    // A friend in a match can be watched where the server offers it, instead of invited.
    if (entry.presence == online::Friend::Playing && session.watchOffered) {
        if (smallButton(rowButton(970, y, 92), "Zuschauen", WATCH, session.state == online::Session::Lobby)) {
            onlineScreen.error.clear();
            session.watchFriend(entry.name);
            return true;
        }
    } else if (bool invitable = canInvite && entry.presence == online::Friend::Online;
               smallButton(rowButton(970, y, 92), "Einladen", SUBMIT, invitable)) {
        session.invite(entry.name);
        return true;
    }
    if (smallButton(rowButton(1068, y, 34), "×", NEUTRAL, true, 24)) onlineScreen.removeCandidate = entry.name;
    return false;
}
