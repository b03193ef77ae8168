// The local game's rules inside the real App, driven by calls instead of
// keys: one App (one window on $DISPLAY) for the whole suite, a fresh game per
// test, the match's boards prepared cell by cell. Covers what the window tests
// cannot reach in reasonable time: garbage between the players, completing a
// level and unlocking the next with its save, the countdown, pause, gravity,
// and the ends of a game (a hold that tops out, a versus match with its
// tournament), and the replays the play screen records: each mode's game
// replayed from its file gives the same boards and score frame for frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/app.h"
#include "settings/replay_store.h"
#include "tests/game/match_digest.h"
#include "tests/kit/files.h"
#include "tests/kit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets a row from a pattern: '#' a garbage cell, anything else empty.
void setRow(stapix::Player& player, int row, const char* pattern) {
    for (int c = 0; c < stapix::COLUMNS; ++c) player.board[row][c] = pattern[c] == '#' ? stapix::GARBAGE : 0;
}

int filledCells(const stapix::Player& player, int row) {
    int count = 0;
    for (int c = 0; c < stapix::COLUMNS; ++c) count += stapix::cellOccupied(player.board[row][c]) ? 1 : 0;
    return count;
}

// An I piece standing upright in column 9, resting on the floor: dropping it
// locks it where it stands and completes every bottom row whose column 9 is
// the only gap.
void uprightIAtRightWall(App& app, stapix::Player& player) {
    player.piece = 1;
    player.rotation = 1;
    player.shape = stapix::rotateClockwise(stapix::baseShape(1));  // column 2 of its matrix
    player.x = 7;
    player.y = stapix::ROWS - 4;
    ASSERT_TRUE(app.play.match.engine.collide(player, player.shape, player.x, player.y + 1)) << "not resting";
}

class PlayRulesAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        appDataFolder = std::make_unique<kit::AppDataFolder>("stapix-play-rules");
        appData = appDataFolder->path;
        fs::current_path(STAPIX_GAME_DIR);  // the generated assets lie beside the game
        app = std::make_unique<App>();
    }
    static void TearDownTestSuite() {
        app.reset();
        appDataFolder.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(IsWindowReady()) << "no window: is DISPLAY set?";
        std::error_code ignored;
        fs::remove(settingsFile(), ignored);
        app->settings = Settings::defaults();
        app->tournament = Tournament{};
        app->tournament.file.clear();  // nothing is written for the versus tests
        app->controls.open = false;
    }

    static fs::path settingsFile() { return appData / "VelbrinStapix" / "settings.cfg"; }

    // A started game of the mode, past its countdown.
    App& running(PlayScreen::Mode mode, int level = 1) {
        app->play.mode = mode;
        app->play.level = level;
        startGame(*app);
        for (int second = 0; second < 4; ++second) updateGame(*app, 1000);
        EXPECT_TRUE(app->play.running);
        return *app;
    }

    static inline std::unique_ptr<kit::AppDataFolder> appDataFolder;
    static inline fs::path appData;
    static inline std::unique_ptr<App> app;
};

TEST_F(PlayRulesAppTest, CountdownCountsThreeTwoOneGoThenRuns) {
    app->play.mode = PlayScreen::Solo;
    app->play.level = 4;
    startGame(*app);
    EXPECT_EQ(app->screen, App::Game);
    EXPECT_EQ(app->play.match.seats, 1);
    EXPECT_EQ(app->play.match.dropInterval, 500);
    EXPECT_EQ(app->play.banner, "STARTE IN 3...");
    const char* banners[] = {"STARTE IN 2...", "STARTE IN 1...", "GO!", "SPIEL LÄUFT!"};
    for (const char* banner : banners) {
        EXPECT_FALSE(app->play.running);
        updateGame(*app, 1000);
        EXPECT_EQ(app->play.banner, banner);
    }
    EXPECT_TRUE(app->play.running);
    EXPECT_FALSE(app->play.countdownActive);
}

