// The local tournament as players meet it in the real window: setting up the
// players, the bracket file, playing a match to its end, quitting in the
// middle of a match, a bracket of sixteen on the canvas and the reset dialog.
//
// The window keeps its start size of 1280x720, so canvas units are pixels.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int TOLERANCE = 40;  // filtering and multisampling soften edges

constexpr Rgb rgb(unsigned hex) { return Rgb{int(hex >> 16 & 0xFF), int(hex >> 8 & 0xFF), int(hex & 0xFF)}; }
constexpr Rgb CYAN = rgb(0x00F0F0);
constexpr Rgb RESET_RED = rgb(0xFF0055);
constexpr Rgb WINNER_GREEN = rgb(0x00FF88);
constexpr Rgb WINNER_ROW = rgb(0x005533);
constexpr Rgb NAME_ROW = rgb(0x181B26);
constexpr Rgb DIALOG_FILL = rgb(0x181B26);
constexpr Rgb PLAY_READY = rgb(0x00AAFF);
constexpr Rgb CARD_FILL = rgb(0x232736);

// A parking place for the mouse where no widget lies, so nothing is hovered.
constexpr float PARK_X = 10, PARK_Y = 710;

const std::string FOUR_PLAYERS = "0\t0\t0\tAnna\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\t\t\n";

// A card of the bracket: columns of W = min(1220 / R, 300) centred from
// L = (1220 - R·W) / 2 + 30, cards Wc = W - 46 wide and 62 high, centred in
// slots of 556 / n from y = 144.
struct Card {
    float x, y, width;
};
Card card(int rounds, int round, int matches, int match) {
    float w = std::min(1220.0f / rounds, 300.0f);
    float left = (1220 - rounds * w) / 2 + 30;
    float slot = 556.0f / matches;
    return Card{left + round * w, 144 + match * slot + (slot - 62) / 2, w - 46};
}

bool whitish(Rgb c) { return c.r > 190 && c.g > 190 && c.b > 190; }
// The dimmed placeholder of an empty name field (0x666C85 on 0x181B26).
bool placeholderGrey(Rgb c) { return c.b > 100 && c.b < 150 && c.r > 80 && c.r < 115 && c.b - c.r > 15; }
bool orange(Rgb c) { return c.r > 170 && c.g > 110 && c.g < 200 && c.b < 70; }  // the first player, 0xFFAA00
bool red(Rgb c) { return c.r > 170 && c.g < 90 && c.b > 30 && c.b < 130; }      // a game over, 0xFF0055

// How many pixels of the canvas rectangle pass `test`.
template <typename Test>
int countPixels(const Picture& shot, float x, float y, float width, float height, Test test) {
    int count = 0;
    for (float py = y; py < y + height; ++py)
        for (float px = x; px < x + width; ++px) count += test(canvasPixel(shot, px, py)) ? 1 : 0;
    return count;
}

// Whether any pixel of the canvas rectangle passes `test`.
template <typename Test>
bool anyPixel(const Picture& shot, float x, float y, float width, float height, Test test) {
    for (float py = y; py < y + height; ++py) {
        for (float px = x; px < x + width; ++px) {
            if (test(canvasPixel(shot, px, py))) return true;
        }
    }
    return false;
}

// The leftmost column of the rectangle holding a white (text) pixel, or -1.
int firstWhiteColumn(const Picture& shot, float x, float y, float width, float height) {
    for (float px = x; px < x + width; ++px) {
        if (anyPixel(shot, px, y, 1, height, whitish)) return static_cast<int>(px);
    }
    return -1;
}

// Two equally large canvas rectangles show the same pixels.
bool samePixels(const Picture& shot, float ax, float ay, float bx, float by, float width, float height) {
    for (float dy = 0; dy < height; ++dy) {
        for (float dx = 0; dx < width; ++dx) {
            if (!near(canvasPixel(shot, ax + dx, ay + dy), canvasPixel(shot, bx + dx, by + dy), 8)) return false;
        }
    }
    return true;
}

