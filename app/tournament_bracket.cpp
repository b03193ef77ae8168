// The bracket of the local tournament ("Turnierbaum"): all rounds in centred
// columns joined by connector lines, one card per match with a play button,
// the champion once the final is played, and the question before the
// tournament is deleted.
//
// A bracket loaded from a hand-edited file may have rounds of any size, empty
// rounds and winners that fit no seat; everything here draws what is there
// and looks up the next round's match only where it exists.

#include <cstddef>
#include <string>

#include "app/tournament_bracket.h"

#include "app/app.h"
#include "app/tournament_layout.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

constexpr unsigned HEADER_FILL = palette::CARD_FILL;
constexpr unsigned HEADER_BORDER = palette::PANEL_BORDER;
constexpr unsigned MENU_BUTTON = palette::QUIET_FILL;
constexpr unsigned MENU_BUTTON_BORDER = palette::QUIET_BORDER;
constexpr unsigned RESET = palette::DANGER;
constexpr unsigned WINNER = palette::GO;
constexpr unsigned WINNER_ROW = 0x005533;
constexpr unsigned NAME_ROW = palette::CARD_FILL;
constexpr unsigned CARD_FILL = palette::ROW_FILL;
constexpr unsigned CARD_BORDER = palette::PANEL_BORDER;  // also the connector lines
constexpr unsigned PLAY_READY = palette::SECOND_PLAYER;
constexpr unsigned PLAY_WAITING = 0x555A6E;
constexpr unsigned UNKNOWN_NAME = 0x777777;
constexpr unsigned CHAMPION = palette::NOTICE;
constexpr unsigned BACKDROP_DIM = 0x0C0E14;

constexpr float NAME_ROW_HEIGHT = 25;
constexpr float NAME_SIZE = 16;
constexpr float MIN_NAME_SIZE = 12;  // smaller still, a name is cut with "…"
constexpr float NAME_INSET = 8;      // from the row's left edge to the name, kept on the right as well
constexpr float CHAMPION_WIDTH = 780;  // up to the header's buttons
// Names typed on the setup screen have at most 20 code points; a hand-edited
// file may hold far longer ones, which are cut before they are fitted, so
// fitting them stays cheap.
constexpr int MAX_SHOWN_NAME = 32;

int matchCount(const Tournament& t, int round) { return static_cast<int>(t.rounds[round].size()); }

// The first MAX_SHOWN_NAME code points of a name, "???" for an empty one.
std::string shownName(const std::string& name) {
    if (name.empty()) return "???";
    int codepoints = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        bool lead = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
        if (lead && ++codepoints > MAX_SHOWN_NAME) return name.substr(0, i);
    }
    return name;
}

void drawConnectors(const Tournament& t, const BracketColumns& columns) {
    int rounds = static_cast<int>(t.rounds.size());
    for (int r = 0; r + 1 < rounds; ++r) {
        for (int m = 0; m < matchCount(t, r); ++m) {
            if (m / 2 >= matchCount(t, r + 1)) break;  // a hand-edited next round may be short
            Rectangle from = cardRect(columns, r, matchCount(t, r), m);
            Rectangle to = cardRect(columns, r + 1, matchCount(t, r + 1), m / 2);
            float x1 = from.x + from.width;
            float x2 = to.x;
            float y1 = from.y + CARD_HEIGHT / 2;
            float y2 = to.y + CARD_HEIGHT / 2;
            Color line = ui::hex(CARD_BORDER, 1);
            DrawLineEx(Vector2{x1, y1}, Vector2{x2 - 18, y1}, 2, line);
            DrawLineEx(Vector2{x2 - 18, y1}, Vector2{x2 - 18, y2}, 2, line);
            DrawLineEx(Vector2{x2 - 18, y2}, Vector2{x2, y2}, 2, line);
        }
    }
}

// One card; true when its play button was pressed.
bool drawMatchCard(const TournamentMatch& match, Rectangle card) {
    bool finished = match.state == TournamentMatch::Finished;
    bool ready = !finished && !match.player1.empty() && !match.player2.empty();
    float x = card.x, y = card.y, width = card.width;
    ui::panel(card, 6, ui::hex(CARD_FILL, 1), ui::hex(finished ? WINNER : CARD_BORDER, 1), 2);

    const std::string* names[2] = {&match.player1, &match.player2};
    for (int k = 0; k < 2; ++k) {
        bool winnerRow = finished && match.winner == k + 1;
        Rectangle row = {x + 6, y + 5 + 27 * static_cast<float>(k), finished ? width - 12 : width - 52,
                         NAME_ROW_HEIGHT};
        ui::rect(row, 4, ui::hex(winnerRow ? WINNER_ROW : NAME_ROW, 1));
        std::string name = shownName(*names[k]);
        Color colour = winnerRow ? ui::hex(WINNER, 1) : names[k]->empty() ? ui::hex(UNKNOWN_NAME, 1) : WHITE;
        float h = ui::measure(name, NAME_SIZE).y;
        ui::textFit(name, row.x + NAME_INSET, row.y + (NAME_ROW_HEIGHT - h) / 2, row.width - 2 * NAME_INSET, NAME_SIZE,
                    MIN_NAME_SIZE, colour);
    }
    if (finished) return false;

    bool play = ui::button(Rectangle{x + width - 42, y + 6, 36, 50}, "", ui::hex(ready ? PLAY_READY : PLAY_WAITING, 1),
                           WHITE, 16, ready);
    float cx = x + width - 22, cy = y + 31;
    DrawTriangle(Vector2{cx - 6, cy - 9}, Vector2{cx - 6, cy + 9}, Vector2{cx + 9, cy},
                 ready ? WHITE : ui::hex(palette::TEXT, 0.4f));
    return play;
}

