// The game window as a player meets it: title, scaling of the canvas and the
// background into a resized window, Escape, closing, quitting from the menu,
// a start without any asset folder, and the asset folder of an installed game.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr float CREST_X = 1185, CREST_Y = 609, CREST_WIDTH = 80, CREST_HEIGHT = 96;
constexpr Rgb CLEAR_COLOUR = {0x0F, 0x11, 0x1A};
constexpr int SCREEN_TOLERANCE = 40;  // filtering, mipmaps and multisampling blur edges a little

// A point of the crest picture (as a fraction of its size) inside an area of
// one opaque colour, so that the scaled and filtered picture shows that same
// colour there on screen.
struct CrestSample {
    float fx = 0, fy = 0;
    Rgb colour;
};

std::vector<CrestSample> flatSamples(const Picture& crest) {
    constexpr int GRID = 24;
    // Wide enough for the filter footprint when the picture is drawn smaller.
    const int radius = std::max(2, crest.width / 32);
    std::vector<CrestSample> samples;
    for (int i = 0; i < GRID; ++i) {
        for (int j = 0; j < GRID; ++j) {
            int cx = static_cast<int>((i + 0.5f) / GRID * crest.width);
            int cy = static_cast<int>((j + 0.5f) / GRID * crest.height);
            Rgb centre = crest.at(cx, cy);
            bool flat = true;
            for (int y = cy - radius; y <= cy + radius && flat; ++y) {
                for (int x = cx - radius; x <= cx + radius && flat; ++x) {
                    flat = crest.alphaAt(x, y) == 255 && near(crest.at(x, y), centre, 12);
                }
            }
            if (flat) samples.push_back({(cx + 0.5f) / crest.width, (cy + 0.5f) / crest.height, centre});
        }
    }
    return samples;
}

std::vector<CrestSample> crestSamples() {
    Picture crest;
    if (!loadPng(std::string(assetDir()) + "pics/wappen.png", crest)) return {};
    return flatSamples(crest);
}

WindowPoint crestPoint(const CrestSample& sample, const Picture& shot) {
    return canvasToWindow(CREST_X + sample.fx * CREST_WIDTH, CREST_Y + sample.fy * CREST_HEIGHT, shot.width,
                          shot.height);
}

// The background picture's colour at a window point: it covers the window,
// centred, at the larger of the two scales.
Rgb backgroundAt(const Picture& background, WindowPoint p, int windowWidth, int windowHeight) {
    float scale = std::max(static_cast<float>(windowHeight) / background.height,
                           static_cast<float>(windowWidth) / background.width);
    float left = (windowWidth - background.width * scale) / 2;
    float top = (windowHeight - background.height * scale) / 2;
    return background.at(static_cast<int>((p.x - left) / scale), static_cast<int>((p.y - top) / scale));
}

// Samples whose crest colour stands out from the background behind them, so
// that a match on screen can only come from the crest.
int distinctSamples(const std::vector<CrestSample>& samples, const Picture& background, int width, int height) {
    int count = 0;
    for (const CrestSample& sample : samples) {
        WindowPoint p = canvasToWindow(CREST_X + sample.fx * CREST_WIDTH, CREST_Y + sample.fy * CREST_HEIGHT, width,
                                       height);
        if (!near(sample.colour, backgroundAt(background, p, width, height), 2 * SCREEN_TOLERANCE)) ++count;
    }
    return count;
}

bool crestShown(const Picture& shot, const std::vector<CrestSample>& samples) {
    for (const CrestSample& sample : samples) {
        WindowPoint p = crestPoint(sample, shot);
        if (!near(shot.at(p.x, p.y), sample.colour, SCREEN_TOLERANCE)) return false;
    }
    return true;
}

