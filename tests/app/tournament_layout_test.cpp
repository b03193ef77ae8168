// Layout of the tournament screens, checked by its properties for every
// bracket of 4, 8 and 16 players (and the 9 rounds a file may hold): fields
// and cards inside the canvas, none overlapping another, everything centred on
// the canvas, and each card midway between the two cards that feed it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/tournament_layout.h"

namespace {

constexpr float CANVAS_WIDTH = 1280, CANVAS_HEIGHT = 720, MIDDLE = CANVAS_WIDTH / 2;

bool insideCanvas(Rectangle r) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= CANVAS_WIDTH &&
           r.y + r.height <= CANVAS_HEIGHT;
}

bool overlap(Rectangle a, Rectangle b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The rectangle mirrored at the canvas's vertical middle line.
Rectangle mirrored(Rectangle r) { return Rectangle{CANVAS_WIDTH - r.x - r.width, r.y, r.width, r.height}; }

bool sameRect(Rectangle a, Rectangle b) {
    const float e = 0.01f;
    return std::abs(a.x - b.x) < e && std::abs(a.y - b.y) < e && std::abs(a.width - b.width) < e &&
           std::abs(a.height - b.height) < e;
}

const int PLAYER_COUNTS[] = {4, 8, 16};

TEST(SetupFields, UpToEightInOneColumnSixteenInTwo) {
    for (int count : PLAYER_COUNTS) {
        SCOPED_TRACE(std::to_string(count) + " players");
        std::vector<Rectangle> fields;
        for (int i = 0; i < count; ++i) fields.push_back(setupFieldRect(count, i));
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(insideCanvas(fields[i])) << "field " << i;
            for (int j = i + 1; j < count; ++j) EXPECT_FALSE(overlap(fields[i], fields[j])) << i << " and " << j;
            // Down the column, then on in the next one.
            if (i % 8 != 0) {
                EXPECT_FLOAT_EQ(fields[i].x, fields[i - 1].x) << "field " << i;
                EXPECT_GT(fields[i].y, fields[i - 1].y) << "field " << i;
            }
        }
        if (count <= 8) {
            EXPECT_FLOAT_EQ(fields[0].x + fields[0].width / 2, MIDDLE);
        } else {  // two columns side by side, level with each other, mirrored at the middle
            EXPECT_GT(fields[8].x, fields[0].x + fields[0].width);
            for (int i = 0; i < 8; ++i) EXPECT_TRUE(sameRect(mirrored(fields[i]), fields[i + 8])) << "field " << i;
        }
    }
}

TEST(BracketColumns, AreCappedAtThreeHundredAndCentred) {
    for (int rounds : {2, 3, 4, 9}) {  // 4, 8 and 16 players; 9 rounds is the most a file may hold
        SCOPED_TRACE(std::to_string(rounds) + " rounds");
        BracketColumns columns = bracketColumns(rounds);
        EXPECT_GT(columns.width, 0);
        EXPECT_LE(columns.width, 300);
        EXPECT_GT(columns.cardWidth, 0);
        EXPECT_LT(columns.cardWidth, columns.width);  // room for the connector lines
        EXPECT_FLOAT_EQ(columns.left + rounds * columns.width / 2, MIDDLE);
        EXPECT_GE(columns.left, 0);
    }
    // Few rounds leave the columns at their cap; many share the canvas.
    EXPECT_FLOAT_EQ(bracketColumns(2).width, 300);
    EXPECT_LT(bracketColumns(9).width, 300);
}

TEST(BracketCards, SitCentredInTheirSlotsWithoutOverlapping) {
    for (int count : PLAYER_COUNTS) {
        SCOPED_TRACE(std::to_string(count) + " players");
        int rounds = 0;
        while ((1 << rounds) < count) ++rounds;
        BracketColumns columns = bracketColumns(rounds);
        std::vector<Rectangle> cards;
        for (int round = 0; round < rounds; ++round) {
            int matches = count >> (round + 1);
            for (int m = 0; m < matches; ++m) {
                Rectangle card = cardRect(columns, round, matches, m);
                EXPECT_TRUE(insideCanvas(card)) << "round " << round << " match " << m;
                EXPECT_FLOAT_EQ(card.height, CARD_HEIGHT);
                if (round > 0) {  // midway between the two cards that feed it, in the next column
                    Rectangle upper = cardRect(columns, round - 1, matches * 2, 2 * m);
                    Rectangle lower = cardRect(columns, round - 1, matches * 2, 2 * m + 1);
                    EXPECT_FLOAT_EQ(card.y + card.height / 2, (upper.y + lower.y + CARD_HEIGHT) / 2);
                    EXPECT_GT(card.x, upper.x + upper.width);
                }
                cards.push_back(card);
            }
            // The round's cards stand symmetric about the middle of their column's height.
            Rectangle first = cardRect(columns, round, matches, 0), last = cardRect(columns, round, matches, matches - 1);
            Rectangle finalCard = cardRect(columns, rounds - 1, 1, 0);
            EXPECT_FLOAT_EQ(first.y + last.y + CARD_HEIGHT, 2 * finalCard.y + CARD_HEIGHT) << "round " << round;
        }
        for (std::size_t i = 0; i < cards.size(); ++i)
            for (std::size_t j = i + 1; j < cards.size(); ++j)
                EXPECT_FALSE(overlap(cards[i], cards[j])) << "cards " << i << " and " << j;
        // Centred: the space left of the first column equals the space right
        // of the last column's connector gap.
        Rectangle finalCard = cardRect(columns, rounds - 1, 1, 0);
        EXPECT_FLOAT_EQ(cards[0].x, CANVAS_WIDTH - (finalCard.x + columns.width));
    }
}

TEST(BracketCards, AnEmptyRoundDividesByNothing) {
    Rectangle card = cardRect(bracketColumns(3), 1, 0, 0);
    EXPECT_TRUE(insideCanvas(card));
    EXPECT_FLOAT_EQ(card.y, cardRect(bracketColumns(3), 2, 1, 0).y);  // placed like a lone card
    BracketColumns none = bracketColumns(0);
    EXPECT_FLOAT_EQ(none.width, 0);
}

}  // namespace