class TournamentWindowTest : public GameWindowTest {
protected:
    std::string file() const { return game.appDataDir() + "/VelbrinStapix/tournament.txt"; }

    std::string fileText() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) const {
        fs::create_directories(fs::path(file()).parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    // Polls the file until it holds `text` (the program saves at its own pace).
    bool waitForFile(const std::string& text, Milliseconds timeout = SCREEN_TIMEOUT) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (fileText() != text) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitForNoFile(Milliseconds timeout = SCREEN_TIMEOUT) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (fs::exists(file())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void startProgram() {
        ASSERT_TRUE(game.start()) << "could not start the game";
        ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
        int width = 0, height = 0;
        ASSERT_TRUE(game.windowSize(width, height));
        ASSERT_EQ(width, 1280);
        ASSERT_EQ(height, 720);
    }

    // Clicks and moves the mouse away, so that no hover colour hides what is checked.
    void click(float x, float y) {
        ASSERT_TRUE(game.click(x, y));
        ASSERT_TRUE(game.moveMouse(PARK_X, PARK_Y));
    }

    // The main menu's "Lokales Turnier (Bracket)", below the title pictures.
    void openTournament() {
        click(640, mainMenuButtonY(1));
    }

    bool waitFor(const std::function<bool(const Picture&)>& check, Picture& shot) {
        return game.waitForScreen(check, shot);
    }
    bool waitForSetup(int count, Picture& shot) {
        int chosen = count == 4 ? 0 : count == 8 ? 1 : 2;
        return waitFor([&](const Picture& s) { return near(canvasPixel(s, 370 + 190 * chosen, 160), CYAN, TOLERANCE); },
                       shot);
    }
    bool waitForBracket(Picture& shot) {
        return waitFor([](const Picture& s) { return near(canvasPixel(s, 850, 54), RESET_RED, TOLERANCE); }, shot);
    }
    bool waitForBracketGone(Picture& shot) {
        return waitFor([](const Picture& s) { return !near(canvasPixel(s, 850, 54), RESET_RED, TOLERANCE); }, shot);
    }

    // Empties the focused name field (the names have at most 20 characters).
    void eraseField(int characters) {
        for (int i = 0; i < characters; ++i) ASSERT_TRUE(game.key("BackSpace"));
    }

    // The play button of a card, left of the triangle.
    void play(const Card& c) { click(c.x + c.width - 36, c.y + 45); }
};

TEST_F(TournamentWindowTest, SetupTrimsNamesAndFillsEmptyOnesWithTheirDefault) {
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForSetup(8, shot)) << "no setup screen with 8 players chosen";
    click(450, 172);  // "4 (Halbfinale)"
    ASSERT_TRUE(waitForSetup(4, shot)) << "4 players not chosen";

    click(640, 227);  // the first name field
    eraseField(9);    // "Spieler 1"
    ASSERT_TRUE(game.type("  Anna  "));
    ASSERT_TRUE(game.key("Tab"));
    eraseField(9);  // the second field stays empty
    ASSERT_TRUE(game.key("Return"));
    click(640, 584);  // "Turnierbaum erstellen"

    EXPECT_TRUE(waitForFile("0\t0\t0\tAnna\tSpieler 2\n"
                            "0\t0\t0\tSpieler 3\tSpieler 4\n"
                            "1\t0\t0\t\t\n"))
        << "tournament.txt holds:\n" << fileText();
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");

    Card first = card(2, 0, 2, 0), second = card(2, 0, 2, 1);
    // "Anna" starts at the text's left edge: the blanks around it are gone.
    int annaLeft = firstWhiteColumn(shot, first.x + 6, first.y + 5, 100, 25);
    int spielerLeft = firstWhiteColumn(shot, second.x + 6, second.y + 5, 100, 25);
    EXPECT_GE(annaLeft, first.x + 12) << keepScreenshot(shot, "names");
    EXPECT_LE(annaLeft, spielerLeft + 2) << "the name starts " << annaLeft - spielerLeft << " px late";
    // The empty name became "Spieler 2": the same letters as "Spieler 3" below.
    EXPECT_TRUE(anyPixel(shot, first.x + 14, first.y + 32, 40, 25, whitish));
    EXPECT_TRUE(samePixels(shot, first.x + 6, first.y + 32, second.x + 6, second.y + 5, 45, 25))
        << keepScreenshot(shot, "names");
    EXPECT_FALSE(samePixels(shot, first.x + 6, first.y + 5, second.x + 6, second.y + 5, 45, 25));
}

TEST_F(TournamentWindowTest, AFinishedMatchShowsItsWinnerAndMovesHimOn) {
    writeFile(FOUR_PLAYERS);
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");
    Card first = card(2, 0, 2, 0);
    play(first);
    ASSERT_TRUE(waitForBracketGone(shot)) << keepScreenshot(shot, "no-game");
    EXPECT_TRUE(waitForFile("0\t1\t0\tAnna\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\t\t\n")) << fileText();

    // The first player drops piece after piece until the stack tops out
    // (drops during the countdown do nothing).
    const std::string result = "0\t2\t2\tAnna\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\tBen\t\n";
    for (int i = 0; i < 120 && fileText() != result; ++i) ASSERT_TRUE(game.key("w"));
    ASSERT_EQ(fileText(), result);
    ASSERT_TRUE(game.key("Return"));  // "Zum Turnierbaum"

    Card finalCard = card(2, 1, 1, 0);
    bool shown = waitFor(
        [&](const Picture& s) {
            return near(canvasPixel(s, first.x + first.width - 20, first.y + 44), WINNER_ROW, TOLERANCE) &&
                   anyPixel(s, finalCard.x + 14, finalCard.y + 5, 40, 25, whitish);
        },
        shot);
    EXPECT_TRUE(shown) << keepScreenshot(shot, "result");
    // The loser's row keeps the plain colour; the card has no play button any more.
    EXPECT_TRUE(near(canvasPixel(shot, first.x + first.width - 20, first.y + 17), NAME_ROW, TOLERANCE));
    EXPECT_TRUE(anyPixel(shot, first.x - 2, first.y + 20, 5, 20,
                         [](Rgb c) { return near(c, WINNER_GREEN, TOLERANCE); }))
        << "the finished card has no green border";
    EXPECT_TRUE(anyPixel(shot, first.x + 14, first.y + 32, 40, 25,
                         [](Rgb c) { return near(c, WINNER_GREEN, TOLERANCE); }))
        << "the winner's name is not green";
}

TEST_F(TournamentWindowTest, AMatchInterruptedByClosingCanBePlayedAfterARestart) {
    writeFile(FOUR_PLAYERS);
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForBracket(shot));
    Card first = card(2, 0, 2, 0);
    play(first);
    ASSERT_TRUE(waitForBracketGone(shot));
    const std::string running = "0\t1\t0\tAnna\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\t\t\n";
    ASSERT_TRUE(waitForFile(running)) << fileText();
    ASSERT_TRUE(game.requestClose());
    ASSERT_EQ(game.waitForExit(), 0);
    EXPECT_EQ(fileText(), running);

    startProgram();
    openTournament();
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");
    EXPECT_TRUE(near(canvasPixel(shot, first.x + first.width - 36, first.y + 45), PLAY_READY, TOLERANCE))
        << "the interrupted match is not playable: " << keepScreenshot(shot, "restarted");
    play(first);
    EXPECT_TRUE(waitForBracketGone(shot)) << "the match did not start again";
    EXPECT_TRUE(waitForFile(running)) << fileText();

    // "Match abbrechen" in the pause menu puts the match back as well.
    ASSERT_TRUE(game.key("Escape"));
    ASSERT_TRUE(game.waitFrames(3));
    click(640, 493);
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket-after-abort");
    EXPECT_TRUE(waitForFile(FOUR_PLAYERS)) << fileText();
    EXPECT_TRUE(near(canvasPixel(shot, first.x + first.width - 36, first.y + 45), PLAY_READY, TOLERANCE));
}