TEST_F(PlayRulesAppTest, PauseFreezesTheCountdownAndTheFall) {
    app->play.mode = PlayScreen::Endless;
    startGame(*app);
    togglePause(*app);
    updateGame(*app, 10000);
    EXPECT_TRUE(app->play.countdownActive);
    EXPECT_EQ(app->play.countdown, 3);
    togglePause(*app);
    updateGame(*app, 1000);
    EXPECT_EQ(app->play.countdown, 2);

    App& game = running(PlayScreen::Endless);
    int y = game.play.match.players[0].y;
    togglePause(game);
    updateGame(game, 5000);
    EXPECT_EQ(game.play.match.players[0].y, y);
    togglePause(game);
    updateGame(game, game.play.match.dropInterval + 1);
    EXPECT_EQ(game.play.match.players[0].y, y + 1);
}

TEST_F(PlayRulesAppTest, GravityFollowsTheLevelAndEndlessNeverSpeedsUp) {
    EXPECT_EQ(running(PlayScreen::Solo, 10).play.match.dropInterval, 120);
    EXPECT_EQ(running(PlayScreen::Endless, 10).play.match.dropInterval, 800);
    App& game = running(PlayScreen::Solo, 10);
    int y = game.play.match.players[0].y;
    updateGame(game, 120);  // not more than the interval: no step yet
    EXPECT_EQ(game.play.match.players[0].y, y);
    updateGame(game, 1);
    EXPECT_EQ(game.play.match.players[0].y, y + 1);
}

TEST_F(PlayRulesAppTest, SoftDropOnARestingPieceLocksItAtOnce) {
    App& game = running(PlayScreen::Endless);
    stapix::Player& player = game.play.match.players[0];
    game.play.match.engine.hardDropPosition(player);
    actInGame(game, 0, stapix::Action::Down);
    EXPECT_EQ(filledCells(player, stapix::ROWS - 1) + filledCells(player, stapix::ROWS - 2), 4);
    EXPECT_NE(player.piece, 0) << "the next piece comes in";
    EXPECT_EQ(player.y, 0);
}

TEST_F(PlayRulesAppTest, ClearedLinesScoreInSoloAndEndless) {
    App& game = running(PlayScreen::Endless);
    stapix::Player& player = game.play.match.players[0];
    for (int row = stapix::ROWS - 4; row < stapix::ROWS; ++row) setRow(player, row, "#########.");
    uprightIAtRightWall(game, player);
    actInGame(game, 0, stapix::Action::Drop);
    EXPECT_EQ(game.play.match.score, 800);
    EXPECT_TRUE(game.play.running);
    EXPECT_EQ(filledCells(player, stapix::ROWS - 1), 0);
}

TEST_F(PlayRulesAppTest, VersusSendsGarbageToTheOtherPlayerOnly) {
    struct Case {
        int lines, garbage;
    };
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 4}}) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        App& game = running(PlayScreen::Versus);
        stapix::Player& sender = game.play.match.players[0];
        stapix::Player& receiver = game.play.match.players[1];
        for (int row = stapix::ROWS - c.lines; row < stapix::ROWS; ++row) setRow(sender, row, "#########.");
        setRow(sender, stapix::ROWS - 1 - c.lines, "###.......");  // stays, moved down by the clear
        uprightIAtRightWall(game, sender);
        actInGame(game, 0, stapix::Action::Drop);
        EXPECT_EQ(game.play.match.score, 0) << "versus keeps no score";
        int garbageRows = 0;
        for (int row = 0; row < stapix::ROWS; ++row) garbageRows += filledCells(receiver, row) == 9 ? 1 : 0;
        EXPECT_EQ(garbageRows, c.garbage);
        // The sender's own field holds only what the clear left: its marker row
        // and the rest of the I above the cleared rows.
        EXPECT_EQ(filledCells(sender, stapix::ROWS - 1), 4 - c.lines > 0 ? 4 : 3);
    }
}

