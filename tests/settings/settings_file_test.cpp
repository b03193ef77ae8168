// The settings file: where it lies, what a save writes, and how damaged
// files load (defaults for what cannot be read, the rest kept).

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "config_folder.h"
#include "platform/user_folder.h"

namespace {

// The lines every version of the game has written, then those added later.
const std::string FIRST_LINES =
    "volume=0.3\nunlockedLevel=1\nonlineName=\nserver=\nonlineAccount=\nonlineToken=\nupdates=\n"
    "p1.left=key:65\np1.right=key:68\np1.down=key:83\np1.drop=key:87\np1.rotLeft=key:81\np1.rotRight=key:69\n"
    "p1.hold=key:32\n"
    "p2.left=key:263\np2.right=key:262\np2.down=key:264\np2.drop=key:265\np2.rotLeft=key:78\np2.rotRight=key:77\n"
    "p2.hold=key:344\n";
// The save tests compare a whole saved file with this text, so the order of the lines and the way
// each number is written count as much as the values. A new setting written by save needs its line
// here, at the matching place.
const std::string DEFAULT_FILE = FIRST_LINES +
    "p1.repeatDelay=160\np1.repeatInterval=60\np1.softDropInterval=60\n"
    "p2.repeatDelay=160\np2.repeatInterval=60\np2.softDropInterval=60\n"
    "effects=0.5\n";

// Compares field by field with EXPECT checks, so one run reports every field that differs instead
// of stopping at the first. The round-trip and damage tests see only what is compared here: a
// field added to Settings has to be added to this list too, or a save that loses it goes
// unnoticed.
void expectSameSettings(const Settings& actual, const Settings& expected) {
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        for (int action = 0; action < stapix::ACTION_COUNT; ++action) {
            EXPECT_EQ(actual.bindings[player][action], expected.bindings[player][action])
                << "player " << player << " action " << action;
        }
    }
    // Volume and effects pass through decimal text on their way to the file and back, so they are
    // compared with the few-ulp tolerance of EXPECT_FLOAT_EQ instead of bit for bit.
    EXPECT_FLOAT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.unlockedLevel, expected.unlockedLevel);
    EXPECT_EQ(actual.onlineName, expected.onlineName);
    EXPECT_EQ(actual.server, expected.server);
    EXPECT_EQ(actual.onlineAccount, expected.onlineAccount);
    EXPECT_EQ(actual.onlineToken, expected.onlineToken);
    EXPECT_EQ(actual.updates, expected.updates);
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        EXPECT_EQ(actual.handling[player].repeatDelay, expected.handling[player].repeatDelay) << "player " << player;
        EXPECT_EQ(actual.handling[player].repeatInterval, expected.handling[player].repeatInterval) << "player " << player;
        EXPECT_EQ(actual.handling[player].softDropInterval, expected.handling[player].softDropInterval)
            << "player " << player;
    }
    EXPECT_FLOAT_EQ(actual.effects, expected.effects);
}

#ifdef _WIN32
// Windows has no mode bits: the file is private through the access list it
// inherits from the user's own APPDATA folder, and stat shows read-write.
constexpr int PRIVATE_MODE = 0666;
#else
// Read and write for the owner, nothing for group and others. The file holds onlineToken, so any
// wider mode would show it to other users of the machine.
constexpr int PRIVATE_MODE = 0600;
#endif