// A hand-edited file: a first round of three, an empty second round, a winner
// that fits no seat, a line of junk. The bracket shows what is there, and the
// reset dialog still removes it.
TEST_F(TournamentWindowTest, AHandEditedBracketIsShownAndCanBeReset) {
    writeFile("0\t2\t7\tAnna\tBen\n0\t0\t0\tCara\tDirk\n0\t0\t0\tEva\tFinn\n"
              "\x01\xFE\xFF junk\n3\t0\t0\t\tGero\n");
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");
    Card third = card(4, 0, 3, 2);
    EXPECT_TRUE(near(canvasPixel(shot, third.x + third.width - 36, third.y + 45), PLAY_READY, TOLERANCE))
        << keepScreenshot(shot, "hand-edited");
    Card lone = card(4, 3, 1, 0);
    EXPECT_TRUE(anyPixel(shot, lone.x + 14, lone.y + 32, 40, 25, whitish)) << "\"Gero\" is not shown";

    click(950, 54);
    ASSERT_TRUE(waitFor([](const Picture& s) { return near(canvasPixel(s, 430, 420), RESET_RED, TOLERANCE); }, shot));
    click(520, 407);
    EXPECT_TRUE(waitForNoFile()) << "tournament.txt is still there";
    EXPECT_TRUE(waitForSetup(8, shot)) << keepScreenshot(shot, "no-setup");
}

