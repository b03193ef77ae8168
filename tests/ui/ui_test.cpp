// The toolkit's logic that needs no window: colours, corner roundness, the
// text field's UTF-8 editing and whole-value selection, fitting text into a
// width, slider snapping, centred-text layout, cursor choice and the
// per-frame input state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

// Checks the toolkit's calculations with tables of inputs and expected results, without opening a
// window. Most of the functions tested take all they need as arguments; text fitting gets its
// measuring function passed in, so fakeWidth can replace a real font with round numbers. The frame
// tests differ: beginFrame stores the mouse and the presses, and hovered, clicked and mousePressed
// read that shared state until the next beginFrame. Colours are compared by this helper channel by
// channel, alpha included.
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::string describe(Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

TEST(Hex, SplitsChannelsAndRoundsAlpha) {
    struct Case {
        unsigned rgb;
        float alpha;
        Color expected;
    };
    // Alpha is scaled by 255 and rounded, then stored in one byte. 0.998 gives 254.49 and so 254;
    // 1.5 gives 382.5, rounded to 383, of which 383 - 256 = 127 remains. Values above 1 therefore
    // wrap and are not clamped.
    const Case cases[] = {
        {0x181B26, 1.0f, {0x18, 0x1B, 0x26, 255}},
        {0x00F0F0, 0.0f, {0x00, 0xF0, 0xF0, 0}},
        {0x123456, 0.5f, {0x12, 0x34, 0x56, 128}},  // 127.5 rounds half away from zero
        {0x123456, 0.35f, {0x12, 0x34, 0x56, 89}},  // 89.25
        {0x123456, 0.998f, {0x12, 0x34, 0x56, 254}},
        {0xFF123456, 1.0f, {0x12, 0x34, 0x56, 255}},  // bits above 23 are not a channel
        {0xFFFFFF, 1.5f, {0xFF, 0xFF, 0xFF, 127}},    // 383: only the low 8 bits are kept
    };
    for (const Case& c : cases) {
        Color got = ui::hex(c.rgb, c.alpha);
        EXPECT_TRUE(sameColor(got, c.expected)) << c.rgb << " alpha " << c.alpha << " gave " << describe(got);
    }
}

TEST(ButtonColours, DisabledFadesFillTo35AndLabelTo50PercentTruncated) {
    struct Case {
        unsigned char alpha, fill, label;
    };
    // 180 * 0.35 is exactly 63; the double product lands just below and would truncate to 62.
    const Case cases[] = {{255, 89, 127}, {200, 70, 100}, {180, 63, 90}, {20, 7, 10}, {1, 0, 0}, {0, 0, 0}};
    // Here the scaled alpha is cut off, unlike in hex, where it is rounded: 255 * 0.35 = 89.25
    // gives 89 and 255 * 0.5 = 127.5 gives 127, not 128.
    for (const Case& c : cases) {
        Color base = {40, 50, 60, c.alpha};
        // The two flags are hovered and then enabled; swapping them would still compile.
        Color fill = ui::buttonFill(base, false, false);
        // The cast makes a failure print the alpha as a number; an unsigned char would be printed
        // as a character.
        EXPECT_EQ(fill.a, c.fill) << "alpha " << int(c.alpha);
        EXPECT_EQ(ui::buttonLabelColor(base, false).a, c.label) << "alpha " << int(c.alpha);
        EXPECT_EQ(fill.r, 40);
    }
}

TEST(ButtonColours, DisabledButtonIsNeverBrightened) {
    Color base = {40, 50, 60, 255};
    // Hovered but disabled: the disabled state wins, so just the alpha changes, from 255 to 89.
    Color fill = ui::buttonFill(base, true, false);
    EXPECT_EQ(fill.r, 40);
    EXPECT_EQ(fill.g, 50);
    EXPECT_EQ(fill.b, 60);
    EXPECT_EQ(fill.a, 89);
}

TEST(ButtonColours, HoverBrightensUpTo200AndDarkensAbove) {
    struct Case {
        Color base;
        bool brighter;
    };
    // The sum of red, green and blue decides, and 200 itself still brightens. Alpha takes no part:
    // {0, 0, 0, 180} counts as 0, not 180.
    const Case cases[] = {
        {{100, 50, 50, 255}, true},   // sum 200
        {{101, 50, 50, 255}, false},  // sum 201
        {{0, 0, 0, 180}, true},
        {{255, 255, 255, 180}, false},
        {{200, 0, 0, 90}, true},
    };
    for (const Case& c : cases) {
        Color fill = ui::buttonFill(c.base, true, true);
        SCOPED_TRACE(describe(c.base) + " -> " + describe(fill));
        EXPECT_EQ(fill.a, c.base.a);  // alpha untouched
        // A single channel may stay as it is, for instance one already at its limit, so each is
        // compared with "or equal". The sum has to move strictly, or a fill that ignores hovering
        // would pass.
        if (c.brighter) {
            EXPECT_GE(fill.r, c.base.r);
            EXPECT_GE(fill.g, c.base.g);
            EXPECT_GE(fill.b, c.base.b);
            EXPECT_GT(fill.r + fill.g + fill.b, c.base.r + c.base.g + c.base.b);
        } else {
            EXPECT_LE(fill.r, c.base.r);
            EXPECT_LE(fill.g, c.base.g);
            EXPECT_LE(fill.b, c.base.b);
            EXPECT_LT(fill.r + fill.g + fill.b, c.base.r + c.base.g + c.base.b);
        }
    }
}

TEST(ButtonColours, EnabledAndNotHoveredKeepsItsColours) {
    Color base = {10, 20, 30, 40};
    EXPECT_TRUE(sameColor(ui::buttonFill(base, false, true), base));
    EXPECT_TRUE(sameColor(ui::buttonLabelColor(base, true), base));
}

// ---------------------------------------------------------------------------
// Shapes and layout
// ---------------------------------------------------------------------------

TEST(Roundness, IsRadiusOverHalfTheShorterSideCappedAtOne) {
    struct Case {
        float radius, width, height, expected;
    };
    // The value is twice the radius over the shorter side, at most 1, so 6 on 200x40 gives 12 / 40
    // = 0.3. A side of zero or less gives 0 before the division, which would otherwise yield
    // infinity or a negative roundness.
    const Case cases[] = {
        {6, 200, 40, 0.3f},    // button: 12 / 40
        {4, 300, 40, 0.2f},    // text field: 8 / 40
        {6, 8, 40, 1.0f},      // 12 / 8 capped
        {3, 200, 6, 1.0f},     // slider track: fully rounded ends
        {3, 2, 6, 1.0f},       // nearly empty filled part
        {0, 100, 100, 0.0f},
        {4, 0, 40, 0.0f},      // degenerate rectangles draw square
        {4, 40, -5, 0.0f},
        {4, -1, -1, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ui::roundness(c.radius, c.width, c.height), c.expected)
            << c.radius << " on " << c.width << "x" << c.height;
}

TEST(CentredText, LineCountFollowsEveryNewline) {
    struct Case {
        const char* text;
        int lines;
    };
    // The count is the number of newlines plus one, so an empty text still has one line and a
    // trailing newline opens another, empty one.
    const Case cases[] = {{"", 1}, {"a", 1}, {"a\n", 2}, {"\n", 2}, {"a\nb", 2}, {"a\nb\n", 3}, {"\n\n", 3}};
    for (const Case& c : cases) EXPECT_EQ(ui::lineCount(c.text), c.lines) << '"' << c.text << '"';
}

TEST(CentredText, SingleLineSitsInTheMiddleOfTheBox) {
    Rectangle r = {10, 100, 300, 80};
    float size = 20;
    float top = ui::firstLineTop(r, ui::lineCount("Spielen"), size);
    // The box runs from 100 to 180 with its middle at 140, so a line of size 20 starts at 130.
    // With one line the line spacing has no say.
    EXPECT_FLOAT_EQ(top + size / 2, r.y + r.height / 2);
}

TEST(CentredText, TrailingNewlineLiftsTheTextHalfALine) {
    // "a\n" is two lines, the empty second one takes part in the centring.
    Rectangle r = {0, 0, 100, 100};
    float size = 20;
    // Lines are 1.15 times the text size apart, here 23. Two lines put the first centre half of
    // that above the middle, 50 - 11.5 = 38.5, and its top at 28.5.
    float lineHeight = 1.15f * size;
    float top = ui::firstLineTop(r, ui::lineCount("a\n"), size);
    EXPECT_FLOAT_EQ(top + size / 2, r.y + r.height / 2 - lineHeight / 2);
}

TEST(CentredText, LinesAreSpreadSymmetricallyAroundTheCentre) {
    Rectangle r = {0, 40, 200, 60};
    float size = 18;
    float lineHeight = 1.15f * size;
    for (int n = 1; n <= 4; ++n) {
        float top = ui::firstLineTop(r, n, size);
        float firstCentre = top + size / 2;
        // The centres of n lines span n - 1 line heights. With three lines of size 18 the spacing
        // is 20.7 and the middle of the box 70, so the outer centres lie at 49.3 and 90.7 and
        // their mean is 70 again.
        float lastCentre = firstCentre + (n - 1) * lineHeight;
        EXPECT_NEAR((firstCentre + lastCentre) / 2, r.y + r.height / 2, 1e-4) << n << " lines";
    }
}

// ---------------------------------------------------------------------------
// Text field editing
// ---------------------------------------------------------------------------

TEST(TextFieldEditing, CountsCodePointsNotBytes) {
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"\u00e4", 1}, {"\u00e4b", 2}, {"Gr\u00fc\u00dfe", 5}, {"\u20ac", 1}, {"\u2022\u2022", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::codepointCount(c.text), c.count) << c.text;
}

TEST(TextFieldEditing, BackspaceRemovesOneWholeCodePoint) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"abc", "ab"},      {"a\u00e4", "a"},     {"\u00e4", ""}, {"", ""},
        {"x\u20ac", "x"},   {"\u00e4\u00e4", "\u00e4"},
        {"\x80\x80", ""},   // only continuation bytes: nothing to keep
    };
    for (const Case& c : cases) {
        std::string value = c.before;
        ui::popCodepoint(value);
        EXPECT_EQ(value, c.after) << "from " << c.before;
    }
}

