// Where the tournament screens put things: the name fields of the setup
// screen and the columns and cards of the bracket. Pure arithmetic in logical
// canvas units, so the unit tests call it without a window.
#pragma once

#include "raylib.h"

// The name field of player `index` when `count` players are set up: one
// column of up to eight fields, two columns for more.
Rectangle setupFieldRect(int count, int index);

inline constexpr float CARD_HEIGHT = 62;

// The columns of a bracket with `rounds` rounds, centred on the canvas.
struct BracketColumns {
    float width = 0;      // W: one column, at most 300
    float cardWidth = 0;  // W - 46: the rest is the gap for the connector lines
    float left = 0;       // L: left edge of the first column
};
BracketColumns bracketColumns(int rounds);

// The card of match `match` of a round with `matches` matches in column
// `round`, centred in its slot of the 556 units from y = 144.
Rectangle cardRect(const BracketColumns& columns, int round, int matches, int match);