TEST_F(PlayRulesAppTest, ReachingTenThousandCompletesTheLevelAndUnlocksTheNext) {
    app->settings.unlockedLevel = 3;
    App& game = running(PlayScreen::Solo, 3);
    game.play.match.score = 9900;
    stapix::Player& player = game.play.match.players[0];
    setRow(player, stapix::ROWS - 1, "#########.");
    uprightIAtRightWall(game, player);
    actInGame(game, 0, stapix::Action::Drop);
    EXPECT_EQ(game.play.match.score, 10000);
    EXPECT_TRUE(game.play.finished);
    EXPECT_TRUE(game.play.match.levelWon);
    EXPECT_FALSE(game.play.running);
    EXPECT_EQ(player.piece, 0) << "no new piece after the won level";
    EXPECT_EQ(game.play.banner, "LEVEL 3 GESCHAFFT!");
    EXPECT_EQ(game.play.message, "Level 3 geschafft!\nLevel 4 freigeschaltet");
    EXPECT_EQ(game.settings.unlockedLevel, 4);
    EXPECT_NE(kit::readFile(settingsFile()).find("\nunlockedLevel=4\n"), std::string::npos) << "not saved";
}

TEST_F(PlayRulesAppTest, ACompletedEarlierLevelOrTheLastOneUnlocksNothing) {
    struct Case {
        int level, unlocked;
    };
    for (Case c : {Case{2, 5}, Case{10, 10}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        app->settings.unlockedLevel = c.unlocked;
        App& game = running(PlayScreen::Solo, c.level);
        game.play.match.score = 9999;
        stapix::Player& player = game.play.match.players[0];
        setRow(player, stapix::ROWS - 1, "#########.");
        uprightIAtRightWall(game, player);
        actInGame(game, 0, stapix::Action::Drop);
        EXPECT_TRUE(game.play.match.levelWon);
        EXPECT_EQ(game.play.message, "Level " + std::to_string(c.level) + " geschafft!");
        EXPECT_EQ(game.settings.unlockedLevel, c.unlocked);
        EXPECT_FALSE(fs::exists(settingsFile())) << "saved without a change";
    }
}

TEST_F(PlayRulesAppTest, AHoldThatTopsOutEndsTheGame) {
    App& game = running(PlayScreen::Endless);
    stapix::Player& player = game.play.match.players[0];
    for (int row = 0; row < 2; ++row) setRow(player, row, "..######..");  // the spawn place is taken
    game.play.match.score = 300;
    actInGame(game, 0, stapix::Action::Hold);
    EXPECT_TRUE(player.toppedOut);
    EXPECT_TRUE(game.play.finished);
    EXPECT_FALSE(game.play.running);
    EXPECT_EQ(game.play.banner, "GAME OVER");
    EXPECT_EQ(game.play.message, "Game Over\nPunkte: 300");
    actInGame(game, 0, stapix::Action::Left);  // ignored once the game is over
    togglePause(game);
    EXPECT_FALSE(game.play.paused) << "a finished game does not pause";
}

TEST_F(PlayRulesAppTest, AVersusMatchEndsWithTheOtherPlayersWinInTheTournament) {
    app->tournament.create({"Adalbert", "Brunhilde"});
    app->tournament.start(0, 0);
    app->play.playerNames[0] = "Adalbert";
    app->play.playerNames[1] = "Brunhilde";
    App& game = running(PlayScreen::Versus);
    stapix::Player& loser = game.play.match.players[0];
    for (int row = 0; row < 2; ++row) setRow(loser, row, "..######..");  // the next piece has no room
    actInGame(game, 0, stapix::Action::Drop);
    ASSERT_TRUE(loser.toppedOut);
    EXPECT_EQ(game.play.banner, "GAME OVER – Brunhilde GEWINNT!");
    EXPECT_EQ(game.play.message, "Brunhilde gewinnt!");
    EXPECT_EQ(game.tournament.rounds[0][0].winner, 2);
    EXPECT_EQ(game.tournament.champion(), "Brunhilde");
}

//-----------------------------------------------------------------------------
// Replays recorded by the play screen
//-----------------------------------------------------------------------------

using matchtest::frameDigest;

// Plays a game of the mode through the play screen (actions, then the frame's
// time, as the frame loop does) until it ends or `frames` have passed; the
// digest of every frame.
std::vector<std::uint64_t> playThroughScreen(App& app, PlayScreen::Mode mode, int level, int frames) {
    app.play.mode = mode;
    app.play.level = level;
    startGame(app);
    std::vector<std::uint64_t> shown;
    const double FRAME_TIMES[] = {1000.0 / 144, 1000.0 / 60, 16.66699981689453, 21.5};
    const stapix::Action ACTIONS[] = {stapix::Action::Left, stapix::Action::Drop, stapix::Action::RotRight,
                                      stapix::Action::Right, stapix::Action::Hold, stapix::Action::Down};
    std::uint32_t random = 12345;
    for (int frame = 0; frame < frames && !app.play.finished; ++frame) {
        for (int seat = 0; seat < app.play.match.seats && app.play.running; ++seat) {
            random = random * 1664525u + 1013904223u;
            if ((random >> 20) % 3 == 0) actInGame(app, seat, ACTIONS[(random >> 8) % std::size(ACTIONS)]);
        }
        if (app.play.finished) break;  // an action ended it: the frame has no time
        updateGame(app, FRAME_TIMES[(frame / 5) % std::size(FRAME_TIMES)]);
        shown.push_back(frameDigest(app.play.match));
    }
    shown.push_back(frameDigest(app.play.match));
    return shown;
}

std::vector<std::uint64_t> replayedFrames(const stapix::Replay& replay, stapix::Match& match) {
    std::vector<std::uint64_t> shown;
    stapix::Events events;
    stapix::startReplay(match, replay.header, events);
    for (const stapix::MatchInput& step : replay.steps) {
        stapix::replayStep(match, step, events);
        events.clear();
        if (step.seat < 0) shown.push_back(frameDigest(match));
    }
    shown.push_back(frameDigest(match));
    return shown;
}

TEST_F(PlayRulesAppTest, EachLocalGameIsKeptAsAReplayThatShowsTheSameFrames) {
    struct Case {
        PlayScreen::Mode mode;
        int level;
        int frames;
        stapix::ReplayKind kind;
    };
    const Case cases[] = {{PlayScreen::Solo, 6, 4000, stapix::ReplayKind::Solo},
                          {PlayScreen::Endless, 1, 4000, stapix::ReplayKind::Endless},
                          {PlayScreen::Versus, 1, 4000, stapix::ReplayKind::Versus},
                          {PlayScreen::Endless, 1, 700, stapix::ReplayKind::Endless}};  // left before its end
    app->play.playerNames[0] = "Anna";
    app->play.playerNames[1] = "Ben";
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.frames) + " frames");
        std::error_code ignored;
        fs::remove_all(replayFolder(), ignored);
        std::vector<std::uint64_t> played = playThroughScreen(*app, c.mode, c.level, c.frames);
        const bool finished = app->play.finished;
        const int score = app->play.match.score;
        const int loser = app->play.match.loser;
        if (!finished) startGame(*app);  // a new game: the one left is kept as abandoned
        std::vector<ReplayEntry> list = listReplays(replayFolder());
        ASSERT_EQ(list.size(), 1u);
        ASSERT_TRUE(list[0].readable) << list[0].error;
        stapix::Replay replay;
        std::string error;
        ASSERT_TRUE(loadReplay(list[0].file, replay, error)) << error;
        EXPECT_EQ(replay.header.kind, c.kind);
        EXPECT_EQ(replay.header.finished, finished);
        EXPECT_EQ(replay.header.score, score);
        if (c.mode == PlayScreen::Versus) {
            EXPECT_EQ(replay.header.names[1], "Ben");
            EXPECT_EQ(replay.header.winner, finished ? 2 - loser : 0);
        }
        stapix::Match match;
        std::vector<std::uint64_t> replayed = replayedFrames(replay, match);
        ASSERT_EQ(replayed.size(), played.size());
        for (std::size_t frame = 0; frame < played.size(); ++frame)
            ASSERT_EQ(replayed[frame], played[frame]) << "frame " << frame;
        EXPECT_EQ(match.score, score);
    }
    std::error_code ignored;
    fs::remove_all(replayFolder(), ignored);
}

