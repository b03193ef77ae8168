// Layout of the tournament screens.

#include "app/tournament_layout.h"

#include <algorithm>

namespace {

constexpr int FIELDS_PER_COLUMN = 8;
constexpr float FIELD_TOP = 210, FIELD_STEP = 41, FIELD_HEIGHT = 34;

constexpr float BRACKET_WIDTH = 1220;  // the canvas less the margins
constexpr float MAX_COLUMN_WIDTH = 300;
constexpr float CONNECTOR_GAP = 46;
constexpr float MATCHES_TOP = 144, MATCHES_HEIGHT = 556;

}  // namespace

Rectangle setupFieldRect(int count, int index) {
    // At least one row, because the count is a divisor below. For 16 players there are 8 rows, so
    // index 11 lands in column 1, row 3, at x 650 and y 333.
    int rows = std::max(1, std::min(count, FIELDS_PER_COLUMN));
    int column = index / rows;
    float y = FIELD_TOP + FIELD_STEP * static_cast<float>(index % rows);
    if (count <= FIELDS_PER_COLUMN) return Rectangle{480, y, 320, FIELD_HEIGHT};
    return Rectangle{360 + 290 * static_cast<float>(column), y, 270, FIELD_HEIGHT};
}

BracketColumns bracketColumns(int rounds) {
    BracketColumns columns;
    // Without rounds the columns stay all zero, and the division below is never reached.
    if (rounds <= 0) return columns;
    float count = static_cast<float>(rounds);
    // Three rounds would get 406 each and are capped to 300, giving cards 254 wide and a left edge
    // of 190; five rounds get 244 and fill the width.
    columns.width = std::min(BRACKET_WIDTH / count, MAX_COLUMN_WIDTH);
    columns.cardWidth = columns.width - CONNECTOR_GAP;
    columns.left = (BRACKET_WIDTH - count * columns.width) / 2 + 30;
    return columns;
}

Rectangle cardRect(const BracketColumns& columns, int round, int matches, int match) {
    // An empty round counts as one match to avoid dividing by zero. Four matches get slots of 139,
    // which puts the first two card centres at 213.5 and 352.5; the next round's first card of two
    // is centred at 283, exactly between them.
    float slot = MATCHES_HEIGHT / static_cast<float>(std::max(matches, 1));
    float top = MATCHES_TOP + static_cast<float>(match) * slot + (slot - CARD_HEIGHT) / 2;
    return Rectangle{columns.left + static_cast<float>(round) * columns.width, top, columns.cardWidth, CARD_HEIGHT};
}