std::string crestMismatches(const Picture& shot, const std::vector<CrestSample>& samples) {
    std::string text;
    int shown = 0;
    for (const CrestSample& sample : samples) {
        WindowPoint p = crestPoint(sample, shot);
        Rgb seen = shot.at(p.x, p.y);
        if (near(seen, sample.colour, SCREEN_TOLERANCE) || ++shown > 5) continue;
        text += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") " + describe(seen) + " instead of " +
                describe(sample.colour) + ";";
    }
    return text;
}

// Where the main menu draws over the background, in canvas units: the menu
// panel, the crest and the version line in the lower left corner.
struct CanvasArea {
    float x, y, width, height;
};
const CanvasArea MENU_OVER_BACKGROUND[] = {{400, 20, 480, 680}, {1175, 599, 100, 116}, {0, 675, 220, 45}};

bool overBackground(WindowPoint p, int width, int height) {
    for (const CanvasArea& a : MENU_OVER_BACKGROUND) {
        WindowPoint from = canvasToWindow(a.x, a.y, width, height);
        WindowPoint to = canvasToWindow(a.x + a.width, a.y + a.height, width, height);
        if (p.x >= from.x && p.x < to.x && p.y >= from.y && p.y < to.y) return false;
    }
    return true;
}

// The mean difference per channel between the main menu on screen and the
// background picture covering a window of the screenshot's size, over a grid
// of points outside what the menu draws on top (3x3 pixels each, as the
// picture is filtered): a few levels when the picture covers the window the
// right way up, tens when it is upside down, drawn for another window size
// or missing.
double backgroundDifference(const Picture& shot, const Picture& background) {
    double sum = 0;
    int count = 0;
    for (int y = 8; y < shot.height - 8; y += shot.height / 30) {
        for (int x = 8; x < shot.width - 8; x += shot.width / 40) {
            if (!overBackground({x, y}, shot.width, shot.height)) continue;
            int seen[3] = {}, expected[3] = {};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    Rgb a = shot.at(x + dx, y + dy);
                    Rgb b = backgroundAt(background, {x + dx, y + dy}, shot.width, shot.height);
                    seen[0] += a.r, seen[1] += a.g, seen[2] += a.b;
                    expected[0] += b.r, expected[1] += b.g, expected[2] += b.b;
                }
            }
            for (int c = 0; c < 3; ++c) sum += std::abs(seen[c] - expected[c]) / 9.0;
            count += 3;
        }
    }
    return count == 0 ? 255 : sum / count;
}

constexpr double BACKGROUND_TOLERANCE = 3;

class WindowTest : public GameWindowTest {
protected:
    void startGame(const std::string& executable = gameExecutable(), const std::string& workDir = "") {
        ASSERT_TRUE(game.start(executable, workDir)) << "could not start " << executable;
        ASSERT_TRUE(game.waitForWindow()) << "no window appeared; program output:\n" << game.output();
    }
};