// Masks off the file type bits of st_mode and keeps the permission bits along with set-user-ID,
// set-group-ID and sticky, so an unexpected special bit fails the comparison as well. A failed
// stat gives -1, which equals no masked mode, so a file that does not exist cannot pass as
// private.
int fileMode(const std::filesystem::path& path) {
    struct stat status = {};
    if (stat(path.string().c_str(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

//-----------------------------------------------------------------------------
// Where the file lies
//-----------------------------------------------------------------------------

class ConfigDirTest : public ::testing::Test {
protected:
    // Copies each value into a string, because the pointer from getenv may stop being valid once
    // the tests call setenv. An unset variable is kept as nullopt and so stays distinct from one
    // that is set but empty; configDir is tested with both.
    void SetUp() override {
        for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // The names must stand in the same order as in SetUp, since a saved value is matched to its
    // variable by index alone. The environment belongs to the whole process, so without this step
    // the tests that run later would look for their settings under /a or /x.
    void TearDown() override {
        const char* names[] = {"APPDATA", "XDG_CONFIG_HOME", "HOME"};
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
            else unsetenv(names[i]);
        }
    }
    // A null value removes the variable and "" sets it to an empty text, which lets the case table
    // express both states.
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // One entry per variable in the order SetUp reads them; nullopt means the variable was not
    // set.
    std::vector<std::optional<std::string>> saved;
};

TEST_F(ConfigDirTest, FirstOfAppDataXdgConfigHomeElseTheWorkingDirectory) {
    struct Case {
        const char* appData;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Each row sets all three variables, so nothing carries over from the row before. APPDATA and
    // XDG_CONFIG_HOME are themselves the parent of the game's folder, while HOME first gets
    // .config appended: "/h" becomes "/h/.config/VelbrinStapix". With none of them usable the
    // result is the bare working directory, without a folder of the game's own.
    const Case cases[] = {
        {"/a", "/x", "/h", "/a/VelbrinStapix"},
        {nullptr, "/x", "/h", "/x/VelbrinStapix"},
        {"", "/x", "/h", "/x/VelbrinStapix"},          // set but empty names no folder
        {nullptr, "relative", "/h", "/h/.config/VelbrinStapix"},  // XDG paths must be absolute
        {nullptr, nullptr, "/h", "/h/.config/VelbrinStapix"},
        {nullptr, nullptr, nullptr, "."},
        {nullptr, "", "", "."},
    };
    for (const Case& c : cases) {
        set("APPDATA", c.appData);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        // generic_string uses forward slashes on every system, so one table of expected paths
        // serves Windows too.
        EXPECT_EQ(platform::configDir().generic_string(), c.expected);
    }
}

//-----------------------------------------------------------------------------
// Saving and loading
//-----------------------------------------------------------------------------

using SettingsFileTest = ConfigFolderTest;

TEST_F(SettingsFileTest, NoFileGivesTheDefaults) {
    // Two fields are moved away from their defaults first. The test therefore passes only if load
    // resets the record when there is no file, and not if it just returns early and leaves the
    // record as it was.
    Settings settings;
    settings.volume = 0.9f;
    settings.onlineName = "alt";
    settings.load();
    expectSameSettings(settings, Settings::defaults());
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "loading writes nothing";
}

TEST_F(SettingsFileTest, FirstSaveCreatesTheFolderAndWritesTheDefaultLines) {
    Settings::defaults().save();
    // The comparison covers the whole text, so an extra, lost or reordered line fails here even
    // when it would load correctly.
    EXPECT_EQ(readSettingsFile(), DEFAULT_FILE);
    EXPECT_EQ(fileMode(settingsFile()), PRIVATE_MODE);
}

TEST_F(SettingsFileTest, LinesEndAsTheSystemEndsThem) {
    Settings::defaults().save();
    // The raw text is checked before any conversion, while the other tests read the file with
    // plain line feeds. rfind with position 0 can match only at the very start, which makes it a
    // prefix test.
    std::string raw = rawSettingsFile();
    std::string firstLines = std::string("volume=0.3") + SYSTEM_LINE_END + "unlockedLevel=1" + SYSTEM_LINE_END;
    EXPECT_EQ(raw.rfind(firstLines, 0), 0u) << raw;
    EXPECT_EQ(withLineFeeds(raw), DEFAULT_FILE);
}

TEST_F(SettingsFileTest, SaveReplacesTheFileKeepsItPrivateAndLeavesNoTemporaryFile) {
    writeSettingsFile("volume=1\n");
    // The old file is opened up to other users first, so the check below fails if a save takes
    // over the mode of the file it replaces. The second save then replaces a file that save itself
    // has written.
    std::filesystem::permissions(settingsFile(), std::filesystem::perms(0644));
    Settings settings;
    settings.onlineToken = "geheim";
    settings.save();
    settings.save();
    EXPECT_EQ(fileMode(settingsFile()), PRIVATE_MODE) << "the file holds the resume token";
    int files = 0;
    // The name check catches a stray file and the count catches an empty folder, so together they
    // demand exactly one entry, the settings file.
    for (const auto& entry : std::filesystem::directory_iterator(settingsFile().parent_path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "settings.cfg");
    }
    EXPECT_EQ(files, 1);
}

// Uses values that differ from the defaults and stress the format: a name with blanks, a server
// with colons, a non-ASCII account, a token with "=" inside, and bindings of all three kinds. A
// field left at its default would prove nothing here, because load also gives the default for a
// line it cannot find.
TEST_F(SettingsFileTest, RoundTripKeepsEveryFieldIncludingPadBindings) {
    Settings saved;
    saved.volume = 0.55f;
    saved.unlockedLevel = 10;
    saved.onlineName = "Gast Nr. 5";
    saved.server = "plain:127.0.0.1:7777";
    saved.onlineAccount = "M\u00e4x";
    saved.onlineToken = "abc==def=";  // only the first "=" of a line separates
    saved.updates = "plain:localhost:8080";
    saved.bindings[0][static_cast<int>(stapix::Action::Left)] = Binding{Binding::Pad, 4, 0};
    saved.bindings[0][static_cast<int>(stapix::Action::Hold)] = Binding{Binding::None, 0, 0};
    // The record and the file hold the numbers in opposite order: Binding{Pad, 5, 1} has the
    // button first, but its line reads pad:1:5. Swapping them in save and load alike would survive
    // the round trip, which is why the text itself is checked below.
    saved.bindings[1][static_cast<int>(stapix::Action::RotLeft)] = Binding{Binding::Pad, 5, 1};
    saved.bindings[1][static_cast<int>(stapix::Action::Drop)] = Binding{Binding::Pad, 17, 3};
    saved.bindings[1][static_cast<int>(stapix::Action::Right)] = Binding{Binding::Key, 335, 0};
    saved.handling[0] = Handling{0, 0, 0};  // 0: at once, to the wall and to the floor
    // 500 and 200 are the upper ends of their ranges, and the zeros above are the lower ends, so
    // the round trip also shows that clamping leaves the limits themselves alone.
    saved.handling[1] = Handling{500, 200, 17};
    saved.effects = 0.35f;
    saved.save();

    std::string text = readSettingsFile();
    // The line feed at the start of the searched text ties the key to the beginning of a line, so
    // a longer key that merely ends the same way does not match.
    EXPECT_NE(text.find("\np2.rotLeft=pad:1:5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\np1.hold=none\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("volume=0.55\nunlockedLevel=10\nonlineName=Gast Nr. 5\n", 0), 0u) << text;

    Settings loaded;
    loaded.load();
    expectSameSettings(loaded, saved);
}

TEST_F(SettingsFileTest, AFileWithoutTheHandlingAndEffectsLinesLoadsTheirDefaults) {
    // FIRST_LINES ends before the handling and effects lines, as a file written before those
    // settings existed does. The numbers are also spelled out below, so a changed default fails
    // here even though both sides of the first comparison would change together.
    Settings settings = loadFrom(FIRST_LINES);
    expectSameSettings(settings, Settings::defaults());
    EXPECT_EQ(settings.handling[0], (Handling{160, 60, 60}));
    EXPECT_EQ(settings.handling[1], (Handling{160, 60, 60}));
    EXPECT_FLOAT_EQ(settings.effects, 0.5f);
}

TEST_F(SettingsFileTest, HandlingAndEffectsLinesAreClampedIntoTheirRanges) {
    struct Case {
        const char* text;
        Handling first;
        float effects;
    };
    // A number outside its range moves to the nearest limit: 900 becomes 500 and -5 becomes 0. A
    // value that is no usable number leaves the default. The soft-drop interval copies the repeat
    // interval only when it has no line of its own: an interval of 30 alone gives {160, 30, 30},
    // but with softDropInterval=10 the 10 stays, even though that line comes first. The choice
    // thus cannot depend on the order of the lines.
    const Case cases[] = {
        {"p1.repeatDelay=900\n", {500, 60, 60}, 0.5f},
        {"p1.repeatDelay=-5\n", {0, 60, 60}, 0.5f},
        {"p1.repeatDelay=0\np1.repeatInterval=0\np1.softDropInterval=0\n", {0, 0, 0}, 0.5f},
        {"p1.repeatInterval=250\np1.softDropInterval=1000\n", {160, 200, 200}, 0.5f},
        {"p1.repeatDelay=99999999999999999999\n", {160, 60, 60}, 0.5f},  // does not fit an int: skipped
        {"p1.repeatDelay=abc\n", {160, 60, 60}, 0.5f},
        {"p1.repeatDelay=120ms\r\n", {120, 60, 60}, 0.5f},              // the longest number prefix
        {"p1.repeatInterval=30\n", {160, 30, 30}, 0.5f},  // no soft-drop line: it follows the interval
        {"p1.softDropInterval=10\np1.repeatInterval=30\n", {160, 30, 10}, 0.5f},
        {"p1.RepeatDelay=10\np3.repeatDelay=10\np1.repeatDelay =10\n", {160, 60, 60}, 0.5f},
        {"effects=1.5\n", {160, 60, 60}, 1.0f},
        {"effects=-0.2\n", {160, 60, 60}, 0.0f},
        {"effects=0\n", {160, 60, 60}, 0.0f},
        {"effects=nan\n", {160, 60, 60}, 0.5f},
        {"effects=abc\n", {160, 60, 60}, 0.5f},
        {"effects=1e400\n", {160, 60, 60}, 0.5f},
    };
    for (const Case& c : cases) {
        Settings settings = loadFrom(c.text);
        EXPECT_EQ(settings.handling[0], c.first) << c.text;
        // Every row names only player 1, or a key that matches nobody, so player 2 must keep the
        // defaults. This catches a value that lands in the wrong player's slot.
        EXPECT_EQ(settings.handling[1], Handling{}) << c.text;
        EXPECT_FLOAT_EQ(settings.effects, c.effects) << c.text;
    }
    // The same rules for player 2: the soft-drop line keeps its 5 while the repeat interval, which
    // has no line, stays at 60.
    Settings second = loadFrom("p2.repeatDelay=70\np2.softDropInterval=5\n");
    EXPECT_EQ(second.handling[0], Handling{});
    EXPECT_EQ(second.handling[1], (Handling{70, 60, 5}));
}

// The two resets must not reach into each other's data. Each half changes the part that the
// following call has to leave alone, and only then calls it.
TEST_F(SettingsFileTest, ResetHandlingLeavesTheBindingsAndResetControlsTheHandling) {
    Settings settings;
    settings.handling[1] = Handling{10, 20, 30};
    settings.bindings[0][static_cast<int>(stapix::Action::Left)] = Binding{Binding::Key, 74, 0};
    settings.resetHandling();
    EXPECT_EQ(settings.handling[1], Handling{});
    EXPECT_EQ(settings.bindings[0][static_cast<int>(stapix::Action::Left)], (Binding{Binding::Key, 74, 0}));
    settings.handling[0] = Handling{10, 20, 30};
    settings.resetControls();
    EXPECT_EQ(settings.handling[0], (Handling{10, 20, 30}));
}

TEST_F(SettingsFileTest, VolumeIsWrittenInItsShortestForm) {
    struct Case {
        float volume;
        const char* line;
    };
    // Numbers carry at most six significant digits and no trailing zeros, so 1.0f is written as
    // "1" and 0.123456789f is rounded to 0.123457. The line feed in each expected text makes the
    // match cover the whole number; without it "volume=1" would also accept "volume=1.5".
    const Case cases[] = {{0.3f, "volume=0.3\n"}, {1.0f, "volume=1\n"}, {0.0f, "volume=0\n"},
                          {0.05f, "volume=0.05\n"}, {0.123456789f, "volume=0.123457\n"}};
    for (const Case& c : cases) {
        Settings settings;
        settings.volume = c.volume;
        settings.save();
        EXPECT_EQ(readSettingsFile().rfind(c.line, 0), 0u) << c.line;
    }
}

TEST_F(SettingsFileTest, ValuesAreReadLikeTheFileAlwaysWasRead) {
    struct Case {
        const char* text;
        float volume;
        int level;
    };
    // Unlike the handling and effects lines, these two are not clamped: a volume outside 0 to 1 or
    // a level outside 1 to 10 ends at its default, so volume=1.5 gives 0.3 and not 1. Each row
    // checks both fields, which also shows that a bad line for one leaves the other untouched.
    const Case cases[] = {
        {"volume=1.5\n", 0.3f, 1},          // out of range
        {"volume=-0.1\n", 0.3f, 1},
        {"volume=0.55abc\n", 0.55f, 1},     // the longest number prefix
        {"volume=abc\n", 0.3f, 1},
        {"volume=0\n", 0.0f, 1},
        {"volume=  0.7\n", 0.7f, 1},        // leading blanks skipped
        {"volume=+0.25\n", 0.25f, 1},
        {"volume=nan\n", 0.3f, 1},
        {"volume=inf\n", 0.3f, 1},
        {"volume=1e400\n", 0.3f, 1},        // beyond a float
        {"volume = 0.5\n", 0.3f, 1},        // key "volume " is not "volume"
        {"Volume=0.5\n", 0.3f, 1},
        {"volume=0.2\nvolume=0.4\n", 0.4f, 1},  // the later line wins
        {"unlockedLevel=10\n", 0.3f, 10},
        {"unlockedLevel=11\n", 0.3f, 1},
        {"unlockedLevel=0\n", 0.3f, 1},
        {"unlockedLevel=-3\n", 0.3f, 1},
        {"unlockedLevel=7x\n", 0.3f, 7},
        {"unlockedLevel= +4\n", 0.3f, 4},
        {"unlockedLevel=99999999999999999999\n", 0.3f, 1},  // does not fit an int
        {"unlockedLevel=\n", 0.3f, 1},
        {"volume=0.6\r\nunlockedLevel=5\r\n", 0.6f, 5},   // Windows line ends
        {"unlockedLevel=3", 0.3f, 3},                      // no line feed at the end
    };
    for (const Case& c : cases) {
        Settings settings = loadFrom(c.text);
        EXPECT_FLOAT_EQ(settings.volume, c.volume) << c.text;
        EXPECT_EQ(settings.unlockedLevel, c.level) << c.text;
    }
}

TEST_F(SettingsFileTest, TextValuesAreVerbatimBesideOneCarriageReturn) {
    // The key ends at the first "=", so the token keeps "a=b==". At the end of a line the line
    // feed and one carriage return are dropped: "x\r\r\n" leaves "x\r". Blanks belong to the
    // value, as the server line shows.
    Settings settings = loadFrom("onlineName=Gast\r\nonlineToken=a=b==\nserver= host :1 \nupdates=x\r\r\n");
    EXPECT_EQ(settings.onlineName, "Gast");
    EXPECT_EQ(settings.onlineToken, "a=b==");
    EXPECT_EQ(settings.server, " host :1 ");
    EXPECT_EQ(settings.updates, "x\r");
}

TEST_F(SettingsFileTest, BindingLines) {
    using enum stapix::Action;
    struct Case {
        const char* line;
        int player;
        stapix::Action action;
        Binding expected;
    };
    // A known key with an unknown kind such as mouse:1, or with no value, clears the binding
    // instead of keeping the default. With key or pad the kind is kept and a number that cannot be
    // read becomes 0. For "pad:3-9" the 3 is read, one character is skipped and the 9 is read,
    // giving {Pad, 9, 3}; for "pad:x:9" reading stops at the x, so both numbers are 0.
    const Case cases[] = {
        {"p2.rotLeft=pad:1:5", 1, RotLeft, {Binding::Pad, 5, 1}},
        {"p1.left=none", 0, Left, {}},
        {"p1.left=", 0, Left, {}},
        {"p1.left=mouse:1", 0, Left, {}},
        {"p1.left=key:abc", 0, Left, {Binding::Key, 0, 0}},
        {"p1.left=key:", 0, Left, {Binding::Key, 0, 0}},
        {"p1.left=key", 0, Left, {Binding::Key, 0, 0}},
        {"p1.left=key:74\r", 0, Left, {Binding::Key, 74, 0}},
        {"p1.left=key: 74x", 0, Left, {Binding::Key, 74, 0}},
        {"p1.drop=key:32", 0, Drop, {Binding::Key, 32, 0}},
        {"p2.hold=pad:3:17", 1, Hold, {Binding::Pad, 17, 3}},
        {"p2.hold=pad:3-9", 1, Hold, {Binding::Pad, 9, 3}},   // any one separator character
        {"p2.hold=pad:x:9", 1, Hold, {Binding::Pad, 0, 0}},   // a failed number stops the rest
        {"p2.hold=pad:2", 1, Hold, {Binding::Pad, 0, 2}},
        {"p2.hold=pad:-1:7", 1, Hold, {Binding::Pad, 7, -1}}, // kept, but never held (input tests)
    };
    for (const Case& c : cases) {
        // The line feed is added here, so the row that ends in \r becomes a Windows line end.
        Settings settings = loadFrom(std::string(c.line) + "\n");
        const int action = static_cast<int>(c.action);
        EXPECT_EQ(settings.bindings[c.player][action], c.expected) << c.line;
        // Starts from the defaults and changes the one expected slot, so the full comparison shows
        // that a binding line alters nothing else.
        Settings expected;
        expected.bindings[c.player][action] = c.expected;
        expectSameSettings(settings, expected);
    }
}

TEST_F(SettingsFileTest, UnknownBindingKeysAreIgnored) {
    // Each key misses a valid one by a little: a player number outside 1 and 2, a capital letter,
    // a blank before "=", an action that is too long or empty, or a second digit. Matching has to
    // be exact; cutting or trimming the key would rebind player 1 or 2.
    for (const char* line : {"p3.left=key:74", "p1.Left=key:74", "p1.left =key:74", "p0.left=key:74",
                             "p1.leftx=key:74", "p1.=key:74", "p12.left=key:74", "P1.left=key:74"}) {
        expectSameSettings(loadFrom(std::string(line) + "\n"), Settings::defaults());
    }
}

//-----------------------------------------------------------------------------
// Damaged files
//-----------------------------------------------------------------------------

TEST_F(SettingsFileTest, DamagedFileKeepsTheLinesThatCanBeRead) {
    std::string junk;
    // 7919 is odd, so any 256 steps in a row produce every byte value once. The 3000 bytes
    // therefore contain each value at least eleven times, and the same ones on every run.
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 7919) % 256);  // NUL bytes, "=", line feeds
    // Readable lines stand between the damage, so the reader has to find its place again after
    // each piece. Repeated keys show two outcomes: unlockedLevel=abc leaves the earlier 4
    // standing, while volume=7 displaces the earlier 0.75 and ends at the default 0.3.
    std::string text = junk + "\nvolume=0.75\n" + std::string(200000, 'x') + "=1\n" +
                       "onlineName=" + std::string(100000, 'n') + "\n" + "unlockedLevel=4\n" +
                       "colour=blue\n=\n==\nunlockedLevel=abc\np1.left=key:74\nvolume=7\n" + junk +
                       "\nonlineAccount=Ada\n" + "onlineToken=" + std::string(300, 't');
    Settings settings = loadFrom(text);

    Settings expected;
    expected.volume = 0.3f;  // the later volume=7 is out of range
    expected.unlockedLevel = 4;
    expected.bindings[0][static_cast<int>(stapix::Action::Left)] = Binding{Binding::Key, 74, 0};
    expected.onlineAccount = "Ada";
    expected.onlineToken = std::string(300, 't');  // the last line, without a line feed
    expectSameSettings(settings, expected);  // the overlong onlineName line is skipped as a whole
}

TEST_F(SettingsFileTest, PureBinaryFileGivesTheDefaults) {
    std::string junk;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned multiplication wraps without undefined behaviour, and the shift takes the top
        // byte of the product, so the bytes look irregular but are the same on every run.
        char c = static_cast<char>((i * 2654435761u) >> 24);
        junk += c == '=' ? '\0' : c;  // without "=" no line can name a key
    }
    expectSameSettings(loadFrom(junk), Settings::defaults());
}

TEST_F(SettingsFileTest, UnreadableFileGivesTheDefaults) {
    // A folder at this path exists but cannot be read as a file, which is a different case from no
    // file at all. The level is set to 5 first, so load must reset the record here too.
    std::filesystem::create_directories(settingsFile());  // a folder where the file should be
    Settings settings;
    settings.unlockedLevel = 5;
    settings.load();
    expectSameSettings(settings, Settings::defaults());
}

}  // namespace