TEST(TextFieldEditing, AcceptsPrintableLatinOnly) {
    struct Case {
        int codepoint;
        bool accepted;
    };
    // The accepted ranges are 32 to 126 and 160 to 383; the rows sit on both sides of each border.
    // The gap from 127 to 159 holds control characters, and the euro sign and the bullet are
    // refused although the font can draw them.
    const Case cases[] = {
        {0, false},   {9, false},    {31, false},  {32, true},     {'a', true},     {126, true},
        {127, false}, {159, false},  {160, true},  {0xE4, true},   {0xDF, true},    {383, true},
        {384, false}, {0x20AC, false}, {0x2022, false}, {0x1F600, false}, {-1, false},
    };
    for (const Case& c : cases) {
        std::string value = "x";
        EXPECT_EQ(ui::acceptsCodepoint(c.codepoint), c.accepted) << c.codepoint;
        // appendCodepoint has to agree with acceptsCodepoint and report whether it took the
        // character. The limit of 20 is far away here, so a refusal comes from the code point
        // alone.
        EXPECT_EQ(ui::appendCodepoint(value, c.codepoint, 20), c.accepted) << c.codepoint;
        EXPECT_EQ(value.size() > 1, c.accepted) << "dropped code points leave the value alone: " << c.codepoint;
    }
}