// The area behind the bracket is frosted like every panel: the blurred
// background picture under a dark fill (0x0C0E14 at alpha 0.7), not the sharp
// one. The game runs with a copy of its assets whose two background pictures
// are plain red (sharp) and plain green (blurred), so the two cannot be confused.
TEST_F(TournamentWindowTest, TheBracketStandsOnTheBlurredBackground) {
    fs::path bin = fs::path(game.tempDir()) / "bin";
    fs::create_directories(bin);
    fs::copy(assetDir(), bin / "assets", fs::copy_options::recursive);
    fs::copy_file(gameExecutable(), bin / "velbrin_stapix");
    auto plainPicture = [](Rgb colour) {
        Picture picture;
        picture.width = 64;
        picture.height = 36;
        for (int i = 0; i < picture.width * picture.height; ++i)
            picture.rgba.insert(picture.rgba.end(), {static_cast<unsigned char>(colour.r),
                                                     static_cast<unsigned char>(colour.g),
                                                     static_cast<unsigned char>(colour.b), 255});
        return picture;
    };
    ASSERT_TRUE(savePng(plainPicture(rgb(0xFF0000)), (bin / "assets/pics/bg.png").string()));
    ASSERT_TRUE(savePng(plainPicture(rgb(0x00FF00)), (bin / "assets/pics/bg_blur.png").string()));

    writeFile(FOUR_PLAYERS);
    ASSERT_TRUE(game.start((bin / "velbrin_stapix").string())) << "could not start the game";
    ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");

    // Green under the fill: (0x00, 0xFF, 0x00) · 0.3 + (0x0C, 0x0E, 0x14) · 0.7.
    constexpr Rgb FROSTED = {8, 87, 14};
    // Between the two cards of the first round and beside the final's card, where nothing else is drawn.
    for (auto [x, y] : {std::pair{400.0f, 420.0f}, std::pair{560.0f, 340.0f}, std::pair{760.0f, 200.0f}}) {
        EXPECT_TRUE(near(canvasPixel(shot, x, y), FROSTED, 12))
            << describe(canvasPixel(shot, x, y)) << " at " << x << "," << y << " " << keepScreenshot(shot, "backdrop");
    }
}

