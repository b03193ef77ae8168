// The game screen's figures and the sound cues: counted from the match
// core's events in a local match, and from the boards alone online, where
// both ways must agree over a whole versus match.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/match_stats.h"
#include "app/sound_cues.h"
#include "tests/game/test_player.h"

namespace {

// A versus match the test player plays for both seats, one piece each in
// turn, with a little time between actions.
struct PlayedMatch {
    // The same match counted twice: from the core's events, and from comparing the boards before
    // and after each action.
    SeatStats fromEvents[stapix::MAX_SEATS];
    SeatStats fromBoards[stapix::MAX_SEATS];
    int locks = 0, clears = 0, garbageArrivals = 0;
    int cueMismatches = 0;
};

// Plays piecesPerSeat pieces for each seat, or fewer if the match ends earlier, and feeds both
// ways of counting step by step. One action with the 5 ms before it stands for one frame.
PlayedMatch playVersus(std::uint32_t seed, int piecesPerSeat) {
    PlayedMatch played;
    stapix::Match match;
    stapix::Events events;
    stapix::MatchSetup setup;
    setup.kind = stapix::MatchKind::Versus;
    setup.seed = seed;
    // The loop below ends as soon as the phase is not Running, so the match has to start without a
    // countdown.
    setup.countdownMs = 0;
    stapix::startMatch(match, setup, events);
    for (int piece = 0; piece < piecesPerSeat * 2 && match.phase == stapix::MatchPhase::Running; ++piece) {
        int seat = piece % 2;
        for (stapix::Action action : testplayer::plan(match.players[seat])) {
            // Both seats are copied, as one seat's clear can send garbage to the other. The copy
            // has to come before advance, because passing time may already change a board.
            stapix::Player before[2] = {match.players[0], match.players[1]};
            events.clear();
            stapix::advance(match, 5, events);
            stapix::act(match, seat, action, events);
            EffectQueue fromEvents, fromBoard;
            for (const stapix::Event& event : events) {
                countMatchEvent(played.fromEvents, event);
                // The sounds are compared from seat 0's view on both sides, while the figures are
                // counted for both seats.
                if (event.seat == 0) queueMatchEvent(fromEvents, event, true);
                played.locks += event.kind == stapix::Event::Locked;
                played.clears += event.kind == stapix::Event::LinesCleared;
                played.garbageArrivals += event.kind == stapix::Event::GarbageReceived;
            }
            for (int s = 0; s < 2; ++s) {
                BoardChange change = boardChange(before[s], match.players[s]);
                countBoardChange(played.fromBoards, s, change);
                if (s == 0) queueBoardChange(fromBoard, change);
            }
            // What the boards show of seat 0: the lock, the clear and the garbage.
            constexpr unsigned SHOWN = ~((1u << static_cast<int>(SoundEffect::Move)) |
                                         (1u << static_cast<int>(SoundEffect::Rotate)) |
                                         (1u << static_cast<int>(SoundEffect::HardDrop)) |
                                         (1u << static_cast<int>(SoundEffect::Hold)) |
                                         (1u << static_cast<int>(SoundEffect::LevelWon)) |
                                         (1u << static_cast<int>(SoundEffect::GameOver)));
            // The mask is applied to the event side alone: a Move or Hold queued from the boards
            // would itself count as a mismatch. Both sides go through effectsToStart because it
            // drops the lock sound when lines were cleared.
            if ((effectsToStart(fromEvents) & SHOWN) != effectsToStart(fromBoard)) ++played.cueMismatches;
            if (match.phase != stapix::MatchPhase::Running) break;
        }
    }
    return played;
}

TEST(MatchStats, TheBoardsAloneCountWhatTheMatchCoreReports) {
    for (std::uint32_t seed : {3u, 77u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PlayedMatch played = playVersus(seed, 60);
        // ASSERT and not EXPECT: with empty counts the comparisons below would pass as 0 == 0 and
        // prove nothing.
        ASSERT_GT(played.locks, 60);
        ASSERT_GT(played.clears, 5) << "a match without clears shows nothing";
        ASSERT_GT(played.garbageArrivals, 0) << "a match without garbage shows nothing";
        for (int seat = 0; seat < 2; ++seat) {
            SCOPED_TRACE("seat " + std::to_string(seat));
            EXPECT_EQ(played.fromBoards[seat].pieces, played.fromEvents[seat].pieces);
            EXPECT_EQ(played.fromBoards[seat].lines, played.fromEvents[seat].lines);
            EXPECT_EQ(played.fromBoards[seat].garbageSent, played.fromEvents[seat].garbageSent);
        }
        EXPECT_EQ(played.cueMismatches, 0) << "online sounds differ from the local ones";
    }
}

TEST(MatchStats, BoardChangesOfOneKind) {
    stapix::Engine engine(5);
    stapix::Player player;
    engine.reset(player);
    engine.spawn(player, 1);  // the I piece, lying flat
    stapix::Player before = player;
    EXPECT_FALSE(boardChange(before, player).locked) << "a piece that only moves locks nothing";

    for (int col = 0; col < stapix::COLUMNS - 4; ++col) player.board[stapix::ROWS - 1][col] = stapix::GARBAGE;
    // Copied again after filling the row, so the cells set by hand are not part of the change that
    // is judged.
    before = player;
    while (player.x + 4 < stapix::COLUMNS && engine.move(player, 1)) {
    }
    engine.hardDropPosition(player);
    int lines = engine.lock(player);
    ASSERT_EQ(lines, 1);
    BoardChange cleared = boardChange(before, player);
    EXPECT_TRUE(cleared.locked);
    EXPECT_EQ(cleared.lines, 1);
    EXPECT_EQ(cleared.garbageRows, 0);

    // Starts from the board after the lock; with the older copy the lock would be part of this
    // change too.
    before = player;
    engine.addGarbage(player, 3);
    BoardChange garbage = boardChange(before, player);
    EXPECT_FALSE(garbage.locked) << "garbage alone is no lock of the seat's own";
    EXPECT_EQ(garbage.garbageRows, 3);
}

TEST(MatchStats, FiguresAsShown) {
    struct Case {
        SeatStats stats;
        bool garbage;
        std::vector<std::string> values;
    };
    // The values are time, pieces, pieces per second, lines and, on request, garbage sent: 250
    // pieces in 125 s give 2.00. 59999 ms shows 0:59, as the time is cut and not rounded; zero
    // time gives a rate of 0.00 instead of a division by zero; three hours show as 180 minutes.
    const Case cases[] = {
        {{0, 0, 0, 0}, false, {"0:00", "0", "0.00", "0"}},
        {{59999, 10, 4, 2}, false, {"0:59", "10", "0.17", "4"}},
        {{125000, 250, 91, 33}, true, {"2:05", "250", "2.00", "91", "33"}},
        {{3600000 * 3.0, 1, 0, 0}, true, {"180:00", "1", "0.00", "0", "0"}},
    };
    for (const Case& c : cases) {
        StatText text;
        formatStats(c.stats, c.garbage, text);
        // Has to stop here on a difference, as the loop reads c.values up to text.count.
        ASSERT_EQ(text.count, static_cast<int>(c.values.size()));
        for (int i = 0; i < text.count; ++i) EXPECT_EQ(text.value[i], c.values[i]) << text.label[i];
    }
}

TEST(SoundCues, EachEventItsEffectOnceAFrameAndAClearWithoutTheLock) {
    using stapix::Event;
    EffectQueue queue;
    // The queue keeps one bit per effect: nine moves leave a single one, and the Fell event adds
    // none.
    for (int i = 0; i < 9; ++i) queueMatchEvent(queue, Event{Event::Moved, 0, -1}, false);
    queueMatchEvent(queue, Event{Event::Fell, 0, 0}, false);
    EXPECT_EQ(effectsToStart(queue), 1u << static_cast<int>(SoundEffect::Move));

    struct Case {
        Event event;
        bool versus;
        SoundEffect effect;
    };
    // For Countdown and LinesCleared the third number picks the effect: 3 ticks, 0 is the start, 4
    // lines give Clear4. For ToppedOut the seat decides: seat 0 has lost, while seat 1 in a versus
    // match means a win.
    const Case cases[] = {
        {{Event::Countdown, -1, 3}, false, SoundEffect::Tick},  {{Event::Countdown, -1, 0}, false, SoundEffect::Go},
        {{Event::LinesCleared, 0, 1}, false, SoundEffect::Clear1}, {{Event::LinesCleared, 1, 4}, true, SoundEffect::Clear4},
        {{Event::ToppedOut, 0, 0}, false, SoundEffect::GameOver}, {{Event::ToppedOut, 1, 0}, true, SoundEffect::LevelWon},
        {{Event::GarbageReceived, 1, 2}, true, SoundEffect::Garbage},
    };
    for (const Case& c : cases) {
        EffectQueue one;
        queueMatchEvent(one, c.event, c.versus);
        // Compares the raw bits, so an extra effect cannot hide behind what effectsToStart drops.
        EXPECT_EQ(one.bits, 1u << static_cast<int>(c.effect)) << "event kind " << static_cast<int>(c.event.kind);
    }
    EffectQueue lockAndClear;
    queueMatchEvent(lockAndClear, Event{Event::Locked, 0, 3}, false);
    EXPECT_EQ(effectsToStart(lockAndClear), 1u << static_cast<int>(SoundEffect::Lock));
    queueMatchEvent(lockAndClear, Event{Event::LinesCleared, 0, 2}, false);
    EXPECT_EQ(effectsToStart(lockAndClear), 1u << static_cast<int>(SoundEffect::Clear2));
}

}  // namespace
