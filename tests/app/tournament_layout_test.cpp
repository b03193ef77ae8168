// Layout of the tournament screens: name fields in one or two columns, the
// bracket's centred columns and cards in their slots, for every bracket a
// file may hold.

#include <gtest/gtest.h>

#include "app/tournament_layout.h"

namespace {

void expectRect(Rectangle actual, Rectangle expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}

TEST(SetupFields, UpToEightInOneColumnSixteenInTwo) {
    expectRect(setupFieldRect(4, 3), {480, 333, 320, 34});
    expectRect(setupFieldRect(8, 7), {480, 497, 320, 34});
    expectRect(setupFieldRect(16, 7), {360, 497, 270, 34});
    expectRect(setupFieldRect(16, 8), {650, 210, 270, 34});
    expectRect(setupFieldRect(16, 15), {650, 497, 270, 34});
}

TEST(BracketColumns, AreCappedAtThreeHundredAndCentred) {
    BracketColumns four = bracketColumns(2);
    EXPECT_FLOAT_EQ(four.width, 300);
    EXPECT_FLOAT_EQ(four.cardWidth, 254);
    EXPECT_FLOAT_EQ(four.left, 340);
    BracketColumns sixteen = bracketColumns(4);
    EXPECT_FLOAT_EQ(sixteen.width, 300);
    EXPECT_FLOAT_EQ(sixteen.left, 40);
    BracketColumns nine = bracketColumns(9);  // the most rounds a file may hold
    EXPECT_FLOAT_EQ(nine.width, 1220.0f / 9);
    EXPECT_FLOAT_EQ(nine.left, 30);
}

TEST(BracketCards, SitCentredInTheirSlotsWithoutOverlapping) {
    BracketColumns columns = bracketColumns(4);
    expectRect(cardRect(columns, 0, 8, 0), {40, 147.75f, 254, 62});
    expectRect(cardRect(columns, 0, 8, 1), {40, 217.25f, 254, 62});  // slots of 69.5
    expectRect(cardRect(columns, 3, 1, 0), {940, 391, 254, 62});
    for (int m = 0; m + 1 < 8; ++m) {
        EXPECT_LT(cardRect(columns, 0, 8, m).y + CARD_HEIGHT, cardRect(columns, 0, 8, m + 1).y);
    }
    Rectangle last = cardRect(columns, 3, 1, 0);
    EXPECT_LE(last.x + last.width, 1280);
}

TEST(BracketCards, AnEmptyRoundDividesByNothing) {
    Rectangle card = cardRect(bracketColumns(3), 1, 0, 0);
    EXPECT_FLOAT_EQ(card.y, 391);
    BracketColumns none = bracketColumns(0);
    EXPECT_FLOAT_EQ(none.width, 0);
}

}  // namespace