TEST_F(TournamentWindowTest, ABracketOfSixteenFitsTheCanvas) {
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForSetup(8, shot));
    click(640, 227);
    eraseField(9);
    ASSERT_TRUE(game.type("Ida"));
    click(830, 172);  // "16 (Achtelfinale)": the first eight names stay, eight more join
    ASSERT_TRUE(waitForSetup(16, shot));
    click(785, 514);  // the last field; Tab goes round to the first
    ASSERT_TRUE(game.key("Tab"));
    ASSERT_TRUE(game.type("!"));
    click(640, 584);
    ASSERT_TRUE(waitForBracket(shot));
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_TRUE(game.screenshot(shot));
    std::string text = fileText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
    EXPECT_EQ(text.substr(0, text.find('\n')), "0\t0\t0\tIda!\tSpieler 2");
    EXPECT_NE(text.find("0\t0\t0\tSpieler 15\tSpieler 16\n"), std::string::npos) << text;

    for (int round = 0; round < 4; ++round) {
        int matches = 8 >> round;
        for (int m = 0; m < matches; ++m) {
            SCOPED_TRACE("round " + std::to_string(round) + " match " + std::to_string(m));
            Card c = card(4, round, matches, m);
            // Both name rows and the play button sit inside the card.
            EXPECT_TRUE(near(canvasPixel(shot, c.x + c.width - 60, c.y + 17), NAME_ROW, TOLERANCE));
            EXPECT_TRUE(near(canvasPixel(shot, c.x + c.width - 60, c.y + 44), NAME_ROW, TOLERANCE));
            EXPECT_TRUE(near(canvasPixel(shot, c.x + 3, c.y + 31), CARD_FILL, TOLERANCE));
            if (round == 0) {
                EXPECT_TRUE(near(canvasPixel(shot, c.x + c.width - 36, c.y + 45), PLAY_READY, TOLERANCE));
            }
            // Between two cards of the first round the backdrop shows.
            if (round == 0 && m + 1 < matches) {
                Rgb gap = canvasPixel(shot, c.x + c.width / 2, (c.y + 62 + card(4, 0, 8, m + 1).y) / 2);
                EXPECT_FALSE(near(gap, CARD_FILL, 6) || near(gap, NAME_ROW, 6)) << describe(gap);
            }
            // The cards end on the canvas: the backdrop shows just below the
            // last card of each column and just past the last column.
            if (m + 1 == matches) {
                Rgb below = canvasPixel(shot, c.x + c.width / 2, c.y + 62 + 3);
                EXPECT_FALSE(near(below, CARD_FILL, 6) || near(below, NAME_ROW, 6)) << "below: " << describe(below);
            }
            if (round == 3) {
                for (float y : {c.y + 17, c.y + 44}) {
                    Rgb past = canvasPixel(shot, c.x + c.width + 3, y);
                    EXPECT_FALSE(near(past, CARD_FILL, 6) || near(past, NAME_ROW, 6)) << "past: " << describe(past);
                }
            }
        }
    }
    if (HasFailure()) keepScreenshot(shot, "sixteen");
}

