// The window settings from the environment: STAPIX_MSAA and STAPIX_FPS.

#include <gtest/gtest.h>

#include "app/window_options.h"

namespace {

struct FrameRateCase {
    const char* setting;
    int framesPerSecond;
};

// 144 is both the upper limit and the fallback, so the "144" row passes either way; "1" and "30"
// show that a setting is really read. "99999999999" does not fit a 32-bit int.
const FrameRateCase FRAME_RATES[] = {
    {nullptr, 144}, {"30", 30},  {"1", 1},      {"144", 144}, {"0", 144},  {"-5", 144},
    {"145", 144},   {"", 144},   {"30x", 144},  {" 30", 144}, {"abc", 144}, {"99999999999", 144},
};

TEST(WindowOptions, FrameRateFromTheEnvironmentOnlyWhenItIsAWholeNumberUpTo144) {
    for (const FrameRateCase& c : FRAME_RATES) {
        // EXPECT_EQ lets the loop go on, so the trace tells which row failed.
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        EXPECT_EQ(window_options::framesPerSecond(c.setting), c.framesPerSecond);
    }
}

TEST(WindowOptions, OnlyZeroSwitchesMultisamplingOff) {
    EXPECT_TRUE(window_options::multisampling(nullptr));
    EXPECT_TRUE(window_options::multisampling("1"));
    EXPECT_TRUE(window_options::multisampling(""));
    EXPECT_FALSE(window_options::multisampling("0"));
}

}  // namespace