void drawResetDialog(App& app) {
    TournamentBracketState& bracket = app.bracket;
    Vector2 topLeft = GetScreenToWorld2D(Vector2{0, 0}, app.camera);
    Vector2 bottomRight = GetScreenToWorld2D(
        Vector2{static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight())}, app.camera);
    ui::rect(Rectangle{topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}, 0,
             ui::hex(palette::SHADE, 0.75f));
    ui::panel(Rectangle{380, 260, 520, 200}, 10, ui::hex(HEADER_FILL, 1), ui::hex(RESET, 1), 2);
    ui::textCentered("Turnier wirklich löschen?\nAlle Fortschritte gehen verloren.", Rectangle{380, 280, 520, 80}, 22,
                     WHITE);
    ui::setInputEnabled(!app.controls.open);  // the dialog's own buttons react, the screen beneath stays inert

    if (ui::button(Rectangle{420, 385, 200, 44}, "Ja, löschen", ui::hex(RESET, 1), WHITE, 20)) {
        app.tournament.clear();
        bracket.confirmReset = false;
        app.tournamentSetup.names.clear();
        resizeSetupNames(app);  // default names for the previous player count
        app.screen = App::TournamentSetup;
    }
    if (ui::button(Rectangle{660, 385, 200, 44}, "Abbrechen", ui::hex(MENU_BUTTON, 1), WHITE, 20)) {
        bracket.confirmReset = false;
    }
}

}  // namespace

void drawTournamentBracket(App& app) {
    Tournament& tournament = app.tournament;
    app.blurPanel(Rectangle{20, 16, 1240, 76}, ui::hex(HEADER_FILL, 0.85f), ui::hex(HEADER_BORDER, 1));
    ui::text("Turnierbaum", 40, 26, 30, ui::hex(palette::ACCENT, 1));
    std::string champion = tournament.champion();
    if (!champion.empty()) {
        ui::FittedText line = ui::fitLine("Turniersieger: ", shownName(champion), "", CHAMPION_WIDTH, 20, 14,
                                          ui::textWidth);
        ui::text(line.text, 40, 62 + (20 - line.size) / 2, line.size, ui::hex(CHAMPION, 1));
    } else {
        ui::text("Wähle ein Match aus, um es zu starten.", 40, 64, 17, ui::hex(palette::SECONDARY_TEXT, 1));
    }
    if (ui::button(Rectangle{1070, 34, 170, 40}, "Hauptmenü", ui::hex(MENU_BUTTON, 1), WHITE, 18, true,
                   ui::hex(MENU_BUTTON_BORDER, 1))) {
        app.screen = App::MainMenu;
    }
    if (ui::button(Rectangle{840, 34, 220, 40}, "Turnier zurücksetzen", ui::hex(RESET, 1), WHITE, 18)) {
        app.bracket.confirmReset = true;
    }

    int rounds = static_cast<int>(tournament.rounds.size());
    BracketColumns columns = bracketColumns(rounds);
    Rectangle backdrop = {columns.left - 12, 104, static_cast<float>(rounds) * columns.width + 4, 600};
    if (rounds > 0) {
        app.drawBackground(app.backgroundBlur, backdrop);  // the frosted look of every panel
        ui::rect(backdrop, 0, ui::hex(BACKDROP_DIM, 0.7f));
    }
    drawConnectors(tournament, columns);

    for (int r = 0; r < rounds; ++r) {
        ui::text(tournament.roundName(r), columns.left + static_cast<float>(r) * columns.width, 110, 22,
                 ui::hex(palette::ACCENT, 1));
        int matches = matchCount(tournament, r);
        for (int m = 0; m < matches; ++m) {
            const TournamentMatch& match = tournament.rounds[r][m];
            if (!drawMatchCard(match, cardRect(columns, r, matches, m))) continue;
            tournament.start(r, m);
            app.play.playerNames[0] = match.player1;
            app.play.playerNames[1] = match.player2;
            app.play.mode = PlayScreen::Versus;
            startGame(app);
            return;  // the game screen takes over from the next frame
        }
    }

    if (app.bracket.confirmReset) drawResetDialog(app);
}
