// The Online screen: what it shows follows the session's state alone. While
// offline the sign-in form (online_form.cpp), while connecting a waiting
// view; once signed in the lobby, the queue view or the room
// (online_room.cpp), always with the friends panel (online_friends.cpp) on
// the right and the footer with the server and the ping.
//
// Index of this file:
//   [SECTION] The session in the frame loop: updateOnlineSession
//   [SECTION] Opening, signing in, leaving: openOnline, serverLabel, signIn, leaveOnline
//   [SECTION] Drawing: drawOnline, drawConnecting, drawQueued, drawLobby, drawOnlineFooter

#include <algorithm>
#include <cctype>
#include <string>

#include "app/app.h"
#include "app/game_server.h"
#include "app/online_look.h"
#include "app/online_messages.h"
#include "app/online_text.h"
#include "proto/protocol.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

constexpr Rectangle FORM_PANEL = {340, 80, 600, 560};
constexpr Rectangle SIGNED_IN_PANEL = {150, 80, 560, 560};
constexpr Rectangle FRIENDS_PANEL = {730, 80, 400, 560};
constexpr float TITLE_Y = 102, TITLE_HEIGHT = 40, TITLE_SIZE = 32;

constexpr int CODE_FIELD_ID = fieldId(TextFieldId::RoomCode);
constexpr float OWN_NAME_WIDTH = 350;  // from x 190 to just before "Abmelden"

const char* const MSG_BAD_SERVER = "Die Serveradresse in den Einstellungen ist nicht zu gebrauchen.";
const char* const MSG_PASSWORDS_DIFFER = "Die beiden Passwörter sind nicht gleich.";