TEST(TextFieldEditing, UmlautIsTwoBytesButOneCharacter) {
    std::string value;
    EXPECT_TRUE(ui::appendCodepoint(value, 0xE4, 20));
    EXPECT_EQ(value, "\u00e4");
    EXPECT_EQ(value.size(), 2u);
    EXPECT_EQ(ui::codepointCount(value), 1);
}

TEST(TextFieldEditing, FullFieldRejectsInputButBackspaceStillWorks) {
    std::string value(19, 'a');
    // The limit counts code points, not bytes: the value has 21 bytes afterwards but just reaches
    // 20 characters. A limit on bytes would refuse the umlaut here.
    ASSERT_TRUE(ui::appendCodepoint(value, 0xE4, 20));  // 20th code point, 21 bytes
    EXPECT_EQ(ui::codepointCount(value), 20);

    EXPECT_FALSE(ui::appendCodepoint(value, 'b', 20));
    EXPECT_FALSE(ui::appendCodepoint(value, 0xDF, 20));
    EXPECT_EQ(value, std::string(19, 'a') + "\u00e4");

    ui::popCodepoint(value);  // the whole ä goes
    EXPECT_EQ(value, std::string(19, 'a'));
    EXPECT_TRUE(ui::appendCodepoint(value, 'b', 20));
    EXPECT_EQ(value, std::string(19, 'a') + "b");
}

