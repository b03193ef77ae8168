// The screen "Wiederholungen": the kept replays, newest first, eight to a
// page, each row with date and time, mode, players, result and duration. A
// file that cannot be read stands in the list as unreadable with the reason
// and opens nothing. "Zurück" and Escape go back to the main menu.

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

// Turns the stored replays into table rows and draws them a page at a time, handing a click on a
// readable row to the replay player. openReplayList reads the folder and builds one row of texts
// for each entry; drawReplayList then takes the table from app.replayList, so the files are not
// listed again on every frame. Entries and rows share one index and have to be refilled together.
// Opening comes before drawing, because it also brings the page number back into range.
constexpr Rectangle LIST_PANEL = {180, 30, 920, 660};
constexpr float LIST_ROW_LEFT = 210, LIST_ROW_WIDTH = 860, LIST_ROW_HEIGHT = 50, LIST_ROWS_TOP = 140, LIST_ROW_STEP = 56;
// Titles, positions and widths belong together by index, and both drawing loops run to a fixed 5.
// A new column needs an entry in each array and in the texts of drawRowTexts, and a higher bound
// in both loops.
constexpr float LIST_COLUMN_X[] = {224, 420, 560, 820, 990};  // when, mode, players, result, duration
constexpr const char* LIST_COLUMN_TITLES[] = {"Datum", "Modus", "Spieler", "Ergebnis", "Dauer"};
constexpr float LIST_COLUMN_WIDTH[] = {186, 130, 250, 160, 70};
constexpr Rectangle LIST_BACK_BUTTON = {210, 626, 180, 42};
constexpr Rectangle EARLIER_BUTTON = {700, 626, 180, 42};
constexpr Rectangle LATER_BUTTON = {890, 626, 180, 42};


std::string modeText(const stapix::ReplayHeader& h) {
    switch (h.kind) {
        case stapix::ReplayKind::Solo: return "Solo Level " + std::to_string(h.setup.level);
        case stapix::ReplayKind::Endless: return "Endlos";
        case stapix::ReplayKind::Versus: return h.round.empty() ? "Turnier" : h.round;
        case stapix::ReplayKind::Online: return "Online";
    }
    return "";
}

std::string resultText(const stapix::ReplayHeader& h) {
    bool twoSeats = h.kind == stapix::ReplayKind::Versus || h.kind == stapix::ReplayKind::Online;
    if (!twoSeats) return std::to_string(h.score) + " Punkte" + (h.finished ? "" : " (abgebrochen)");
    // The winner counts from 1 but names from 0, so winner 2 reads names[1]. A value below 1 has
    // no name to look up and must leave here.
    if (!h.finished || h.winner < 1) return "abgebrochen";
    return h.names[h.winner - 1] + " gewinnt";
}

int pageCount(const ReplayListState& list) {
    int count = static_cast<int>(list.entries.size());
    // Rounds up, so 8 entries make 1 page and 9 make (9 + 7) / 8 = 2. An empty list still counts
    // as one page, which keeps the last page index at 0 instead of -1.
    return count == 0 ? 1 : (count + REPLAY_ROWS_PER_PAGE - 1) / REPLAY_ROWS_PER_PAGE;
}

void drawRowTexts(const ReplayRowText& row, float y, Color color) {
    const std::string* texts[] = {&row.when, &row.mode, &row.players, &row.result, &row.duration};
    for (int c = 0; c < 5; ++c) ui::textFit(*texts[c], LIST_COLUMN_X[c], y, LIST_COLUMN_WIDTH[c], 18, 12, color);
}

}  // namespace

ReplayRowText replayRowText(const ReplayEntry& entry) {
    ReplayRowText row;
    if (!entry.readable) {
        // The header is not used for an unreadable file: its name takes the date column and the
        // reason the players column, while result and duration stay empty.
        row.when = entry.file.filename().string();
        row.mode = "Nicht lesbar";
        row.players = entry.error;
        return row;
    }
    const stapix::ReplayHeader& h = entry.header;
    row.when = h.started;
    row.mode = modeText(h);
    bool twoSeats = h.kind == stapix::ReplayKind::Versus || h.kind == stapix::ReplayKind::Online;
    row.players = twoSeats ? h.names[0] + " – " + h.names[1] : "–";
    row.result = resultText(h);
    char duration[16];
    formatTime(h.durationMs, duration, static_cast<int>(sizeof duration));
    row.duration = duration;
    return row;
}