void panelTitle(Rectangle panel) {
    ui::textCentered("Online spielen", Rectangle{panel.x, TITLE_Y, panel.width, TITLE_HEIGHT}, TITLE_SIZE,
                     color(TITLE));
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The session in the frame loop
//-----------------------------------------------------------------------------

void App::updateOnlineSession(double dt) {
    bool wasConnecting = session.state == online::Session::Connecting;
    session.update(dt);
    if (wasConnecting && session.state >= online::Session::Lobby) onlineScreen.error.clear();  // got in: old news
    // A stored sign-in the server no longer knows is forgotten: the password is asked for.
    if (session.tokenRejected && !settings.onlineToken.empty()) {
        settings.onlineToken.clear();
        settings.save();
        onlineScreen.tab = 0;
    }
    // A confirmed account sign-in is kept, so that the next visit needs no password.
    bool signedIn = !session.guest && !session.account.empty() && !session.token.empty();
    if (signedIn && (session.account != settings.onlineAccount || session.token != settings.onlineToken)) {
        settings.onlineAccount = session.account;
        settings.onlineToken = session.token;
        settings.save();
        onlineScreen.accountName = session.account;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Opening, signing in, leaving
//-----------------------------------------------------------------------------

// The main menu's "Online spielen": the form starts from the stored names, and
// a stored account signs in again by itself.
void App::openOnline() {
    onlineScreen.guestName = settings.onlineName;
    onlineScreen.accountName = settings.onlineAccount;
    forgetPasswords();
    onlineScreen.friendInput.clear();
    onlineScreen.removeCandidate.clear();
    onlineScreen.error.clear();
    onlineScreen.friendScroll = 0;
    focusedField = -1;
    screen = Online;
    if (!settings.onlineAccount.empty()) {
        onlineScreen.tab = 0;
        if (!settings.onlineToken.empty()) signIn(online::Login::Kind::Resume);
        return;
    }
    onlineScreen.tab = settings.onlineName.empty() ? 0 : 2;
}

std::string App::serverLabel() const { return serverLabelFor(gameServerSetting(settings.server)); }

void App::signIn(online::Login::Kind kind) {
    using Kind = online::Login::Kind;
    onlineScreen.error.clear();
    focusedField = -1;
    std::string host;
    int port = 0;
    bool tls = true;
    if (!online::parseServerAddress(gameServerSetting(settings.server), host, port, tls)) {
        onlineScreen.error = MSG_BAD_SERVER;
        return;
    }
    online::Login login;
    login.kind = kind;
    switch (kind) {
        case Kind::Register:
            if (onlineScreen.password != onlineScreen.passwordRepeat) {
                onlineScreen.error = MSG_PASSWORDS_DIFFER;
                forgetPasswords();
                focusedField = fieldId(TextFieldId::Password);
                return;
            }
            login.name = onlineScreen.accountName;
            login.secret = onlineScreen.password;
            break;
        case Kind::Resume:
            login.name = settings.onlineAccount;
            login.secret = settings.onlineToken;
            break;
        case Kind::Login:
            login.name = onlineScreen.accountName;
            login.secret = onlineScreen.password;
            break;
        case Kind::Guest: {
            login.name = onlineScreen.guestName;
            std::string cleaned = proto::cleanName(onlineScreen.guestName);
            if (!cleaned.empty() && cleaned != settings.onlineName) {
                settings.onlineName = cleaned;
                settings.save();
            }
            break;
        }
    }
    session.connect(host, port, login, online::Session::None, std::string(), tls);
    online::wipeSecret(login.secret);
    // Accepted: the session holds the secret until it is sent; the form forgets it now.
    if (session.state != online::Session::Offline) {
        forgetPasswords();
    }
}

void App::forgetPasswords() {
    online::wipeSecret(onlineScreen.password);
    online::wipeSecret(onlineScreen.passwordRepeat);
}

// The form's and the lobby's messages, once the player has moved on.
void App::dismissOnlineMessages() {
    onlineScreen.error.clear();
    session.dismissMessages();
}

void App::leaveOnline() {
    if (session.watching) {  // back to the lobby, as "Zurück"
        keepWatchedReplay();
        return session.leave();
    }
    switch (session.state) {
        case online::Session::Connecting: session.disconnect(); break;
        case online::Session::Queued:
        case online::Session::Room:
        case online::Session::Finished: session.leave(); break;
        default:
            session.disconnect();
            onlineScreen.error.clear();
            forgetPasswords();
            focusedField = -1;
            screen = MainMenu;
            break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

void App::drawOnline() {
    if (ui::mousePressed() && ui::inputEnabled()) focusedField = -1;  // a field refocuses itself
    online::Session::State state = session.state;
    if (state == online::Session::Offline || state == online::Session::Connecting) {
        blurPanel(FORM_PANEL, ui::hex(PANEL_FILL, PANEL_ALPHA), color(PANEL_BORDER));
        panelTitle(FORM_PANEL);
        if (state == online::Session::Offline)
            drawOnlineForm(FORM_PANEL);
        else
            drawConnecting();
        return;
    }
    if (session.watching) {
        drawWatchView();  // the whole screen: two boards
        return;
    }
    blurPanel(SIGNED_IN_PANEL, ui::hex(PANEL_FILL, PANEL_ALPHA), color(PANEL_BORDER));
    panelTitle(SIGNED_IN_PANEL);
    switch (state) {
        case online::Session::Queued: drawQueued(); break;
        case online::Session::Room:
        case online::Session::Finished: drawOnlineRoom(SIGNED_IN_PANEL); break;
        default:
            drawLobby();
            drawOnlineFooter(SIGNED_IN_PANEL, true);
            break;
    }
    if (screen != Online) return;  // "Hauptmenü" left the screen in this frame
    drawFriends(FRIENDS_PANEL);
}

void App::drawConnecting() {
    ui::textCentered("Verbinde mit " + serverLabel() + " " + waitingDots(), Rectangle{340, 280, 600, 40}, 26,
                     color(WAITING));
    ui::textCentered("Das dauert meist nur einen Augenblick.", Rectangle{340, 330, 600, 24}, 17, color(SECONDARY));
    if (neutralButton(Rectangle{510, 530, 260, 44}, "Abbrechen", 18)) leaveOnline();
}

void App::drawQueued() {
    ui::textCentered(std::string("Suche einen Gegner ") + waitingDots(), Rectangle{150, 280, 560, 40}, 26,
                     color(WAITING));
    ui::textCentered("Sobald noch jemand sucht, geht es los.", Rectangle{150, 330, 560, 24}, 17, color(SECONDARY));
    if (neutralButton(Rectangle{300, 530, 260, 44}, "Abbrechen", 18)) leaveOnline();
}

void App::drawOnlineMessage(float y, const std::string& text, Color textColor) {
    if (text.empty()) return;
    ui::textCentered(wrapText(text, 17, 500), Rectangle{150, y, 560, 48}, 17, textColor);
}

void App::drawLobby() {
    bool inLobby = session.state == online::Session::Lobby;
    ui::FittedText own = ui::fitLine("", session.account, session.guest ? " (Gast)" : "", OWN_NAME_WIDTH, 24, 16,
                                     ui::textWidth);
    ui::text(own.text, 190, 156 + (24 - own.size) / 2, own.size, color(OWN));
    if (neutralButton(Rectangle{550, 152, 120, 34}, "Abmelden", 16)) signOutFromLobby();
    ui::text(session.guest ? std::string("Als Gast wird keine Bilanz geführt.") : recordLine(session.wins, session.losses),
             190, 188, 17, color(SECONDARY));

    if (button(Rectangle{190, 234, 480, 52}, "Raum eröffnen", SUBMIT, 24) && inLobby) {
        onlineScreen.error.clear();
        focusedField = -1;
        session.createRoom();
    }
    bool codeFocused = focusedField == CODE_FIELD_ID;
    // Only what a code can hold goes in: "ab cd" gives "ABCD", and the player sees a letter missing.
    if (ui::textField(Rectangle{190, 302, 170, 52}, onlineScreen.roomCodeInput, CODE_FIELD_ID, focusedField, 5, false, "Code",
                      roomCodeCharacter))
        dismissOnlineMessages();
    // Where the server offers watching, "Zuschauen" takes the code field's other neighbour.
    bool watchable = session.watchOffered;
    Rectangle joinButton = watchable ? Rectangle{376, 302, 160, 52} : Rectangle{376, 302, 294, 52};
    bool join = button(joinButton, "Raum beitreten", JOIN, watchable ? 19 : 24) || (codeFocused && enterPressed(latch));
    if (join && inLobby) {
        onlineScreen.error.clear();
        focusedField = -1;
        session.joinRoom(onlineScreen.roomCodeInput);
    }
    if (watchable && button(Rectangle{544, 302, 126, 52}, "Zuschauen", WATCH, 19) && inLobby) {
        onlineScreen.error.clear();
        focusedField = -1;
        session.watchRoom(onlineScreen.roomCodeInput);
    }
    if (button(Rectangle{190, 370, 480, 52}, "Zufallsgegner", RANDOM, 24) && inLobby) {
        onlineScreen.error.clear();
        focusedField = -1;
        session.quickMatch();
    }
    if (!onlineScreen.error.empty())
        drawOnlineMessage(440, onlineScreen.error, color(ERROR_TEXT));
    else
        drawOnlineMessage(440, reportText(session.notice), color(NOTICE));
}

void App::signOutFromLobby() {
    if (session.guest) {
        session.disconnect();
        onlineScreen.tab = 2;
    } else {
        session.logout();
        onlineScreen.tab = 0;
    }
    if (!settings.onlineToken.empty()) {
        settings.onlineToken.clear();
        settings.save();
    }
    onlineScreen.friendInput.clear();
    onlineScreen.removeCandidate.clear();
    onlineScreen.error.clear();
}

void App::drawOnlineFooter(Rectangle panel, bool showMenuButton) {
    if (showMenuButton && neutralButton(Rectangle{panel.x + 40, 578, 200, 42}, "Hauptmenü", 18)) leaveOnline();
    std::string line = "Server: " + serverLabel();
    if (session.latency >= 0) line += " · Ping " + std::to_string(session.latency) + " ms";
    float width = ui::measure(line, 14).x;
    float y = width <= panel.width - 296 ? 592 : 554;  // a long line moves above the menu button
    ui::text(line, panel.x + panel.width - 40 - width, y, 14, color(HINT));
}
