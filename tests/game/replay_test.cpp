// Replays: the text round trip, the refusals (unknown version, foreign and
// damaged texts), and the promise a replay makes: fed again into a fresh
// match, the recorded calls give the same boards and score frame for frame.
// The committed fixture replays/versus.txt was written by the Linux build;
// this program checks in every build (the Windows one under Wine) that the
// same calls give its exact bytes and that it replays to the same match.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "game/replay.h"
#include "tests/game/match_digest.h"
#include "replay_fixture.h"  // VERSUS_REPLAY: replays/versus.txt

namespace {

using stapix::Action;
using stapix::MatchInput;
using stapix::Replay;
using stapix::ReplayKind;

using matchtest::Digest;

// A small repeatable generator, the same in every build.
struct Lcg {
    std::uint32_t state;
    // The unsigned product wraps at 32 bits, which the language defines, so the sequence is the
    // same everywhere.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Gives a number from 0 to n - 1; n must not be 0. The shift drops the low bits, which vary
    // least.
    std::uint32_t below(std::uint32_t n) { return (next() >> 8) % n; }
};

// Frame times as a real frame loop gives them: vsync at 144 and 60 Hz,
// a float frame time turned into ms, a slow frame.
const double FRAME_TIMES[] = {1000.0 / 144, 1000.0 / 60, 16.66699981689453, 33.4, 6.944};
// Drop stands here three times in nine, so that pieces come down quickly and the field fills up.
const Action ACTIONS[] = {Action::Left, Action::Right, Action::Drop, Action::RotRight, Action::RotLeft,
                          Action::Down, Action::Drop, Action::Hold, Action::Drop};

// A match played like the play screen does (each frame: the seats' actions,
// then the frame's time), recorded as it goes; `frames` gets a digest per frame.
Replay playRecorded(stapix::MatchSetup setup, ReplayKind kind, std::uint32_t inputSeed,
                    std::vector<std::uint64_t>& frames) {
    Replay replay;
    replay.header.kind = kind;
    // The header keeps the setup that the match is started with below; a replay can rebuild the
    // same match from nothing else.
    replay.header.setup = setup;
    replay.steps.reserve(4096);
    stapix::Match match;
    stapix::Events events;
    stapix::startMatch(match, setup, events);
    Lcg lcg{inputSeed};
    // The limit ends a game that would not end by itself; `finished` then stays false.
    for (int frame = 0; frame < 6000 && match.phase != stapix::MatchPhase::Over; ++frame) {
        // During the countdown only time is recorded, since actions would have no effect.
        if (match.phase == stapix::MatchPhase::Running) {
            for (int seat = 0; seat < match.seats; ++seat) {
                // Each seat acts in about one frame out of four. The draw is made for each seat in
                // turn, so the order of the seats is part of what the input seed fixes.
                if (lcg.below(4) != 0) continue;
                Action action = ACTIONS[lcg.below(std::size(ACTIONS))];
                // Recording and playing go side by side, first the actions and then the time. A
                // replay feeds the steps back in this order, and swapping them would move an
                // action to another frame.
                stapix::recordAction(replay.steps, seat, action);
                stapix::act(match, seat, action, events);
            }
        }
        // An action ended the match, so this frame gets neither a time step nor a digest. That
        // keeps one digest per recorded time, as replayFrames() counts them.
        if (match.phase == stapix::MatchPhase::Over) break;
        // Runs of equal frames, as a steady frame rate gives them.
        double ms = FRAME_TIMES[(frame / 7) % std::size(FRAME_TIMES)];
        // Frames 0 to 6 share the first time, 7 to 13 the second, and after 35 frames the list
        // starts over. The very same double goes to the recording and to the match.
        stapix::recordTime(replay.steps, ms);
        stapix::advance(match, ms, events);
        events.clear();
        Digest digest;
        digest.add(match);
        frames.push_back(digest.value);
    }
    replay.header.finished = match.phase == stapix::MatchPhase::Over;
    replay.header.score = match.score;
    // Turns the losing seat into the winner's number counted from 1: loser 1 gives 1, loser 0
    // gives 2. With no loser the winner is 0.
    replay.header.winner = match.loser < 0 ? 0 : 2 - match.loser;
    return replay;
}

// The digest after every time step of a replay.
std::vector<std::uint64_t> replayFrames(const Replay& replay, stapix::Match& match) {
    std::vector<std::uint64_t> frames;
    stapix::Events events;
    // Sets up the caller's match from the header alone. The match is left at its final state, so
    // that the caller can check score and phase.
    stapix::startReplay(match, replay.header, events);
    for (const MatchInput& step : replay.steps) {
        stapix::replayStep(match, step, events);
        events.clear();
        // A step with a seat is an action inside a frame. Only time steps close a frame, so the
        // list lines up with the one from playRecorded().
        if (step.seat >= 0) continue;
        Digest digest;
        digest.add(match);
        frames.push_back(digest.value);
    }
    return frames;
}

stapix::MatchSetup replaySetup(stapix::MatchKind kind, std::uint32_t seed, int level = 1) {
    stapix::MatchSetup setup;
    setup.kind = kind;
    setup.seed = seed;
    setup.level = level;
    // The level played is also the highest one open, so a setup is never ahead of what has been
    // unlocked.
    setup.unlockedLevel = level;
    return setup;
}

Replay fixtureGame(std::vector<std::uint64_t>& frames) {
    // Everything that goes into this game is fixed: the match seed, the input seed 7 and the
    // header below. A change to any of them changes the written text, and the committed fixture no
    // longer matches.
    Replay replay = playRecorded(replaySetup(stapix::MatchKind::Versus, 20261216), ReplayKind::Versus, 7, frames);
    replay.header.started = "2026-12-16 06:30:00";
    replay.header.names[0] = "Anna Lena";
    // A letter outside ASCII, which must come through as the same bytes.
    replay.header.names[1] = "Bö";
    replay.header.round = "Halbfinale";
    // A set figure rather than a measured one, as a real duration would differ from run to run.
    replay.header.durationMs = 123456;
    return replay;
}

//-----------------------------------------------------------------------------
// Round trip and frame-for-frame replay
//-----------------------------------------------------------------------------

TEST(Replay, EachLocalModeReplaysFrameForFrameFromItsText) {
    struct Case {
        const char* name;
        stapix::MatchKind kind;
        ReplayKind replayKind;
        int level;
    };
    const Case cases[] = {{"solo", stapix::MatchKind::Solo, ReplayKind::Solo, 7},
                          {"endless", stapix::MatchKind::Endless, ReplayKind::Endless, 1},
                          {"versus", stapix::MatchKind::Versus, ReplayKind::Versus, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> played;
        Replay recorded = playRecorded(replaySetup(c.kind, 99, c.level), c.replayKind, 3, played);
        // Guards against a game that ends almost at once and would leave little to compare.
        ASSERT_GT(played.size(), 100u);
        Replay read;
        std::string error;
        // The comparison goes through the text, so frame times such as 1000.0 / 144 have to come
        // back as exactly the same double. A rounded one could shift a fall into another frame.
        ASSERT_TRUE(stapix::readReplay(stapix::writeReplay(recorded), read, error)) << error;
        EXPECT_EQ(read.header.setup.kind, c.kind);
        EXPECT_EQ(read.header.setup.level, c.level);
        // Runs of equal frames may be written in short form, but reading must unfold them to the
        // same number of steps.
        ASSERT_EQ(read.steps.size(), recorded.steps.size());
        stapix::Match match;
        std::vector<std::uint64_t> replayed = replayFrames(read, match);
        // Checked before the loop, which uses one index for both lists.
        ASSERT_EQ(replayed.size(), played.size());
        for (std::size_t frame = 0; frame < played.size(); ++frame)
            ASSERT_EQ(replayed[frame], played[frame]) << "frame " << frame;
        EXPECT_EQ(match.score, recorded.header.score);
    }
}

TEST(Replay, HeaderSurvivesTheRoundTrip) {
    std::vector<std::uint64_t> frames;
    Replay replay = fixtureGame(frames);
    replay.header.names[0] = "Zeile\numbrochen";  // a line break must not start another key
    Replay read;
    std::string error;
    ASSERT_TRUE(stapix::readReplay(stapix::writeReplay(replay), read, error)) << error;
    const stapix::ReplayHeader& h = read.header;
    EXPECT_EQ(h.kind, ReplayKind::Versus);
    EXPECT_EQ(h.started, "2026-12-16 06:30:00");
    EXPECT_EQ(h.setup.seed, 20261216u);
    EXPECT_EQ(h.setup.countdownMs, stapix::LOCAL_COUNTDOWN_MS);
    // The line break has become a space, and the text after it is still part of the name.
    EXPECT_EQ(h.names[0], "Zeile umbrochen");
    EXPECT_EQ(h.names[1], "Bö");
    EXPECT_EQ(h.round, "Halbfinale");
    EXPECT_EQ(h.finished, replay.header.finished);
    EXPECT_EQ(h.winner, replay.header.winner);
    EXPECT_EQ(h.durationMs, 123456);
}

TEST(Replay, OnlineLinesKeepTheirTimesAndText) {
    Replay replay;
    replay.header.kind = ReplayKind::Online;
    replay.header.names[0] = "ich";
    replay.header.names[1] = "du";
    replay.header.ownSeat = 1;
    // An online replay holds the received lines instead of steps: the time in ms, a space, then
    // the text. The long fraction tests that times keep their full precision.
    replay.lines = "0 START 3000\n3000.5 GO\n3016.666666666668 S 1 3 0 4 0 2 0 1\n";
    Replay read;
    std::string error;
    ASSERT_TRUE(stapix::readReplay(stapix::writeReplay(replay), read, error)) << error;
    EXPECT_EQ(read.header.ownSeat, 1);
    EXPECT_EQ(read.lines, replay.lines);
    // The offset is the reader's place in the text and moves on with each call, so it has to start
    // at 0 and be left alone in between.
    std::size_t offset = 0;
    double ms = 0;
    std::string_view text;
    std::vector<double> times;
    while (stapix::nextOnlineLine(read.lines, offset, ms, text)) times.push_back(ms);
    EXPECT_EQ(times, (std::vector<double>{0, 3000.5, 3016.666666666668}));
    // `text` still holds the last line here, so the call that found no more lines must not have
    // overwritten it.
    EXPECT_EQ(text, "S 1 3 0 4 0 2 0 1");
}

//-----------------------------------------------------------------------------
// Refusals
//-----------------------------------------------------------------------------

TEST(Replay, AnUnknownVersionIsRefusedWithOneSentence) {
    std::vector<std::uint64_t> frames;
    std::string text = stapix::writeReplay(fixtureGame(frames));
    // Only the first line is exchanged. The rest is a valid replay, so the version alone must
    // cause the refusal.
    text.replace(0, text.find('\n'), "STAPIX-REPLAY 2");
    Replay read;
    std::string error;
    EXPECT_FALSE(stapix::readReplay(text, read, error));
    EXPECT_EQ(error, "Diese Wiederholung hat das unbekannte Format 2 und kann nicht abgespielt werden.");
    stapix::ReplayHeader header;
    // A caller that reads just the header must get the same refusal as one that reads everything.
    EXPECT_FALSE(stapix::readReplayHeader(text, header, error));
    EXPECT_EQ(error, "Diese Wiederholung hat das unbekannte Format 2 und kann nicht abgespielt werden.");
}

TEST(Replay, ForeignAndDamagedTextsAreRefusedAsUnreadable) {
    std::vector<std::uint64_t> frames;
    const std::string good = stapix::writeReplay(fixtureGame(frames));
    // The searched mark is 7 characters long, so `body` is the place of the first step. Cutting 40
    // characters later leaves steps but no end line.
    const std::size_t body = good.find("\nsteps\n") + 7;
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text has its own reason to be refused, and the short ones are otherwise as small as a
    // replay can be. An upper-case letter means seat 1, which a solo game lacks. The binary text
    // passes its length of 11, as it would otherwise stop at its first zero byte.
    const Case cases[] = {
        {"empty", ""},
        {"settings file", "volume=0.5\nunlockedLevel=3\n"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)},
        {"no version number", "STAPIX-REPLAY\nkind solo\nsteps\nend\n"},
        {"cut in the body", good.substr(0, body + 40)},
        {"cut before the end line's line feed", good.substr(0, good.size() - 1)},
        {"unknown kind", "STAPIX-REPLAY 1\nkind tetris\nsteps\nend\n"},
        {"no kind", "STAPIX-REPLAY 1\nsteps\nend\n"},
        {"lines mark in a local replay", "STAPIX-REPLAY 1\nkind solo\nlines\nend\n"},
        {"level out of range", "STAPIX-REPLAY 1\nkind solo\nlevel 11\nsteps\nend\n"},
        {"seat 1 in a solo game", "STAPIX-REPLAY 1\nkind solo\nsteps\nL 16\nend\n"},
        {"unknown action letter", "STAPIX-REPLAY 1\nkind endless\nsteps\nz 16\nend\n"},
        {"negative time", "STAPIX-REPLAY 1\nkind endless\nsteps\n-16\nend\n"},
        {"not a number", "STAPIX-REPLAY 1\nkind endless\nsteps\n16x\nend\n"},
        {"run of zero", "STAPIX-REPLAY 1\nkind endless\nsteps\n16*0\nend\n"},
        {"run past any real game", "STAPIX-REPLAY 1\nkind endless\nsteps\n16*99999999999\nend\n"},
        {"online line without time", "STAPIX-REPLAY 1\nkind online\nlines\nGO\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay read;
        std::string error;
        EXPECT_FALSE(stapix::readReplay(c.text, read, error));
        // All these cases share one message; a version that is merely unknown gets its own
        // sentence in the test above.
        EXPECT_EQ(error, stapix::MSG_REPLAY_UNREADABLE);
    }
}

TEST(Replay, CarriageReturnsAndUnknownKeysAreAccepted) {
    // Here `wind` is the key nobody knows. It must be skipped without harm to the keys around it.
    std::string text = "STAPIX-REPLAY 1\r\nkind endless\r\nseed 5\r\nwind 12\r\nsteps\r\nl 16*3\r\nend\r\n";
    Replay read;
    std::string error;
    ASSERT_TRUE(stapix::readReplay(text, read, error)) << error;
    EXPECT_EQ(read.header.setup.seed, 5u);
    // The line `l 16*3` unfolds to one action of seat 0 and three time steps of 16 ms, which makes
    // four steps.
    ASSERT_EQ(read.steps.size(), 4u);
    EXPECT_EQ(read.steps[0].seat, 0);
    EXPECT_EQ(read.steps[3].elapsedMs, 16);
}

//-----------------------------------------------------------------------------
// The same file in every build
//-----------------------------------------------------------------------------

// The digest of the fixture's last frame and the number of its frames, as
// the Linux build that wrote it replayed it.
constexpr std::uint64_t FIXTURE_LAST_FRAME = 4444043546989296747ull;
// Counts time steps, each of which is one frame; the actions between them are not included.
constexpr std::size_t FIXTURE_FRAMES = 320;

TEST(ReplayEveryBuild, TheSameCallsWriteTheFixturesBytes) {
    std::vector<std::uint64_t> frames;
    std::string written = stapix::writeReplay(fixtureGame(frames));
    // STAPIX_WRITE_REPLAY_FIXTURE=1 prints the text for replays/versus.txt after a deliberate format change.
    if (std::getenv("STAPIX_WRITE_REPLAY_FIXTURE") != nullptr) std::printf("%s", written.c_str());
    // The comparison is byte for byte, so it covers the play itself, the grouping of steps and the
    // way numbers are written.
    EXPECT_EQ(written, std::string(VERSUS_REPLAY));
}

TEST(ReplayEveryBuild, TheFixtureReplaysToTheSameMatch) {
    Replay read;
    std::string error;
    // Reads the committed text rather than one written here, so a change in writer and reader that
    // cancels out in a round trip still shows up.
    ASSERT_TRUE(stapix::readReplay(VERSUS_REPLAY, read, error)) << error;
    stapix::Match match;
    std::vector<std::uint64_t> frames = replayFrames(read, match);
    EXPECT_EQ(frames.size(), FIXTURE_FRAMES);
    // The last digest covers both boards, the pieces and the score. An earlier deviation is caught
    // if it still shows in that final state.
    EXPECT_EQ(frames.back(), FIXTURE_LAST_FRAME);
    EXPECT_EQ(match.phase, stapix::MatchPhase::Over);
    // The same sum as in playRecorded(): the stored winner has to agree with the seat that lost in
    // the replayed match.
    EXPECT_EQ(read.header.winner, 2 - match.loser);
}

}  // namespace