void openReplayList(App& app) {
    ReplayListState& list = app.replayList;
    list.entries = listReplays(replayFolder());
    list.rows.clear();
    for (const ReplayEntry& entry : list.entries) list.rows.push_back(replayRowText(entry));
    // The page survives a visit to the player, but the folder may hold fewer files by now. With
    // page 2 remembered and only 10 entries left, there are 2 pages and the page becomes 1.
    list.page = std::min(list.page, pageCount(list) - 1);
    list.message.clear();
    app.screen = App::ReplayList;
}

void drawReplayList(App& app) {
    ReplayListState& list = app.replayList;
    app.blurPanel(LIST_PANEL, ui::hex(0x000000, 0.35f), ui::hex(palette::QUIET_BORDER, 1));
    ui::text("Wiederholungen", LIST_ROW_LEFT, 56, 32, ui::hex(palette::REPLAYS_FILL, 1));
    for (int c = 0; c < 5; ++c) ui::text(LIST_COLUMN_TITLES[c], LIST_COLUMN_X[c], 110, 16, ui::hex(0x888888, 1));

    if (list.entries.empty()) ui::text("Noch keine Wiederholungen.", LIST_ROW_LEFT, LIST_ROWS_TOP + 10, 20, ui::hex(0xAAAAAA, 1));
    int first = list.page * REPLAY_ROWS_PER_PAGE;
    for (int i = 0; i < REPLAY_ROWS_PER_PAGE && first + i < static_cast<int>(list.entries.size()); ++i) {
        const ReplayEntry& entry = list.entries[first + i];
        Rectangle place = {LIST_ROW_LEFT, LIST_ROWS_TOP + LIST_ROW_STEP * static_cast<float>(i), LIST_ROW_WIDTH, LIST_ROW_HEIGHT};
        bool hover = entry.readable && ui::hovered(place);
        ui::panel(place, 6, ui::hex(palette::CARD_FILL, hover ? 1.0f : 0.85f), ui::hex(hover ? palette::REPLAYS_FILL : palette::QUIET_BORDER, 1), 1);
        drawRowTexts(list.rows[first + i], place.y + 15, entry.readable ? WHITE : ui::hex(palette::ERROR_TEXT, 1));
        // A failed opening leaves its reason in list.message, drawn below the rows, and the list
        // stays open.
        if (!entry.readable || !ui::clicked(place)) continue;
        std::string error;
        if (!openReplayPlayer(app, entry.file, error)) list.message = error;
        // A successful opening has already switched the screen, so the list's remaining rows and
        // buttons must not react to the same click.
        if (app.screen != App::ReplayList) return;
    }
    if (!list.message.empty())
        ui::textFit(list.message, LIST_ROW_LEFT, 594, LIST_ROW_WIDTH, 18, 12, ui::hex(palette::ERROR_TEXT, 1));

    int pages = pageCount(list);
    char pageText[32];
    std::snprintf(pageText, sizeof pageText, "Seite %d / %d", list.page + 1, pages);
    ui::textCentered(pageText, Rectangle{400, 626, 290, 42}, 18, ui::hex(0xAAAAAA, 1));
    Color quiet = ui::hex(palette::QUIET_FILL, 1), border = ui::hex(palette::QUIET_BORDER, 1);
    // Newest entries come first, so older ones lie on higher page numbers.
    if (ui::button(EARLIER_BUTTON, "Ältere", quiet, WHITE, 18, list.page + 1 < pages, border)) ++list.page;
    if (ui::button(LATER_BUTTON, "Neuere", quiet, WHITE, 18, list.page > 0, border)) --list.page;
    if (ui::button(LIST_BACK_BUTTON, "Zurück", quiet, WHITE, 18, true, border)) app.screen = App::MainMenu;
}