TEST_F(TournamentWindowTest, TheResetDialogBlocksTheBracketAndStartsTheSetupAgain) {
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForSetup(8, shot));
    click(450, 172);  // 4 players
    ASSERT_TRUE(waitForSetup(4, shot));
    click(640, 227);
    eraseField(9);
    ASSERT_TRUE(game.type("Zed"));
    click(640, 584);
    ASSERT_TRUE(waitForBracket(shot));

    // The dialog's red "Ja, löschen" and its dark panel.
    auto dialogOpen = [](const Picture& s) {
        return near(canvasPixel(s, 430, 420), RESET_RED, TOLERANCE) && near(canvasPixel(s, 400, 445), DIALOG_FILL, 12);
    };
    click(950, 54);  // "Turnier zurücksetzen"
    ASSERT_TRUE(waitFor(dialogOpen, shot)) << keepScreenshot(shot, "no-dialog");
    ASSERT_TRUE(game.key("Escape"));  // closes only the dialog
    ASSERT_TRUE(waitFor([&](const Picture& s) { return !dialogOpen(s); }, shot));
    ASSERT_TRUE(waitForBracket(shot));

    click(950, 54);
    ASSERT_TRUE(waitFor(dialogOpen, shot));
    std::string before = fileText();
    click(1155, 54);                      // "Hauptmenü" under the dialog's shade
    play(card(2, 0, 2, 1));               // a play button under the shade
    ASSERT_TRUE(game.waitFrames(5));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_TRUE(dialogOpen(shot)) << keepScreenshot(shot, "dialog-gone");
    EXPECT_EQ(fileText(), before) << "a match started behind the dialog";

    click(520, 407);  // "Ja, löschen"
    EXPECT_TRUE(waitForNoFile()) << "tournament.txt is still there";
    ASSERT_TRUE(waitForSetup(4, shot)) << keepScreenshot(shot, "no-setup");
    // The first field shows "Spieler 1" again, dimmed: the same letters as "Spieler 2" below it.
    EXPECT_TRUE(anyPixel(shot, 560, 215, 80, 25, placeholderGrey));
    EXPECT_TRUE(samePixels(shot, 560, 215, 560, 256, 70, 25)) << keepScreenshot(shot, "setup-names");
}

// A name field shows its default name dimmed until the first character is
// typed; Ctrl+A selects what was typed, so the next keys replace it; the
// field stops at 20 characters and shows them all inside its box; an empty
// field still enters the bracket under its default name.
TEST_F(TournamentWindowTest, NameFieldsShowTheirDefaultAsAPlaceholder) {
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForSetup(8, shot));
    click(450, 172);  // 4 players
    ASSERT_TRUE(waitForSetup(4, shot));
    auto field = [](int i) { return 210.0f + 41 * i; };  // top of field i: (480, y, 320, 34)
    EXPECT_GT(countPixels(shot, 480, field(0), 320, 34, placeholderGrey), 20) << keepScreenshot(shot, "placeholder");
    EXPECT_EQ(countPixels(shot, 500, field(0) + 3, 280, 28, whitish), 0) << "the default name is not dimmed";

    click(640, field(0) + 17);
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_GT(countPixels(shot, 480, field(0), 320, 34, placeholderGrey), 20) << "the placeholder went with the click";
    ASSERT_TRUE(game.type("Bob"));
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return countPixels(s, 480, field(0), 320, 34, placeholderGrey) < 5; }, shot))
        << "the placeholder stays beside the typed name: " << keepScreenshot(shot, "typed");
    ASSERT_TRUE(game.key("ctrl+a"));
    ASSERT_TRUE(game.type("Eva"));  // replaces "Bob"

    click(640, field(1) + 17);
    ASSERT_TRUE(game.type("WWWWWWWWWWWWWWWWWWWWXYZ"));  // 23 characters; the field takes 20
    ASSERT_TRUE(game.waitFrames(3));
    ASSERT_TRUE(game.screenshot(shot));
    // All of it inside the box, and filling it: neither the box's left nor its right margin is empty.
    EXPECT_EQ(countPixels(shot, 330, field(1), 148, 34, whitish), 0) << keepScreenshot(shot, "long-name");
    EXPECT_EQ(countPixels(shot, 802, field(1), 148, 34, whitish), 0) << keepScreenshot(shot, "long-name");
    EXPECT_GT(countPixels(shot, 484, field(1) + 4, 30, 26, whitish), 0) << keepScreenshot(shot, "long-name");

    click(640, field(2) + 17);
    ASSERT_TRUE(game.type("Cara"));
    ASSERT_TRUE(game.key("ctrl+a"));
    ASSERT_TRUE(game.key("BackSpace"));  // empty again: its default name
    ASSERT_TRUE(game.key("Return"));
    click(640, 584);  // "Turnierbaum erstellen"
    EXPECT_TRUE(waitForFile("0\t0\t0\tEva\tWWWWWWWWWWWWWWWWWWWW\n"
                            "0\t0\t0\tSpieler 3\tSpieler 4\n"
                            "1\t0\t0\t\t\n"))
        << "tournament.txt holds:\n" << fileText();
}