TEST_F(WindowTest, OpensAt1280x720WithItsTitle) {
    startGame();
    EXPECT_EQ(game.windowTitle(), "Velbrin Stapix");
    int width = 0, height = 0;
    ASSERT_TRUE(game.windowSize(width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

// 4x multisampling smooths the edges unless STAPIX_MSAA=0 switches it off
// (the other window tests run without it: it costs the software renderer
// nearly half of each frame).
TEST_F(WindowTest, DrawsWithFourSamplesPerPixelUnlessSwitchedOff) {
    struct Case {
        const char* value;
        int samples;
    };
    for (Case c : {Case{"1", 4}, Case{"0", 0}}) {
        SCOPED_TRACE(std::string("STAPIX_MSAA=") + c.value);
        ::setenv("STAPIX_MSAA", c.value, 1);  // the harness passes it on to the game
        Game window;
        bool started = window.start() && window.waitForWindow();
        ::unsetenv("STAPIX_MSAA");
        ASSERT_TRUE(started) << window.output();
        EXPECT_EQ(window.multisampling(), c.samples);
    }
}

// The canvas keeps its aspect ratio: s = min(h / 720, w / 1280), centred.
struct WindowSizeCase {
    int width, height;
    float scale;
    int offsetX, offsetY;  // where the canvas's top-left corner lands
};

const WindowSizeCase WINDOW_SIZES[] = {
    {1920, 1080, 1.5f, 0, 0},  // fills the window exactly
    {1280, 1000, 1.0f, 0, 140},  // bands of 140 pixels above and below
    {1600, 720, 1.0f, 160, 0},  // bands of 160 pixels left and right
};

TEST_F(WindowTest, CrestKeepsItsCanvasPlaceAtEveryWindowSize) {
    std::vector<CrestSample> samples = crestSamples();
    ASSERT_GE(samples.size(), 4u) << "the crest picture " << assetDir() << "pics/wappen.png is missing or has no "
                                  << "areas of one colour to compare";
    Picture background;
    ASSERT_TRUE(loadPng(std::string(assetDir()) + "pics/bg.png", background));
    startGame();
    for (const WindowSizeCase& size : WINDOW_SIZES) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_GE(distinctSamples(samples, background, size.width, size.height), 3)
            << "too few crest colours differ from the background behind them to tell the two apart";
        WindowPoint corner = canvasToWindow(0, 0, size.width, size.height);
        WindowPoint crestCorner = canvasToWindow(CREST_X, CREST_Y, size.width, size.height);
        ASSERT_EQ(corner.x, size.offsetX);
        ASSERT_EQ(corner.y, size.offsetY);
        ASSERT_EQ(crestCorner.x, size.offsetX + static_cast<int>(size.scale * CREST_X));
        ASSERT_EQ(crestCorner.y, size.offsetY + static_cast<int>(size.scale * CREST_Y));

        ASSERT_TRUE(game.resize(size.width, size.height)) << "the window did not take the new size";
        Picture shot;
        bool shown = game.waitForScreen(
            [&](const Picture& s) { return s.width == size.width && s.height == size.height && crestShown(s, samples); },
            shot);
        EXPECT_TRUE(shown) << "crest not at its scaled place:" << crestMismatches(shot, samples);
    }
}

// The background picture covers the whole window, bands included, the right
// way up: at the start and after each change of the window's size.
TEST_F(WindowTest, BackgroundCoversTheWholeWindowAtEverySize) {
    Picture background;
    ASSERT_TRUE(loadPng(std::string(assetDir()) + "pics/bg.png", background));
    startGame();
    Picture shot;
    ASSERT_TRUE(game.screenshot(shot));
    EXPECT_LT(backgroundDifference(shot, background), BACKGROUND_TOLERANCE) << "at the start";
    for (const WindowSizeCase& size : WINDOW_SIZES) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(game.resize(size.width, size.height)) << "the window did not take the new size";
        bool covered = game.waitForScreen(
            [&](const Picture& s) {
                return s.width == size.width && s.height == size.height &&
                       backgroundDifference(s, background) < BACKGROUND_TOLERANCE;
            },
            shot);
        EXPECT_TRUE(covered) << "the background differs from the picture by " << backgroundDifference(shot, background)
                             << " levels on average";
    }
}

// Borderless windowed mode covers the whole monitor; the same key goes back.
TEST_F(WindowTest, F11AndAltEnterToggleBorderlessWindowedMode) {
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(game.displaySize(screenWidth, screenHeight));
    startGame();
    auto size = [&] {
        int width = 0, height = 0;
        game.windowSize(width, height);
        return std::to_string(width) + "x" + std::to_string(height);
    };
    for (const char* keys : {"F11", "alt+Return"}) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(game.key(keys));
        EXPECT_TRUE(game.waitForWindowSize(screenWidth, screenHeight)) << "not borderless full screen: " << size();
        ASSERT_TRUE(game.key(keys));
        EXPECT_TRUE(game.waitForWindowSize(1280, 720)) << "the window size did not come back: " << size();
    }
}

TEST_F(WindowTest, EscapeOnTheMainMenuDoesNotCloseTheProgram) {
    startGame();
    ASSERT_TRUE(game.key("Escape"));
    EXPECT_TRUE(game.waitFrames(10)) << "the program stopped drawing after Escape";
    EXPECT_TRUE(game.running());
}