TEST(TextFieldEditing, TypingAWordBuildsItsUtf8) {
    std::string value;
    // 0x1F600 in the middle is dropped, and the characters after it join on as if it had not been
    // typed.
    for (int ch : {int('G'), int('r'), 0xFC, 0x1F600, 0xDF, int('e')}) ui::appendCodepoint(value, ch, 20);
    EXPECT_EQ(value, "Gr\u00fc\u00dfe");
    std::string none;
    // A limit of 0 refuses even the first character, so the length is checked before anything is
    // appended.
    EXPECT_FALSE(ui::appendCodepoint(none, 'a', 0));
    EXPECT_TRUE(none.empty());
}

TEST(TextFieldEditing, PasswordShowsOneBulletPerCodePoint) {
    // The value has three bytes but two code points, so it shows two bullets; counting bytes would
    // show three.
    EXPECT_EQ(ui::shownValue("\u00e4b", true), "\u2022\u2022");
    EXPECT_EQ(ui::shownValue("geheim", true), "\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(ui::shownValue("", true), "");
    EXPECT_EQ(ui::shownValue("\u00e4b", false), "\u00e4b");
}

TEST(TextFieldEditing, CaretShowsInTheFirstHalfOfEverySecond) {
    struct Case {
        double seconds;
        bool visible;
    };
    // The part of the time after the full second decides, and 0.5 already belongs to the hidden
    // half: 12.25 shows the caret, 12.75 hides it.
    const Case cases[] = {{0.0, true}, {0.49, true}, {0.5, false}, {0.99, false}, {1.0, true}, {12.25, true}, {12.75, false}};
    for (const Case& c : cases) EXPECT_EQ(ui::caretVisible(c.seconds), c.visible) << c.seconds;
}

// Ctrl+A selects the whole value: the next character taken or Backspace
// replaces it; a character the field ignores leaves it selected.
TEST(TextFieldEditing, ASelectedValueIsReplacedByTheNextCharacterOrErased) {
    struct Case {
        const char* name;
        const char* before;
        std::vector<int> typed;  // code points; -1 stands for Backspace
        const char* after;
        bool stillSelected;
    };
    // The order inside typeCodepoint matters in two rows. The euro sign must be refused before the
    // selection is erased, or Anna would be lost. The full field must be erased before the length
    // check, or its 20 characters would block the x that replaces them.
    const Case cases[] = {
        {"typing replaces", "Spieler 1", {'J', 0xFC, 'r'}, "J\u00fcr", false},
        {"backspace empties", "Anna", {-1}, "", false},
        {"backspace then typing", "Anna", {-1, 'B'}, "B", false},
        {"an ignored character keeps it", "Anna", {0x20AC}, "Anna", true},
        {"a full field takes the replacement", "WWWWWWWWWWWWWWWWWWWW", {'x'}, "x", false},
    };
    for (const Case& c : cases) {
        std::string value = c.before;
        bool selected = true;
        for (int ch : c.typed) {
            if (ch < 0)
                ui::eraseBack(value, selected);
            else
                ui::typeCodepoint(value, selected, ch, 20, nullptr);
        }
        EXPECT_EQ(value, c.after) << c.name;
        EXPECT_EQ(selected, c.stillSelected) << c.name;
    }
    std::string value = "Anna";
    bool selected = false;
    ui::eraseBack(value, selected);
    EXPECT_EQ(value, "Ann") << "without a selection Backspace takes one character";
}

TEST(TextFieldEditing, AFilterMapsOrRefusesTypedCharacters) {
    // A filter returns the code point to insert, or 0 to refuse it. Small letters become capitals,
    // so 'a' and 'c' arrive as A and C, while the blank, the digit and the umlaut give 0 and are
    // dropped.
    ui::CharFilter upperLetters = [](int cp) { return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp >= 'A' && cp <= 'Z' ? cp : 0; };
    std::string value;
    bool selected = false;
    for (int ch : {int('a'), int(' '), int('B'), int('1'), 0xE4, int('c')}) ui::typeCodepoint(value, selected, ch, 5, upperLetters);
    EXPECT_EQ(value, "ABC");
}

// ---------------------------------------------------------------------------
// Fitting text into a width
// ---------------------------------------------------------------------------

// A fake font: every code point is `size` wide, an ellipsis half of that.
float fakeWidth(const std::string& text, float size) {
    float width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes of UTF-8 have the form 10xxxxxx; skipping them counts a character
        // once, however many bytes it has.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The ellipsis is three bytes long in UTF-8, so three bytes are compared. Its half width
        // lets the expected cuts show that the ellipsis itself is measured and not taken for a
        // normal letter.
        width += text.compare(i, 3, "\u2026") == 0 ? size / 2 : size;
    }
    return width;
}

