// The online screens' texts and the online countdown without a window.

#include "app/online_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerLabel, ShowsHostPortAndMissingEncryption) {
    struct Case {
        const char* setting;
        const char* label;
    };
    const Case cases[] = {
        {"plain:spielserver:7777", "spielserver (unverschlüsselt)"},
        {"spielserver:8443", "spielserver:8443"},
        {"spielserver", "spielserver"},
        {"plain:127.0.0.1:4000", "127.0.0.1:4000 (unverschlüsselt)"},
        {"spiel server:99999", "spiel server:99999"},  // unusable: shown as typed
        {"host:", "host:"},
        {"plain:[::1]:4000", "[::1]:4000 (unverschlüsselt)"},
        {"[2001:db8::7]", "[2001:db8::7]"},
    };
    for (const Case& c : cases) EXPECT_EQ(serverLabelFor(c.setting), c.label) << c.setting;
    EXPECT_EQ(serverLabelFor("").find(':'), std::string::npos) << "the built-in server on the default port";
}

TEST(RecordLine, SingularAndPlural) {
    EXPECT_EQ(recordLine(0, 0), "Bilanz: 0 Siege, 0 Niederlagen");
    EXPECT_EQ(recordLine(1, 1), "Bilanz: 1 Sieg, 1 Niederlage");
    EXPECT_EQ(recordLine(3, 12), "Bilanz: 3 Siege, 12 Niederlagen");
}

// "ab cd" showed "AB CD" although a code holds no blank: the field takes
// only the characters of a code, letters upper-cased as they are typed.
TEST(RoomCodeCharacter, OnlyWhatACodeCanHold) {
    struct Case {
        int typed;
        int taken;
    };
    const Case cases[] = {
        {'a', 'A'}, {'Z', 'Z'}, {'k', 'K'}, {'2', '2'}, {'9', '9'},
        {' ', 0},   {'0', 0},   {'1', 0},   {'o', 0},   {'I', 0},  {'i', 0}, {'-', 0},
        {0xE4, 0},  {0x20AC, 0}, {0, 0},    {-65, 0},   {'A' + 256, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(roomCodeCharacter(c.typed), c.taken) << "typed " << c.typed;
    std::string typed;
    for (char c : std::string("ab cd")) {
        if (int taken = roomCodeCharacter(c)) typed += static_cast<char>(taken);
    }
    EXPECT_EQ(typed, "ABCD");
}

TEST(SpacedRoomCode, BlankBetweenCharacters) {
    EXPECT_EQ(spacedRoomCode("AB3CD"), "A B 3 C D");
    EXPECT_EQ(spacedRoomCode(""), "");
}

// The server counts 3000 ms down: 2, 1, "GO!" each for one second.
TEST(CountdownView, ThreeSecondsRead2Then1ThenGo) {
    struct Case {
        double remaining;
        int numeral;
        double timer;
    };
    const Case cases[] = {
        {3000, 2, 1000}, {2500, 2, 500}, {2001, 2, 1}, {2000, 1, 1000}, {1200, 1, 200},
        {1000, 0, 1000}, {400, 0, 400},  {0, 0, 0},
    };
    for (const Case& c : cases) {
        CountdownView view = countdownView(c.remaining);
        EXPECT_EQ(view.numeral, c.numeral) << c.remaining;
        EXPECT_DOUBLE_EQ(view.timer, c.timer) << c.remaining;
    }
}

TEST(PagingLine, SevenVisibleRowsOfEight) {
    EXPECT_EQ(pagingLine(0, 7, 8), "1–7 von 8");
    EXPECT_EQ(pagingLine(1, 7, 8), "2–8 von 8");
    EXPECT_EQ(pagingLine(0, 7, 3), "1–3 von 3");
}

}  // namespace
