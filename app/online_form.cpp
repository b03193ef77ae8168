// The sign-in form of the Online screen while offline: either the stored
// sign-in ("Angemeldet als" with "Weiter") or three tabs (sign in, create an
// account, play as a guest). The password fields show bullets only, and the
// passwords live in the screen state (app/online_screen.h) until signIn hands
// them to the session; they are never saved.

#include <string>

#include "app/app.h"
#include "app/online_look.h"
#include "app/online_messages.h"
#include "ui/ui.h"

using namespace onlinelook;

namespace {

// Draws the sign-in form anew each frame and acts on its input at once. drawOnlineForm picks the
// stored sign-in or the tabs from the saved settings, and both paths end in signIn with a Login
// kind. The tabs are described by a constant table, while the typed text, chosen tab and error
// live in onlineScreen and the focus in focusedField. A handled sign-in or sign-out leaves its
// drawing function early, but the footer is still drawn.
constexpr float COLUMN_X = 380, COLUMN_WIDTH = 520;
constexpr float TABS_Y = 158, TAB_HEIGHT = 40;
constexpr float FIELDS_Y = 220, FIELD_ROW_HEIGHT = 52;
constexpr float FIELD_X = 570, FIELD_WIDTH = 330, FIELD_HEIGHT = 40;
constexpr Rectangle PANEL_ROW = {340, 0, 600, 0};  // x and width of the centred lines

// `value` points to a member of the screen state, so the constant table can describe a field
// without holding its text.
struct FormField {
    const char* label;
    std::string OnlineScreenState::*value;
    int id;
    int maxLength;
    bool hidden;
};

// Only the first fieldCount entries of `fields` are filled; the others have a null label and value
// and must not be drawn.
struct FormTab {
    const char* title;
    FormField fields[3];
    int fieldCount;
    const char* hint;
    const char* submit;
    online::Login::Kind kind;
};

using Form = OnlineScreenState;
// The first two tabs share the account and password fields with their ids, so an account name
// typed in one is still there in the other. TABS copies these constants during initialization, so
// they must stand above it.
const FormField ACCOUNT_FIELD = {"Kontoname", &Form::accountName, fieldId(TextFieldId::AccountName), 16, false};
const FormField PASSWORD_FIELD = {"Passwort", &Form::password, fieldId(TextFieldId::Password), 64, true};
const FormField REPEAT_FIELD = {"Wiederholen", &Form::passwordRepeat, fieldId(TextFieldId::PasswordRepeat), 64, true};
const FormField GUEST_FIELD = {"Dein Name", &Form::guestName, fieldId(TextFieldId::GuestName), 16, false};

// The order matters: drawStoredSignIn resets to index 0 and drawTabForm takes index 2 for the
// guest tab. TAB_COUNT must match the number of entries.
const FormTab TABS[] = {
    {"Anmelden", {ACCOUNT_FIELD, PASSWORD_FIELD}, 2,
     "Passwort vergessen? Der Betreiber des Servers kann es zurücksetzen.", "Anmelden", online::Login::Kind::Login},
    {"Konto anlegen", {ACCOUNT_FIELD, PASSWORD_FIELD, REPEAT_FIELD}, 3,
     "Kontoname: 3 bis 16 Zeichen aus Buchstaben, Ziffern, Punkt, Binde- und Unterstrich. Passwort: mindestens 8 "
     "Zeichen.",
     "Konto anlegen", online::Login::Kind::Register},
    {"Als Gast", {GUEST_FIELD}, 1, "Als Gast gibt es keine Freundesliste und keine Bilanz.", "Als Gast spielen",
     online::Login::Kind::Guest},
};
constexpr int TAB_COUNT = 3;

Rectangle centredRow(float y, float height) { return Rectangle{PANEL_ROW.x, y, PANEL_ROW.width, height}; }

// Tab moves the focus through the tab's fields in order, wrapping around.
int nextFocus(const FormTab& tab, int focused) {
    // With three fields, the last one gives (2 + 1) % 3 = 0, the first again. A focus outside this
    // tab, such as -1, falls through to the first field.
    for (int i = 0; i < tab.fieldCount; ++i)
        if (tab.fields[i].id == focused) return tab.fields[(i + 1) % tab.fieldCount].id;
    return tab.fields[0].id;
}

}  // namespace

void App::drawOnlineForm(Rectangle panel) {
    // Both values are needed, so clearing the token alone is enough to bring back the tabs.
    if (!settings.onlineAccount.empty() && !settings.onlineToken.empty())
        drawStoredSignIn();
    else
        drawTabForm();
    drawOnlineFooter(panel, true);
}