TEST(FitText, ShrinksToTheMinimumThenCutsTheNameOnly) {
    struct Case {
        const char* name;
        const char* before;
        const char* text;
        const char* after;
        float maxWidth, size, minSize;
        const char* expected;
        float expectedSize;
    };
    // The size falls by 1 until the line fits: Anna needs 4 * 19 = 76 and then 72 of 72, and an
    // exact fit counts. At the minimum the name is cut: at size 12 nine letters and the ellipsis
    // take 108 + 6 = 114 of 120, ten would take 126. For the winner's line " gewinnt!" takes 90
    // and the ellipsis 5, which leaves 105 of 200 and so ten letters.
    const Case cases[] = {
        {"fits as it is", "", "Anna", "", 100, 20, 12, "Anna", 20},
        {"shrinks one step at a time", "", "Anna", "", 72, 20, 12, "Anna", 18},
        {"stops at the minimum and cuts", "", "WWWWWWWWWWWWWWWWWWWW", "", 120, 20, 12, "WWWWWWWWW\u2026", 12},
        {"cuts only the name", "", "WWWWWWWWWWWWWWWWWWWW", " gewinnt!", 200, 10, 10, "WWWWWWWWWW\u2026 gewinnt!", 10},
        {"keeps the words around it", "GAME OVER \u2013 ", "Bartholomew", " GEWINNT!", 400, 14, 14,
         "GAME OVER \u2013 Barthol\u2026 GEWINNT!", 14},
        {"drops blanks before the ellipsis", "", "Ab Cdefgh", "", 35, 10, 10, "Ab\u2026", 10},
        {"cuts whole umlauts", "", "\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc", "", 35, 10, 10, "\u00c4\u00d6\u00dc\u2026", 10},
        {"nothing of the name fits", "Warte auf ", "Anna", "", 105, 10, 10, "Warte auf \u2026", 10},
    };
    for (const Case& c : cases) {
        ui::FittedText fitted = ui::fitLine(c.before, c.text, c.after, c.maxWidth, c.size, c.minSize, fakeWidth);
        EXPECT_EQ(fitted.text, c.expected) << c.name;
        EXPECT_EQ(fitted.size, c.expectedSize) << c.name;
    }
}