TEST_F(PlayRulesAppTest, TheReplayPlayerSeeksStepsAndShowsTheEndOfEachKind) {
    std::error_code ignored;
    fs::remove_all(replayFolder(), ignored);
    playThroughScreen(*app, PlayScreen::Versus, 1, 4000);
    ASSERT_TRUE(app->play.finished);
    const std::uint64_t end = frameDigest(app->play.match);
    std::vector<ReplayEntry> list = listReplays(replayFolder());
    ASSERT_EQ(list.size(), 1u);
    std::string error;
    ASSERT_TRUE(openReplayPlayer(*app, list[0].file, error)) << error;
    EXPECT_EQ(app->screen, App::ReplayPlayer);
    ReplayPlayerState& player = app->replayPlayer;
    ASSERT_GT(player.lockTimes.size(), 3u);

    seekReplay(*app, player.lengthMs);  // the end: the boards the game ended with
    EXPECT_EQ(frameDigest(app->play.match), end);
    // Left: back to the lock before the moment shown (the top-out's lock may be the end itself).
    auto before = std::lower_bound(player.lockTimes.begin(), player.lockTimes.end(), player.lengthMs);
    ASSERT_GE(before - player.lockTimes.begin(), 2);
    stepReplay(*app, false);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(player.shownMs, *(before - 1));
    stepReplay(*app, false);
    EXPECT_EQ(player.shownMs, *(before - 2));
    const std::uint64_t atLock = frameDigest(app->play.match);
    stepReplay(*app, true);
    stepReplay(*app, false);  // back and forth: the same frame as before
    EXPECT_EQ(frameDigest(app->play.match), atLock);
    seekReplay(*app, 0);
    EXPECT_EQ(app->play.match.phase, stapix::MatchPhase::Countdown);
    player.playing = true;
    player.speed = 3;  // 4x: the rest in quarter of the time
    for (int frame = 0; frame < 100000 && player.playing; ++frame) updateReplayPlayer(*app, 1000.0 / 60);
    EXPECT_EQ(frameDigest(app->play.match), end) << "played to the end";

    // An online replay: the server's lines, the player's own seat drawn left.
    std::string board(400, '0');
    for (std::size_t i = 1; i < board.size(); i += 2) board[i] = 'A';
    board.replace(380, 2, "8A");  // row 19, column 0: garbage
    stapix::Replay online;
    online.header.kind = stapix::ReplayKind::Online;
    online.header.names[0] = "Anna";
    online.header.names[1] = "Ben";
    online.header.ownSeat = 1;
    online.header.finished = true;
    online.header.winner = 2;
    online.lines = "0 START 3000\n3000 GO\n3100 S 2 5 6 1 4 7 3 2 0 " + board + "\n3200 S 1 1 3 0 4 0 2 0 1 -\n3300 END 2 topout\n";
    fs::path written;
    ASSERT_TRUE(saveReplay(replayFolder(), online, std::chrono::system_clock::now(), error, &written)) << error;
    ASSERT_TRUE(openReplayPlayer(*app, written, error)) << error;
    EXPECT_EQ(app->play.mode, PlayScreen::OnlineMatch);
    EXPECT_EQ(app->play.playerNames[0], "Ben");
    seekReplay(*app, 3150);
    ASSERT_EQ(app->play.players.size(), 2u);
    EXPECT_EQ(app->play.players[0].board[19][0], 8) << "seat 2, the player's own, on the left";
    EXPECT_EQ(app->play.players[0].piece, 6);
    EXPECT_EQ(app->play.players[1].piece, 0);
    seekReplay(*app, 3300);
    EXPECT_EQ(app->play.players[1].piece, 3);
    EXPECT_EQ(app->play.stats[0].pieces, 1) << "the field that came with the line is a locked piece";
    seekReplay(*app, 10);
    EXPECT_EQ(app->play.players[0].board[19][0], 0);
    app->screen = App::MainMenu;
    fs::remove_all(replayFolder(), ignored);
}

}  // namespace
