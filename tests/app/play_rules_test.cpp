// What the play screen adds to the match core: the key auto-repeat and where
// the boards stand.

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Every fire of one action held for a second of 10 ms frames, as
// (ms since the press, what repeatStep returned).
std::vector<std::pair<int, int>> firesOverASecond(RepeatTiming timing) {
    KeyRepeat state;
    std::vector<std::pair<int, int>> fires;
    for (int ms = 0; ms <= 1000; ms += 10) {
        int fired = repeatStep(state, true, true, ms == 0 ? 0 : 10, ms == 0 ? 1 : 0, timing);
        if (fired != 0) fires.emplace_back(ms, fired);
    }
    return fires;
}

TEST(AutoRepeat, TheDelayAndIntervalOfThePlayersHandlingIncludingZero) {
    struct Case {
        Handling handling;
        bool softDrop;
        int firstRepeat;  // ms after the press
        int gap;          // ms between repeats: the interval and the frame that passes it
        int repeat;       // what each repeat returns
    };
    const Case cases[] = {
        {{160, 60, 60}, false, 170, 70, 1},  // the defaults
        {{300, 60, 60}, false, 310, 70, 1},
        {{500, 200, 200}, false, 510, 210, 1},
        {{0, 60, 60}, false, 10, 70, 1},      // no delay: repeats from the next frame
        {{160, 5, 60}, false, 170, 10, 1},    // at most one repeat a frame
        {{160, 0, 60}, false, 170, 10, REPEAT_TO_END},  // to the wall, every frame
        {{0, 0, 0}, false, 10, 10, REPEAT_TO_END},
        {{160, 0, 90}, true, 170, 100, 1},    // Down follows the soft-drop interval
        {{160, 90, 0}, true, 170, 10, REPEAT_TO_END},   // to the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.handling.repeatDelay) + ", interval " +
                     std::to_string(c.handling.repeatInterval) + ", soft drop " +
                     std::to_string(c.handling.softDropInterval) + (c.softDrop ? ", Down" : ", Left"));
        std::vector<std::pair<int, int>> expected = {{0, 1}};  // the press
        for (int ms = c.firstRepeat; ms <= 1000; ms += c.gap) expected.emplace_back(ms, c.repeat);
        EXPECT_EQ(firesOverASecond(repeatTiming(c.handling, c.softDrop)), expected);
    }
}

TEST(AutoRepeat, ARepeatAtIntervalZeroGoesToTheWallOrTheFloor) {
    stapix::Engine engine(7);
    for (int piece = 1; piece <= stapix::PIECE_COUNT; ++piece) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        stapix::Player player;
        engine.reset(player);
        for (int col = 0; col < 3; ++col) player.board[stapix::ROWS - 1][col] = stapix::GARBAGE;  // a step in the floor
        engine.spawn(player, piece);
        for (int dx : {-1, +1}) {
            stapix::Player moved = player;
            int moves = movesToWall(engine, moved, dx);
            for (int i = 0; i < moves; ++i) ASSERT_TRUE(engine.move(moved, dx));
            EXPECT_FALSE(engine.move(moved, dx)) << "one more move would pass the wall";
        }
        stapix::Player dropped = player;
        int rows = rowsToFloor(engine, dropped);
        EXPECT_GT(rows, 10);
        for (int i = 0; i < rows; ++i) ASSERT_FALSE(engine.stepDown(dropped)) << "row " << i;
        EXPECT_EQ(rowsToFloor(engine, dropped), 0);
        EXPECT_TRUE(engine.stepDown(dropped)) << "the piece rests on the floor";
        EXPECT_EQ(actionCount(REPEAT_TO_END, stapix::Action::Left, engine, player), movesToWall(engine, player, -1));
        EXPECT_EQ(actionCount(REPEAT_TO_END, stapix::Action::Right, engine, player), movesToWall(engine, player, +1));
        EXPECT_EQ(actionCount(REPEAT_TO_END, stapix::Action::Down, engine, player), rows);
        EXPECT_EQ(actionCount(2, stapix::Action::Left, engine, player), 2) << "an interval above 0 counts as it fires";
    }
    stapix::Player empty;
    empty.piece = 0;
    EXPECT_EQ(movesToWall(engine, empty, -1), 0);
    EXPECT_EQ(rowsToFloor(engine, empty), 0);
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
