// Index of this file
// - Single operations: collide, move, rotate, ghostY, stepDown, lock, ...
// - Long games: recorded games of one or two seats played again through the match core
// - main: fails when a measured loop allocated
//
// Every measured loop counts the calls of operator new it makes and reports
// them as the counter "allocs"; the engine and the match core promise zero.
// Operations that change the field for good (lock, rotate with a kick) start
// each iteration from a copy of a prepared player; "copy player" shows that
// share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/alloc_count.h"
#include "game/match.h"
#include "game/stapix.h"

//-----------------------------------------------------------------------------
// Allocation totals
//-----------------------------------------------------------------------------
namespace {

long long gLoopAllocations = 0;  // summed over every measured loop

}  // namespace


namespace {

struct AllocationCount {
    long long start = allocationCount();
    void report(benchmark::State& state) const {
        const long long made = allocationCount() - start;
        gLoopAllocations += made;
        state.counters["allocs"] = static_cast<double>(made);
    }
};

//-----------------------------------------------------------------------------
// Single operations
//-----------------------------------------------------------------------------
constexpr std::uint32_t SEED = 4242;

void setRow(stapix::Player& player, int row, const char* pattern) {
    for (int c = 0; c < stapix::COLUMNS; ++c) player.board[row][c] = pattern[c] == '#' ? stapix::GARBAGE : 0;
}

stapix::Shape turned(int id, int turns) {
    stapix::Shape shape = stapix::baseShape(id);
    for (int i = 0; i < turns; ++i) shape = stapix::rotateClockwise(shape);
    return shape;
}

void place(stapix::Player& player, int id, int rotation, int x, int y) {
    player.piece = id;
    player.rotation = rotation;
    player.shape = turned(id, rotation);
    player.x = x;
    player.y = y;
}

// A field of uneven height, as in the middle of a game.
stapix::Player midGame() {
    stapix::Player player;
    const char* rows[] = {"#....#....", "##..###...", "###.####.#", "####.#####", "#########."};
    for (int i = 0; i < 5; ++i) setRow(player, 15 + i, rows[i]);
    place(player, 6, 0, 3, 0);
    return player;
}

void BM_CopyPlayer(benchmark::State& state) {
    const stapix::Player prepared = midGame();
    AllocationCount count;
    for (auto _ : state) {
        stapix::Player player = prepared;
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_CopyPlayer);

void BM_Collide(benchmark::State& state) {
    stapix::Engine engine(SEED);
    const stapix::Player player = midGame();
    const stapix::Shape shape = stapix::baseShape(6);
    int x = 0;
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.collide(player, shape, x, 14));
        x = x == 7 ? 0 : x + 1;
    }
    count.report(state);
}
BENCHMARK(BM_Collide);

void BM_Move(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    int dx = 1;
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.move(player, dx));
        dx = -dx;
    }
    count.report(state);
}
BENCHMARK(BM_Move);

void BM_MoveAgainstWall(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    player.x = 7;
    AllocationCount count;
    for (auto _ : state) benchmark::DoNotOptimize(engine.move(player, 1));
    count.report(state);
}
BENCHMARK(BM_MoveAgainstWall);

void BM_Rotate(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    player.y = 5;
    AllocationCount count;
    for (auto _ : state) {
        engine.rotate(player, true);
        benchmark::DoNotOptimize(player.rotation);
    }
    count.report(state);
}
BENCHMARK(BM_Rotate);

