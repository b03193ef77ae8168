// The figures of the game screen: beside each board, in its side column under
// the NEXT preview, while playing; and on the end overlay in a panel under the
// end panel, with the personal best of a solo or endless game.

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

// The preview ends at 443, which leaves a gap of 15 above the first figure.
constexpr float STATS_TOP = 458;  // under the NEXT preview (311 + 132) of the side column
constexpr float STATS_STEP = 22;
constexpr float STATS_WIDTH = 110;  // the previews' width
constexpr float STATS_SIZE = 15;
constexpr unsigned LABEL_COLOR = palette::HINT_TEXT;
constexpr unsigned VALUE_COLOR = palette::VALUE_TEXT;

constexpr float END_STATS_GAP = 10;
constexpr float END_STATS_HEIGHT = 96;
constexpr float END_LINE_SIZE = 16;
constexpr unsigned END_STATS_FILL = palette::CARD_FILL;
constexpr unsigned END_STATS_BORDER = palette::PANEL_BORDER;
constexpr unsigned NEW_BEST_COLOR = palette::GO;

// The figure lines are drawn from these, so that a frame allocates nothing.
std::string gLabel, gValue;
// Overwritten for each line of the end panel, so a line has to be drawn before the next one is
// assigned.
std::string gEndLine;

}  // namespace

// The seat `index` picks the figures and `side` is the left edge of its column. Both boards share
// play.statText, which is refilled on each call, so the lines are drawn here before the other seat
// is formatted.
void drawStats(App& app, int index, float side) {
    PlayScreen& play = app.play;
    bool twoSeats = play.mode == PlayScreen::Versus || play.mode == PlayScreen::OnlineMatch;
    formatStats(play.stats[index], twoSeats, play.statText);
    for (int i = 0; i < play.statText.count; ++i) {
        float y = STATS_TOP + STATS_STEP * static_cast<float>(i);
        gLabel.assign(play.statText.label[i]);
        gValue.assign(play.statText.value[i]);
        ui::text(gLabel, side, y, STATS_SIZE, ui::hex(LABEL_COLOR, 1));
        // Right-aligned by measuring: a value 30 wide starts at side + 80 and ends at side + 110,
        // flush with the preview above.
        float width = ui::measure(gValue, STATS_SIZE).x;
        ui::text(gValue, side + STATS_WIDTH - width, y, STATS_SIZE, ui::hex(VALUE_COLOR, 1));
    }
}

// Draws one line per shown seat and, for solo and endless games, the personal best below it. The
// box hangs from the end panel's lower edge and takes its width, so it follows that panel when it
// moves or grows.
void drawEndStats(App& app, Rectangle endPanel) {
    PlayScreen& play = app.play;
    Rectangle box = {endPanel.x, endPanel.y + endPanel.height + END_STATS_GAP, endPanel.width, END_STATS_HEIGHT};
    ui::panel(box, 10, ui::hex(END_STATS_FILL, 0.97f), ui::hex(END_STATS_BORDER, 1), 1);
    int seats = static_cast<int>(shownPlayers(play).size());
    bool twoSeats = seats > 1;
    char line[160];
    float y = box.y + 12;
    // The second bound keeps the index within the per-seat figures, however many players are
    // shown.
    for (int i = 0; i < seats && i < stapix::MAX_SEATS; ++i) {
        char time[12];
        formatTime(play.stats[i].playedMs, time, sizeof time);
        const SeatStats& seat = play.stats[i];
        if (twoSeats) {
            std::snprintf(line, sizeof line, "%.12s: %s · %d Steine · %.2f/s · %d Linien · %d Garbage",
                          play.playerNames[i].c_str(), time, seat.pieces, piecesPerSecond(seat), seat.lines,
                          seat.garbageSent);
        } else {
            std::snprintf(line, sizeof line, "Zeit %s · %d Steine · %.2f Steine/s · %d Linien", time, seat.pieces,
                          piecesPerSecond(seat), seat.lines);
        }
        gEndLine.assign(line);
        ui::textCenteredFit(gEndLine, Rectangle{box.x + 10, y, box.width - 20, 22}, END_LINE_SIZE, 11,
                            ui::hex(VALUE_COLOR, 1));
        // With one seat this leaves y at box.y + 38, so the best line below spans 42 to 66 of the
        // box's 96 units. Two seats fill 12 to 60 and get no best line.
        y += 26;
    }
    // Only these two modes have a record to show. Past this point any mode that is not Solo is
    // Endless.
    if (play.mode != PlayScreen::Solo && play.mode != PlayScreen::Endless) return;
    int bestScore = play.mode == PlayScreen::Solo ? app.records.soloScore[play.level] : app.records.endlessScore;
    // Endless has no goal time; the 0 selects the wording without one further down.
    int bestTime = play.mode == PlayScreen::Solo ? app.records.soloTimeMs[play.level] : 0;
    char time[12] = "";
    if (bestTime > 0) formatTime(bestTime, time, sizeof time);
    const char* lead = play.newBest.any() ? "Neuer Bestwert!" : "Bestwert:";
    // Has to come first: without a best score neither the lead nor a time is shown. A level with a
    // score that was never won has bestTime 0 and falls through to the last branch.
    if (bestScore == 0) {
        std::snprintf(line, sizeof line, "Noch kein Bestwert");
    } else if (bestTime > 0) {
        std::snprintf(line, sizeof line, "%s %d Punkte · Ziel in %s", lead, bestScore, time);
    } else {
        std::snprintf(line, sizeof line, "%s %d Punkte", lead, bestScore);
    }
    gEndLine.assign(line);
    ui::textCenteredFit(gEndLine, Rectangle{box.x + 10, y + 4, box.width - 20, 24}, 18, 12,
                        ui::hex(play.newBest.any() ? NEW_BEST_COLOR : palette::NOTICE, 1));
}
