// What the play screen adds to the match core: the key auto-repeat and where
// the boards stand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/play_rules.h"

namespace {

// Fires of one action held over frames of the given lengths.
std::vector<int> firesWhileHeld(bool repeats, const std::vector<double>& frames) {
    KeyRepeat state;
    std::vector<int> fires;
    for (double dt : frames) fires.push_back(repeatStep(state, true, repeats, dt));
    return fires;
}

TEST(AutoRepeat, FirstRepeatAfter160MsThenEvery60Ms) {
    // 20 ms frames: press at 0; the timer passes 160 at frame 9 (180 ms),
    // restarts at 100 and passes 160 again four frames later, and so on.
    std::vector<double> frames(16, 20.0);
    std::vector<int> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(firesWhileHeld(true, frames), expected);
}

TEST(AutoRepeat, ExactlyOneHundredSixtyMsIsNotYetARepeat) {
    EXPECT_EQ(firesWhileHeld(true, {0, 160, 0.5}), (std::vector<int>{1, 0, 1}));
}

TEST(AutoRepeat, RotationAndHardDropFireOncePerPress) {
    EXPECT_EQ(firesWhileHeld(false, {16, 500, 500, 500}), (std::vector<int>{1, 0, 0, 0}));
}

TEST(AutoRepeat, ReleasingStartsOver) {
    KeyRepeat state;
    EXPECT_EQ(repeatStep(state, true, true, 16), 1);
    EXPECT_EQ(repeatStep(state, true, true, 150), 0);
    EXPECT_EQ(repeatStep(state, false, true, 16), 0);
    EXPECT_FALSE(state.held);
    EXPECT_EQ(repeatStep(state, true, true, 16), 1);  // a new press fires at once
    EXPECT_EQ(repeatStep(state, true, true, 150), 0);  // and waits the full delay again
    EXPECT_EQ(repeatStep(state, true, true, 11), 1);
}

// Presses counted since the last frame: each fires once, whether the key is
// still down or was already released before the frame.
TEST(AutoRepeat, EveryPressSinceTheLastFrameFiresOnce) {
    struct Case {
        const char* what;
        bool heldBefore;
        bool down;
        bool repeats;
        int presses;
        int fires;
        bool heldAfter;
    };
    const Case cases[] = {
        {"tapped between two frames", false, false, false, 1, 1, false},
        {"tapped twice between two frames", false, false, true, 2, 2, false},
        {"pressed and still down", false, true, false, 1, 1, true},
        {"released and pressed again between two frames", true, true, false, 1, 1, true},
        {"released and tapped between two frames", true, false, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyRepeat state;
        state.held = c.heldBefore;
        state.timer = c.heldBefore ? 150 : 0;
        EXPECT_EQ(repeatStep(state, c.down, c.repeats, 16, c.presses), c.fires);
        EXPECT_EQ(state.held, c.heldAfter);
        EXPECT_EQ(state.timer, 0) << "the repeat delay starts again from the press";
    }
}

TEST(AutoRepeat, AHeldPressRepeatsAfterTheDelayAndIsNotCountedAgain) {
    KeyRepeat state;
    EXPECT_EQ(repeatStep(state, true, true, 20, 1), 1);  // the press
    std::vector<int> fires;
    for (int frame = 0; frame < 9; ++frame) fires.push_back(repeatStep(state, true, true, 20, 0));
    EXPECT_EQ(fires, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1})) << "first repeat after 160 ms held";
    EXPECT_EQ(repeatStep(state, true, false, 500, 0), 0) << "a rotation held long does not repeat";
}

TEST(BoardPlacement, OnePlayerIsCentred) {
    Rectangle area = boardsArea(1);
    EXPECT_FLOAT_EQ(area.width, 431);
    EXPECT_FLOAT_EQ(area.x, (1280 - 431) / 2.0f);
    EXPECT_FLOAT_EQ(area.y, 106);
    EXPECT_FLOAT_EQ(area.height, 566);
    EXPECT_FLOAT_EQ(sideColumnX(0, 1), area.x + 20);
    EXPECT_FLOAT_EQ(boardX(0, 1), area.x + 145);
}

TEST(BoardPlacement, TheSecondPlayerHasItsPreviewsOnTheRight) {
    Rectangle area = boardsArea(2);
    EXPECT_FLOAT_EQ(area.width, 862);
    EXPECT_FLOAT_EQ(area.x, 209);
    EXPECT_FLOAT_EQ(sideColumnX(0, 2), 229);
    EXPECT_FLOAT_EQ(boardX(0, 2), 354);
    EXPECT_FLOAT_EQ(boardX(1, 2), 660);
    EXPECT_FLOAT_EQ(sideColumnX(1, 2), 941);
    // Both columns stay inside the area: the right side column ends 20 short of its edge.
    EXPECT_FLOAT_EQ(sideColumnX(1, 2) + 110 + 20, area.x + area.width);
}

TEST(BoardPlacement, CellsAre26UnitsInsideThePanelBorder) {
    Rectangle first = cellRect(354, 0, 0);
    EXPECT_FLOAT_EQ(first.x, 357);
    EXPECT_FLOAT_EQ(first.y, 129);
    EXPECT_FLOAT_EQ(first.width, 26);
    Rectangle last = cellRect(354, 19, 9);
    EXPECT_FLOAT_EQ(last.x + last.width, 354 + 266 - 3);
    EXPECT_FLOAT_EQ(last.y + last.height, 126 + 526 - 3);
}

}  // namespace