// A vertical I at the right wall fits only after three failed kicks; each
// iteration starts from the prepared copy.
void BM_RotateKickCopy(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player prepared;
    place(prepared, 1, 3, 8, 5);
    AllocationCount count;
    for (auto _ : state) {
        stapix::Player player = prepared;
        engine.rotate(player, true);
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_RotateKickCopy);

// The worst case: all six kicks collide.
void BM_RotateBlocked(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player;
    for (int r = 0; r < stapix::ROWS; ++r) setRow(player, r, "##########");
    place(player, 6, 0, 4, 8);
    for (int c = 4; c < 7; ++c) player.board[9][c] = 0;
    player.board[8][5] = 0;
    AllocationCount count;
    for (auto _ : state) {
        engine.rotate(player, true);
        benchmark::DoNotOptimize(player.rotation);
    }
    count.report(state);
}
BENCHMARK(BM_RotateBlocked);

void BM_GhostYFromTop(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player;
    place(player, 6, 0, 3, 0);  // 18 rows to fall on an empty field
    AllocationCount count;
    for (auto _ : state) benchmark::DoNotOptimize(engine.ghostY(player));
    count.report(state);
}
BENCHMARK(BM_GhostYFromTop);

void BM_StepDown(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    AllocationCount count;
    for (auto _ : state) {
        if (engine.stepDown(player)) player.y = 0;
        benchmark::DoNotOptimize(player.y);
    }
    count.report(state);
}
BENCHMARK(BM_StepDown);

void BM_HardDropPosition(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    AllocationCount count;
    for (auto _ : state) {
        player.y = 0;
        engine.hardDropPosition(player);
        benchmark::DoNotOptimize(player.y);
    }
    count.report(state);
}
BENCHMARK(BM_HardDropPosition);

void BM_PieceCells(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player;
    place(player, 2, 3, 3, 5);
    AllocationCount count;
    for (auto _ : state)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize(engine.pieceCell(player, r, c));
    count.report(state);
}
BENCHMARK(BM_PieceCells);

void BM_LockCopyNoClear(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player prepared = midGame();
    place(prepared, 6, 0, 3, engine.ghostY(prepared));
    AllocationCount count;
    for (auto _ : state) {
        stapix::Player player = prepared;
        benchmark::DoNotOptimize(engine.lock(player));
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_LockCopyNoClear);

// A vertical I completes the four bottom rows.
void BM_LockCopyFourRows(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player prepared;
    const char* rows[] = {"....#.....", "###.#.#...", "#########.", "#########.", "#########.", "#########."};
    for (int i = 0; i < 6; ++i) setRow(prepared, 14 + i, rows[i]);
    place(prepared, 1, 1, 7, 16);
    AllocationCount count;
    for (auto _ : state) {
        stapix::Player player = prepared;
        benchmark::DoNotOptimize(engine.lock(player));
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_LockCopyFourRows);

void BM_AddGarbage(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    const int rows = static_cast<int>(state.range(0));
    AllocationCount count;
    for (auto _ : state) {
        engine.addGarbage(player, rows);
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_AddGarbage)->Arg(1)->Arg(4);

void BM_Spawn(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    AllocationCount count;
    for (auto _ : state) {
        engine.spawn(player, 0);
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_Spawn);

void BM_Hold(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    AllocationCount count;
    for (auto _ : state) {
        engine.hold(player);
        player.canHold = true;  // as after the next spawn
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_Hold);

void BM_Reset(benchmark::State& state) {
    stapix::Engine engine(SEED);
    stapix::Player player = midGame();
    AllocationCount count;
    for (auto _ : state) {
        engine.reset(player);
        benchmark::DoNotOptimize(player);
    }
    count.report(state);
}
BENCHMARK(BM_Reset);

void BM_RandomPieceId(benchmark::State& state) {
    stapix::Engine engine(SEED);
    AllocationCount count;
    for (auto _ : state) benchmark::DoNotOptimize(engine.randomPieceId());
    count.report(state);
}
BENCHMARK(BM_RandomPieceId);

//-----------------------------------------------------------------------------
// Long games
//-----------------------------------------------------------------------------
// A simple bot plays games through the match core once, before measuring, and
// its timed actions are recorded; the measured loop plays them again through
// the core from the same seeds, so it runs the same games (same pieces,
// clears, garbage holes and gravity steps) and times only the core, not the
// bot's search.

constexpr double PRESS_MS = 40;  // between two recorded actions: gravity steps now and then

stapix::MatchSetup setupFor(stapix::MatchKind kind, int game) {
    stapix::MatchSetup setup;
    setup.kind = kind;
    setup.seed = SEED + static_cast<std::uint32_t>(game);
    setup.countdownMs = 0;
    return setup;
}

// One recorded game after another; a lost game is followed by a new one.
struct Recording {
    stapix::MatchKind kind;
    std::vector<std::vector<stapix::MatchInput>> games;
    long presses = 0;
};

// What the statistics of a game would count, read from the events.
struct Tally {
    long pieces = 0, clears = 0, garbage = 0, losses = 0;
    void count(const stapix::Events& events) {
        for (const stapix::Event& event : events) {
            pieces += event.kind == stapix::Event::Locked;
            losses += event.kind == stapix::Event::ToppedOut;
            if (event.kind == stapix::Event::LinesCleared) clears += event.value;
            if (event.kind == stapix::Event::GarbageSent) garbage += event.value;
        }
    }
};

// Lower is better: the usual weights of height, holes and unevenness, with
// cleared rows as a bonus.
double badness(const stapix::Player& player, int cleared) {
    int heights[stapix::COLUMNS] = {};
    int holes = 0;
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        bool roof = false;
        for (int r = 0; r < stapix::ROWS; ++r) {
            const bool filled = stapix::cellOccupied(player.board[r][c]);
            if (filled && !roof) heights[c] = stapix::ROWS - r;
            roof = roof || filled;
            if (roof && !filled) ++holes;
        }
    }
    int total = 0, bumps = 0;
    for (int c = 0; c < stapix::COLUMNS; ++c) {
        total += heights[c];
        if (c > 0) bumps += std::abs(heights[c] - heights[c - 1]);
    }
    return 0.51 * total + 0.36 * holes + 0.18 * bumps - 0.76 * cleared;
}

// The actions that bring the current piece to its best resting place.
void planPiece(const stapix::Player& player, std::vector<stapix::Action>& actions) {
    stapix::Engine planner(SEED);  // rotate, move and lock on trial copies draw nothing
    double best = 1e9;
    for (int turns = 0; turns < 4; ++turns) {
        for (int column = -2; column < stapix::COLUMNS; ++column) {
            stapix::Player trial = player;
            std::vector<stapix::Action> tried;
            for (int t = 0; t < (turns == 3 ? 1 : turns); ++t) {
                planner.rotate(trial, turns != 3);
                tried.push_back(turns == 3 ? stapix::Action::RotLeft : stapix::Action::RotRight);
            }
            while (trial.x != column) {
                const int dx = column < trial.x ? -1 : 1;
                if (!planner.move(trial, dx)) break;
                tried.push_back(dx < 0 ? stapix::Action::Left : stapix::Action::Right);
            }
            if (trial.x != column || trial.rotation != turns) continue;
            trial.y = planner.ghostY(trial);
            const int cleared = planner.lock(trial);
            const double score = trial.toppedOut ? 1e8 : badness(trial, cleared);
            if (score < best) {
                best = score;
                actions = tried;
            }
        }
    }
    actions.push_back(stapix::Action::Down);
    actions.push_back(stapix::Action::Down);
    actions.push_back(stapix::Action::Drop);
}

Recording recordGames(stapix::MatchKind kind, int piecesPerSeat) {
    Recording recording{kind, {}, 0};
    stapix::Match match;
    stapix::Events events;
    Tally tally;
    std::vector<stapix::Action> actions;
    std::uint32_t dice = 12345;
    for (int turn = 0; tally.pieces < static_cast<long>(piecesPerSeat) * (kind == stapix::MatchKind::Versus ? 2 : 1);
         ++turn) {
        if (recording.games.empty() || match.phase == stapix::MatchPhase::Over) {
            stapix::startMatch(match, setupFor(kind, static_cast<int>(recording.games.size())), events);
            events.clear();
            recording.games.emplace_back();
        }
        const int seat = turn % match.seats;
        const long before = tally.pieces;
        const auto press = [&](stapix::Action action) {
            const stapix::MatchInput input{PRESS_MS, seat, action};
            recording.games.back().push_back(input);
            ++recording.presses;
            stapix::play(match, input, events);
            tally.count(events);
            events.clear();
        };
        dice = dice * 1664525u + 1013904223u;
        if (dice >> 28 == 0) press(stapix::Action::Hold);  // now and then, as a player would
        actions.clear();
        planPiece(match.players[seat], actions);
        for (stapix::Action action : actions) {
            if (tally.pieces != before || match.phase != stapix::MatchPhase::Running) break;  // gravity locked it early
            press(action);
        }
    }
    return recording;
}

void BM_Game(benchmark::State& state) {
    const auto kind = state.range(0) == 2 ? stapix::MatchKind::Versus : stapix::MatchKind::Endless;
    const Recording recording = recordGames(kind, 1000);
    stapix::Match match;
    stapix::Events events;
    Tally tally;
    AllocationCount count;
    for (auto _ : state) {
        tally = Tally{};
        for (std::size_t game = 0; game < recording.games.size(); ++game) {
            stapix::startMatch(match, setupFor(kind, static_cast<int>(game)), events);
            events.clear();
            for (const stapix::MatchInput& input : recording.games[game]) {
                stapix::play(match, input, events);
                tally.count(events);
                events.clear();
                for (int seat = 0; seat < match.seats; ++seat)  // drawing asks for the ghost each frame
                    benchmark::DoNotOptimize(match.engine.ghostY(match.players[seat]));
            }
        }
        benchmark::DoNotOptimize(match);
    }
    count.report(state);
    state.counters["presses"] = static_cast<double>(recording.presses);
    state.counters["pieces"] = static_cast<double>(tally.pieces);
    state.counters["clears"] = static_cast<double>(tally.clears);
    state.counters["garbage"] = static_cast<double>(tally.garbage);
    state.counters["losses"] = static_cast<double>(tally.losses);
    state.counters["per_press"] = benchmark::Counter(static_cast<double>(recording.presses),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * tally.pieces);
}
BENCHMARK(BM_Game)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A whole match as a value: what a replay player keeps for every point it
// can seek back to.
void BM_CopyMatch(benchmark::State& state) {
    stapix::Match prepared;
    stapix::Events events;
    stapix::startMatch(prepared, setupFor(stapix::MatchKind::Versus, 0), events);
    AllocationCount count;
    for (auto _ : state) {
        stapix::Match copy = prepared;
        benchmark::DoNotOptimize(copy);
    }
    count.report(state);
    state.counters["bytes"] = static_cast<double>(sizeof(stapix::Match));
}
BENCHMARK(BM_CopyMatch);

}  // namespace

//-----------------------------------------------------------------------------
// main
//-----------------------------------------------------------------------------
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (allocationCount() == 0) {  // the benchmark library allocates: the counter must have seen it
        std::fprintf(stderr, "The allocation counter is not in place.\n");
        return 1;
    }
    if (gLoopAllocations != 0) {
        std::fprintf(stderr, "The engine allocated %lld times in measured loops.\n", gLoopAllocations);
        return 1;
    }
    return 0;
}
