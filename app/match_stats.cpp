// The game screen's figures (see match_stats.h).

#include "app/match_stats.h"

#include <cstdio>

namespace {

int occupiedCells(const stapix::Player& player, int& garbageRows) {
    int cells = 0;
    garbageRows = 0;
    for (const auto& row : player.board) {
        int filled = 0, garbage = 0;
        for (std::int32_t cell : row) {
            if (!stapix::cellOccupied(cell)) continue;
            ++filled;
            if (stapix::cellPiece(cell) == stapix::GARBAGE) ++garbage;
        }
        cells += filled;
        if (garbage == stapix::COLUMNS - 1 && filled == garbage) ++garbageRows;  // a row with its one hole
    }
    return cells;
}

bool sameBoard(const stapix::Player& a, const stapix::Player& b) {
    for (int row = 0; row < stapix::ROWS; ++row)
        for (int col = 0; col < stapix::COLUMNS; ++col)
            if (a.board[row][col] != b.board[row][col]) return false;
    return true;
}

constexpr int PIECE_CELLS = 4;
constexpr int MAX_LINES = 4;  // one piece clears at most four rows

}  // namespace

void countMatchEvent(SeatStats (&stats)[stapix::MAX_SEATS], const stapix::Event& event) {
    if (event.seat < 0 || event.seat >= stapix::MAX_SEATS) return;
    SeatStats& seat = stats[event.seat];
    switch (event.kind) {
        case stapix::Event::Locked: ++seat.pieces; break;
        case stapix::Event::LinesCleared: seat.lines += event.value; break;
        case stapix::Event::GarbageSent: seat.garbageSent += event.value; break;
        default: break;
    }
}

double piecesPerSecond(const SeatStats& stats) {
    return stats.playedMs < 1 ? 0 : stats.pieces * 1000.0 / stats.playedMs;
}

// A lock adds the piece's four cells, every cleared row takes ten away and
// every new garbage row brings nine. A cleared garbage row also takes one
// from the count of garbage rows, so with `arrived` new rows and `clearedGarbage`
// of the `lines` cleared ones, the cells beyond what the row count explains are
// 10 * lines - 9 * clearedGarbage: one value for each pair of up to four lines.
// Garbage alone leaves four too, and so does a lock that clears four garbage
// rows while four or more arrive: that is taken for garbage alone, by far
// the likelier.
BoardChange boardChange(const stapix::Player& before, const stapix::Player& after) {
    BoardChange change;
    if (sameBoard(before, after)) return change;
    int garbageBefore = 0, garbageAfter = 0;
    int cellsBefore = occupiedCells(before, garbageBefore);
    int cellsAfter = occupiedCells(after, garbageAfter);
    int shownRows = garbageAfter - garbageBefore;  // arrived minus cleared
    int unexplained = cellsBefore + PIECE_CELLS + (stapix::COLUMNS - 1) * shownRows - cellsAfter;
    if (unexplained != PIECE_CELLS || shownRows < 0) {
        for (int lines = 0; lines <= MAX_LINES; ++lines) {
            for (int clearedGarbage = 0; clearedGarbage <= lines; ++clearedGarbage) {
                int arrived = shownRows + clearedGarbage;
                if (stapix::COLUMNS * lines - (stapix::COLUMNS - 1) * clearedGarbage != unexplained || arrived < 0)
                    continue;
                change.locked = true;
                change.lines = lines;
                change.garbageRows = arrived;
                return change;
            }
        }
    }
    // No lock, or more than one between the two states: the new garbage rows.
    if (shownRows > 0) change.garbageRows = shownRows;
    return change;
}

void countBoardChange(SeatStats (&stats)[stapix::MAX_SEATS], int seat, const BoardChange& change) {
    if (seat < 0 || seat >= stapix::MAX_SEATS) return;
    if (change.locked) ++stats[seat].pieces;
    stats[seat].lines += change.lines;
    if (change.garbageRows > 0) stats[1 - seat].garbageSent += change.garbageRows;
}

void formatTime(double ms, char* out, int size) {
    long seconds = ms > 0 ? static_cast<long>(ms / 1000) : 0;
    std::snprintf(out, static_cast<std::size_t>(size), "%ld:%02ld", seconds / 60, seconds % 60);
}

void formatStats(const SeatStats& stats, bool withGarbage, StatText& text) {
    constexpr int SIZE = sizeof text.value[0];
    text.label[0] = "Zeit";
    formatTime(stats.playedMs, text.value[0], SIZE);
    text.label[1] = "Steine";
    std::snprintf(text.value[1], SIZE, "%d", stats.pieces);
    text.label[2] = "Steine/s";
    std::snprintf(text.value[2], SIZE, "%.2f", piecesPerSecond(stats));
    text.label[3] = "Linien";
    std::snprintf(text.value[3], SIZE, "%d", stats.lines);
    text.count = 4;
    if (!withGarbage) return;
    text.label[4] = "Garbage";
    std::snprintf(text.value[4], SIZE, "%d", stats.garbageSent);
    text.count = 5;
}