void App::drawStoredSignIn() {
    ui::textCentered("Angemeldet als", centredRow(178, 24), 18, color(TITLE));
    ui::textCenteredFit(settings.onlineAccount, Rectangle{COLUMN_X, 206, COLUMN_WIDTH, 44}, 34, 20, color(OWN));
    if (button(Rectangle{COLUMN_X, 278, COLUMN_WIDTH, 52}, "Weiter", GO, 24) || enterPressed(latch)) {
        signIn(online::Login::Kind::Resume);
        return;
    }
    if (neutralButton(Rectangle{COLUMN_X, 342, COLUMN_WIDTH, 44}, "Abmelden", 18)) {
        // The account name stays in the settings; only the token goes, and saving makes that last
        // beyond this run.
        settings.onlineToken.clear();
        settings.save();
        onlineScreen.tab = 0;
        onlineScreen.error.clear();
        return;
    }
    // An error set by the screen itself hides the session's report; the tab form follows the same
    // rule.
    const std::string problem = onlineScreen.error.empty() ? reportText(session.error) : onlineScreen.error;
    if (!problem.empty())
        ui::textCentered(wrapText(problem, 17, 540), centredRow(406, 48), 17, color(ERROR_TEXT));
}

void App::drawTabForm() {
    // Runs before TABS is indexed, so an out-of-range tab falls back to the first.
    if (onlineScreen.tab < 0 || onlineScreen.tab >= TAB_COUNT) onlineScreen.tab = 0;
    float tabWidth = COLUMN_WIDTH / TAB_COUNT;
    for (int i = 0; i < TAB_COUNT; ++i) {
        // Every tab but the last is 6 narrower to leave a gap; the last ends flush with the column
        // at 380 + 520 = 900.
        Rectangle place = {COLUMN_X + static_cast<float>(i) * tabWidth, TABS_Y,
                           i == TAB_COUNT - 1 ? tabWidth : tabWidth - 6, TAB_HEIGHT};
        bool chosen = i == onlineScreen.tab;
        bool pressed = chosen ? button(place, TABS[i].title, OTHER, 18) : neutralButton(place, TABS[i].title, 18);
        // Pressing the tab already chosen changes nothing, so its messages and typed passwords
        // stay. A new choice takes effect in this same frame, as the table is read below.
        if (pressed && !chosen) {
            onlineScreen.tab = i;
            dismissOnlineMessages();  // a message about another tab's fields
            forgetPasswords();
        }
    }

    const FormTab& tab = TABS[onlineScreen.tab];
    float y = FIELDS_Y;
    bool fieldFocused = false;
    bool edited = false;
    for (int i = 0; i < tab.fieldCount; ++i) {
        const FormField& field = tab.fields[i];
        ui::text(field.label, COLUMN_X, y + 9, 19, color(TITLE));
        // The call must stay left of the ||: with `edited` first, a change in one field would skip
        // drawing and input of the fields after it.
        edited = ui::textField(Rectangle{FIELD_X, y, FIELD_WIDTH, FIELD_HEIGHT}, onlineScreen.*field.value, field.id,
                               focusedField, field.maxLength, field.hidden, "") ||
                 edited;
        fieldFocused = fieldFocused || focusedField == field.id;
        y += FIELD_ROW_HEIGHT;
    }
    // Every message of the form is about what was typed into it, or about
    // the connection those entries were for: editing makes it old news.
    if (edited) dismissOnlineMessages();
    const std::string& nameField = onlineScreen.tab == 2 ? onlineScreen.guestName : onlineScreen.accountName;
    // Puts the cursor into the first field only while its name is empty and nothing has the focus.
    // Waiting for the mouse button to be up keeps this from interfering with a click in progress.
    if (focusedField == -1 && !raylibInput().mouseButtonDown(MOUSE_BUTTON_LEFT) && nameField.empty())
        focusedField = tab.fields[0].id;

    // y now lies below the last field, so the rest moves with the field count: the hint stands at
    // 272 for the guest tab and at 376 for the three fields of a new account.
    ui::textCentered(wrapText(tab.hint, 15, COLUMN_WIDTH), centredRow(y, 40), 15, color(HINT));
    y += FIELD_ROW_HEIGHT;
    // Enter submits only if one of this tab's fields had the focus; the button needs no focus.
    if (button(Rectangle{COLUMN_X, y, COLUMN_WIDTH, 52}, tab.submit, SUBMIT, 24) || (fieldFocused && enterPressed(latch))) {
        signIn(tab.kind);
        return;
    }
    y += 68;
    const std::string problem = onlineScreen.error.empty() ? reportText(session.error) : onlineScreen.error;
    if (!problem.empty()) ui::textCentered(wrapText(problem, 17, 540), centredRow(y, 48), 17, color(ERROR_TEXT));

    // Each press counted moves one step, so two presses in one frame go from the first field to
    // the third. The fields are already drawn by now and show the new focus from the next frame
    // on.
    for (int tabs = keyPresses(latch, KEY_TAB); tabs > 0; --tabs) focusedField = nextFocus(tab, focusedField);
}
