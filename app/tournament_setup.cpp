// The setup of a local tournament: the number of players (4, 8 or 16), their
// names, and "Turnierbaum erstellen", which builds the bracket.
//
// A field nobody typed in stays empty and shows the player's default name as
// its placeholder; the bracket then gets that default name.

#include <cstddef>

#include "app/tournament_setup.h"

#include "app/app.h"
#include "app/tournament_layout.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

struct CountChoice {
    int count;
    const char* label;
};
const CountChoice COUNT_CHOICES[] = {
    {4, "4 (Halbfinale)"},
    {8, "8 (Viertelfinale)"},
    {16, "16 (Achtelfinale)"},
};

constexpr unsigned NEUTRAL_BUTTON = palette::CARD_FILL;
constexpr unsigned CREATE_BUTTON = palette::GO;
constexpr unsigned BACK_TEXT = palette::HINT_TEXT;

}  // namespace

void resizeSetupNames(App& app) {
    // Surplus names go from the end; new players start without a name of
    // their own (the field shows the default as its placeholder).
    TournamentSetupState& setup = app.tournamentSetup;
    setup.names.resize(static_cast<std::size_t>(setup.count));
    if (app.focusedField >= setup.count) app.focusedField = -1;
}

void openTournament(App& app) {
    resizeSetupNames(app);
    app.screen = app.tournament.rounds.empty() ? App::TournamentSetup : App::TournamentBracket;
}

void leaveTournamentSetup(App& app) {
    app.focusedField = -1;
    app.screen = app.tournament.rounds.empty() ? App::MainMenu : App::TournamentBracket;
}

void drawTournamentSetup(App& app) {
    TournamentSetupState& setup = app.tournamentSetup;
    int& focusedField = app.focusedField;
    ui::panel(Rectangle{330, 50, 620, 620}, 12, ui::hex(palette::PANEL_FILL, 0.95f), ui::hex(palette::ACCENT, 1), 2);
    ui::textCentered("Neues Turnier erstellen", Rectangle{330, 72, 620, 40}, 30, ui::hex(palette::ACCENT, 1));
    ui::textCentered("Anzahl der Spieler:", Rectangle{330, 122, 620, 24}, 18, ui::hex(palette::SECONDARY_TEXT, 1));

    for (int i = 0; i < 3; ++i) {
        const CountChoice& choice = COUNT_CHOICES[i];
        bool chosen = setup.count == choice.count;
        Rectangle r = {360 + 190 * static_cast<float>(i), 152, 180, 40};
        if (ui::button(r, choice.label, ui::hex(chosen ? palette::ACCENT : NEUTRAL_BUTTON, 1), chosen ? BLACK : WHITE,
                       18, true, ui::hex(palette::ACCENT, 1))) {
            setup.count = choice.count;
            resizeSetupNames(app);
        }
    }
    resizeSetupNames(app);

    int tabs = keyPresses(app.latch, KEY_TAB);
    if (tabs > 0 && focusedField >= 0) focusedField = (focusedField + tabs) % setup.count;
    if (keyPresses(app.latch, KEY_ENTER) > 0) focusedField = -1;

    bool overField = false;
    for (int i = 0; i < setup.count; ++i) {
        Rectangle r = setupFieldRect(setup.count, i);
        ui::textField(r, setup.names[static_cast<std::size_t>(i)], i, focusedField, MAX_PLAYER_NAME, false,
                      defaultPlayerName(i + 1));
        overField = overField || ui::hovered(r);
    }
    // A click anywhere else ends the editing.
    if (ui::mousePressed() && ui::inputEnabled() && !overField) focusedField = -1;

    if (ui::button(Rectangle{360, 560, 560, 48}, "Turnierbaum erstellen", ui::hex(CREATE_BUTTON, 1), BLACK, 22)) {
        app.tournament.create(entrantNames(setup.names));
        focusedField = -1;
        app.screen = App::TournamentBracket;
    }
    if (ui::button(Rectangle{510, 620, 260, 36}, "Zurück", ui::hex(palette::SHADE, 0), ui::hex(BACK_TEXT, 1), 18)) {
        leaveTournamentSetup(app);
    }
}