TEST(FitText, AFieldValueKeepsItsEndAndRoomForTheCaret) {
    struct Case {
        const char* shown;
        const char* reserve;
        float maxWidth;
        const char* expected;
        float expectedSize;
    };
    const Case cases[] = {
        {"Anna", "|", 100, "Anna", 18},
        {"Annabella", "|", 150, "Annabella", 15},  // 10 code points with the caret
        {"ABCDEFGHIJKLMNOPQRST", "|", 150, "\u2026JKLMNOPQRST", 12},
        {"ABCDEFGHIJKLMNOPQRST", "", 150, "\u2026IJKLMNOPQRST", 12},
        {"", "|", 100, "", 18},
    };
    for (const Case& c : cases) {
        ui::FittedText fitted = ui::fitFieldText(c.shown, c.reserve, c.maxWidth, 18, 12, fakeWidth);
        EXPECT_EQ(fitted.text, c.expected) << c.shown;
        EXPECT_EQ(fitted.size, c.expectedSize) << c.shown;
        // Measured again with the caret added, so an expected text that is itself too wide would
        // be noticed as well.
        EXPECT_LE(fakeWidth(fitted.text + c.reserve, fitted.size), c.maxWidth) << c.shown;
    }
}

// ---------------------------------------------------------------------------
// Slider
// ---------------------------------------------------------------------------

TEST(Slider, FarLeftIsZeroAndFarRightIsTheLastStep) {
    Rectangle track = {100, 300, 200, 20};
    struct Case {
        float step, last;
    };
    const Case cases[] = {{0.05f, 1.0f}, {0.1f, 1.0f}, {0.3f, 0.9f} /* 1/0.3 rounds to 3 */, {1.0f, 1.0f}};
    // Both positions lie far outside the track, which runs from 100 to 300, so the fraction has to
    // be clamped to 0 and 1 before it is snapped.
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ui::sliderValue(-1000, track, c.step), 0.0f) << c.step;
        EXPECT_FLOAT_EQ(ui::sliderValue(5000, track, c.step), c.last) << c.step;
    }
}

TEST(Slider, SnapsToStepRoundingHalfAwayFromZero) {
    Rectangle track = {100, 300, 200, 20};
    struct Case {
        float t, expected;
    };
    // The fraction is divided by the step, rounded and multiplied back: 0.074 / 0.05 = 1.48 gives
    // one step, 0.51 / 0.05 = 10.2 gives ten, and 0.99 / 0.05 = 19.8 gives twenty.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.024f, 0.0f}, {0.025f, 0.05f},  // the half step goes up
        {0.074f, 0.05f}, {0.5f, 0.5f}, {0.51f, 0.5f}, {0.99f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ui::sliderValue(track.x + c.t * track.width, track, 0.05f), c.expected, 1e-6) << c.t;
}

TEST(Slider, EveryPositionLandsOnAMultipleOfTheStep) {
    Rectangle track = {100, 300, 200, 20};
    std::set<int> seen;
    // The half pixels begin and end 10 beyond the track, so both clamped ends are walked as well.
    // One step is 200 * 0.05 = 10 pixels wide, so no step can be jumped over.
    for (float x = 90; x <= 310; x += 0.5f) {
        float value = ui::sliderValue(x, track, 0.05f);
        float steps = value / 0.05f;
        EXPECT_NEAR(steps, std::round(steps), 1e-4) << "x " << x;
        // Whole step numbers are collected, since floats that differ in their last bits would
        // count as separate values.
        seen.insert(static_cast<int>(std::lround(steps)));
    }
    EXPECT_EQ(seen.size(), 21u);  // 0, 0.05, ..., 1
}

TEST(Slider, DegenerateTrackOrStepStaysInRange) {
    // Not reachable from the screens, but must not yield NaN or infinity.
    Rectangle empty = {100, 300, 0, 20};
    // With no width there is no fraction to compute, so the side decides: at or left of the
    // track's edge gives 0, right of it gives 1.
    EXPECT_FLOAT_EQ(ui::sliderValue(50, empty, 0.05f), 0.0f);
    EXPECT_FLOAT_EQ(ui::sliderValue(100, empty, 0.05f), 0.0f);
    EXPECT_FLOAT_EQ(ui::sliderValue(150, empty, 0.05f), 1.0f);
    Rectangle track = {100, 300, 200, 20};
    EXPECT_FLOAT_EQ(ui::sliderValue(150, track, 0.0f), 0.25f);  // no step: continuous
}

// ---------------------------------------------------------------------------
// Font code points, cursor and frame state
// ---------------------------------------------------------------------------