TEST_F(WindowTest, CloseRequestEndsTheProgramWithExitCodeZero) {
    startGame();
    ASSERT_TRUE(game.requestClose());
    EXPECT_EQ(game.waitForExit(), 0);
}

TEST_F(WindowTest, BeendenEndsTheProgramWithExitCodeZero) {
    startGame();
    ASSERT_TRUE(game.click(640, mainMenuButtonY(5)));  // "Beenden", below "Wiederholungen"
    EXPECT_EQ(game.waitForExit(), 0);
}

// No "assets" next to the program nor in the working directory: the built-in
// font, no pictures (the crest's place shows the clear colour), no music.
TEST_F(WindowTest, RunsWithoutAnyAssetFolderAndClosesCleanly) {
    fs::path bin = fs::path(game.tempDir()) / "bin";
    fs::path work = fs::path(game.tempDir()) / "work";
    fs::create_directories(bin);
    fs::create_directories(work);
    fs::path executable = bin / "velbrin_stapix";
    fs::copy_file(gameExecutable(), executable);
    startGame(executable.string(), work.string());

    Picture shot;
    WindowPoint crestCentre = {};
    bool plain = game.waitForScreen(
        [&](const Picture& s) {
            crestCentre = canvasToWindow(CREST_X + CREST_WIDTH / 2, CREST_Y + CREST_HEIGHT / 2, s.width, s.height);
            return near(s.at(crestCentre.x, crestCentre.y), CLEAR_COLOUR, 2);
        },
        shot);
    EXPECT_TRUE(plain) << "the crest's place shows " << describe(shot.at(crestCentre.x, crestCentre.y))
                       << " instead of the clear colour";
    ASSERT_TRUE(game.requestClose());
    EXPECT_EQ(game.waitForExit(), 0);
}

// An installed game (<prefix>/games/velbrin-stapix) finds its assets in
// <prefix>/share/velbrin-stapix/ when neither its folder nor the working
// directory has an "assets" folder; one in the working directory (here an
// empty one: no pictures) still comes first.
TEST_F(WindowTest, FindsTheSharedAssetsOfAnInstalledGameAfterTheWorkingDirectory) {
    fs::path prefix = fs::path(game.tempDir()) / "usr";
    fs::create_directories(prefix / "games");
    fs::create_directories(prefix / "share");
    fs::copy_file(gameExecutable(), prefix / "games/velbrin-stapix");
    fs::copy(assetDir(), prefix / "share/velbrin-stapix", fs::copy_options::recursive);
    std::vector<CrestSample> samples = crestSamples();
    ASSERT_FALSE(samples.empty());

    struct Case {
        const char* what;
        bool assetsInWorkingDirectory;
        bool crest;
    };
    for (const Case& c : {Case{"shared folder", false, true}, Case{"working directory first", true, false}}) {
        SCOPED_TRACE(c.what);
        fs::path work = fs::path(game.tempDir()) / (c.assetsInWorkingDirectory ? "work-assets" : "work");
        fs::create_directories(c.assetsInWorkingDirectory ? work / "assets" : work);
        startGame((prefix / "games/velbrin-stapix").string(), work.string());
        Picture shot;
        bool shown = game.waitForScreen(
            [&](const Picture& s) {
                if (c.crest) return crestShown(s, samples);
                WindowPoint centre = canvasToWindow(CREST_X + CREST_WIDTH / 2, CREST_Y + CREST_HEIGHT / 2, s.width, s.height);
                return near(s.at(centre.x, centre.y), CLEAR_COLOUR, 2);
            },
            shot);
        EXPECT_TRUE(shown) << (c.crest ? "no crest:" + crestMismatches(shot, samples) : "pictures were loaded");
        ASSERT_TRUE(game.requestClose());
        EXPECT_EQ(game.waitForExit(), 0);
    }
}

}  // namespace
}  // namespace e2e