// Twenty wide letters: on the card the name ends before the play button, in
// the match it stays above its own column, not across the board, and the
// winner's lines stay inside the header and the end panel.
TEST_F(TournamentWindowTest, AWideNameFitsItsCardAndTheMatch) {
    const std::string wide(20, 'W');
    writeFile("0\t0\t0\t" + wide + "\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\t\t\n");
    startProgram();
    openTournament();
    Picture shot;
    ASSERT_TRUE(waitForBracket(shot)) << keepScreenshot(shot, "no-bracket");
    Card first = card(2, 0, 2, 0);
    float button = first.x + first.width - 42;  // the play button (button, y + 6, 36, 50)
    EXPECT_EQ(countPixels(shot, button + 2, first.y + 8, 12, 22, whitish), 0)
        << "the name runs under the play button: " << keepScreenshot(shot, "card");
    EXPECT_TRUE(near(canvasPixel(shot, button + 8, first.y + 17), PLAY_READY, TOLERANCE));
    EXPECT_GT(countPixels(shot, button - 30, first.y + 8, 20, 20, whitish), 0)
        << "the name does not fill its row: " << keepScreenshot(shot, "card");

    play(first);
    ASSERT_TRUE(waitForBracketGone(shot));
    // Two boards: 862 units wide from x 209; the first player's name line is
    // (224, 126, 120, 26), its board starts at 354.
    constexpr float NAME_X = 224, NAME_W = 120, BOARD_X = 354;
    ASSERT_TRUE(game.waitForScreen(
        [&](const Picture& s) { return countPixels(s, NAME_X, 128, NAME_W, 22, orange) > 40; }, shot))
        << "no name above the first board: " << keepScreenshot(shot, "match");
    EXPECT_EQ(countPixels(shot, BOARD_X, 126, 50, 26, orange), 0) << "the name runs across the board: "
                                                                   << keepScreenshot(shot, "match");
    EXPECT_EQ(countPixels(shot, NAME_X - 30, 126, 28, 26, orange), 0) << keepScreenshot(shot, "match");

    // The second player tops out: the wide name wins.
    const std::string result = "0\t2\t1\t" + wide + "\tBen\n0\t0\t0\tCara\tDirk\n1\t0\t0\t" + wide + "\t\n";
    for (int i = 0; i < 120 && fileText() != result; ++i) ASSERT_TRUE(game.key("Up"));
    ASSERT_EQ(fileText(), result);
    ASSERT_TRUE(game.waitForScreen(
        [](const Picture& s) { return countPixels(s, 440, 270, 400, 70, red) > 100; }, shot))
        << "no winner line: " << keepScreenshot(shot, "winner");
    // The end panel (430, 239, 420, 300) and the header banner (from x 160, at most 420 wide).
    EXPECT_EQ(countPixels(shot, 360, 263, 66, 80, red), 0) << keepScreenshot(shot, "winner");
    EXPECT_EQ(countPixels(shot, 854, 263, 66, 80, red), 0) << keepScreenshot(shot, "winner");
    EXPECT_GT(countPixels(shot, 160, 10, 200, 38, red), 40) << "no banner: " << keepScreenshot(shot, "winner");
    EXPECT_EQ(countPixels(shot, 584, 6, 270, 46, red), 0) << keepScreenshot(shot, "winner");
}

}  // namespace
}  // namespace e2e