TEST(Font, RasterisesLatinAndTheGermanTypography) {
    const auto& cps = ui::fontCodepoints();
    // 95 characters from 0x20 to 0x7E, 224 from 0xA0 to 0x17F and 7 single signs make 326. The
    // second block therefore starts at index 95 and ends at 95 + 224 - 1 = 318; a change to the
    // list has to be followed in these numbers.
    ASSERT_EQ(cps.size(), 326u);
    EXPECT_EQ(cps[0], 0x20);
    EXPECT_EQ(cps[94], 0x7E);
    EXPECT_EQ(cps[95], 0xA0);
    EXPECT_EQ(cps[318], 0x17F);
    const std::vector<int> tail = {0x2013, 0x2014, 0x2022, 0x2026, 0x201E, 0x201C, 0x20AC};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), cps.end() - 7));
    EXPECT_EQ(std::set<int>(cps.begin(), cps.end()).size(), cps.size()) << "no code point twice";
    // Everything a field accepts can be drawn.
    for (int cp = 0; cp < 0x400; ++cp) {
        if (!ui::acceptsCodepoint(cp)) continue;
        EXPECT_NE(std::find(cps.begin(), cps.end(), cp), cps.end()) << cp;
    }
}

TEST(Cursor, TextCursorWinsOverHandAndNothingMeansDefault) {
    EXPECT_EQ(ui::cursorFor(true, true), MOUSE_CURSOR_IBEAM);
    EXPECT_EQ(ui::cursorFor(true, false), MOUSE_CURSOR_IBEAM);
    EXPECT_EQ(ui::cursorFor(false, true), MOUSE_CURSOR_POINTING_HAND);
    EXPECT_EQ(ui::cursorFor(false, false), MOUSE_CURSOR_DEFAULT);
}

TEST(FrameState, HoverFollowsTheFrameMouseAndTheInputSwitch) {
    Rectangle r = {100, 100, 50, 20};
    ui::beginFrame({120, 110});
    EXPECT_TRUE(ui::inputEnabled());
    EXPECT_EQ(ui::mouse().x, 120);
    EXPECT_EQ(ui::mouse().y, 110);
    EXPECT_TRUE(ui::hovered(r));
    // The mouse at (120, 110) is outside this rectangle, which ends at 50; hovering depends on the
    // position and not on the switch alone.
    EXPECT_FALSE(ui::hovered({0, 0, 50, 50}));

    ui::setInputEnabled(false);  // a modal overlay is open
    EXPECT_FALSE(ui::inputEnabled());
    EXPECT_FALSE(ui::hovered(r));
    ui::setInputEnabled(true);  // the dialog's own buttons react again
    EXPECT_TRUE(ui::hovered(r));

    // Switched off once more so that the next beginFrame has something to undo; the mouse moves
    // away as well, so the last check fails to hover because of the position.
    ui::setInputEnabled(false);
    ui::beginFrame({0, 0});  // every frame starts enabled
    EXPECT_TRUE(ui::inputEnabled());
    EXPECT_FALSE(ui::hovered(r));
}

// A click counts in the frame whose presses the loop handed over, held or
// already released, and in no later frame.
TEST(FrameState, AClickCountsInItsOwnFrameOnly) {
    Rectangle r = {100, 100, 50, 20};
    ui::Presses tap;
    tap.clicks = 1;  // released again before the frame: not held
    ui::beginFrame({120, 110}, tap);
    // mousePressed follows the count of clicks and not the held button, so a tap shorter than a
    // frame is not lost.
    EXPECT_TRUE(ui::mousePressed());
    EXPECT_TRUE(ui::clicked(r));
    EXPECT_FALSE(ui::clicked({0, 0, 50, 50})) << "the click was elsewhere";
    ui::setInputEnabled(false);
    EXPECT_FALSE(ui::clicked(r)) << "a modal overlay takes the click";

    ui::Presses held;
    held.buttonHeld = true;  // the same press, still down a frame later
    // A button that is still down brings no new click, or holding it would trigger a control again
    // in each frame.
    ui::beginFrame({120, 110}, held);
    EXPECT_FALSE(ui::mousePressed());
    EXPECT_FALSE(ui::clicked(r));
}

}  // namespace
