// Index of this file
// - Single operations: collide, move, rotate, ghostY, stepDown, lock, ...
// - Long games: a recorded game of one or two players replayed
// - main: fails when a measured loop allocated
//
// Every measured loop counts the calls of operator new it makes and reports
// them as the counter "allocs"; the engine promises zero. Operations that
// change the field for good (lock, rotate with a kick) start each iteration
// from a copy of a prepared player; "copy player" shows that share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/alloc_count.h"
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
// A simple bot plays a game once, before measuring, and its key presses are
// recorded; the measured loop replays them on a fresh engine with the same
// seed, so it runs the same game (same pieces, clears, garbage holes) again
// and times only the engine, not the bot's search.

enum class Key : std::uint8_t { Left, Right, RotateCw, RotateCcw, Down, Drop, Hold };

struct Press {
    std::uint8_t player;
    Key key;
};

struct Match {
    explicit Match(int playerCount) : engine(SEED), count(playerCount) {
        for (int i = 0; i < count; ++i) {
            players[i].id = i + 1;
            engine.reset(players[i]);
        }
    }
    stapix::Engine engine;
    stapix::Player players[2];
    int count;
    long pieces = 0, clears = 0, resets = 0, garbageRows = 0;
};

// What the play screen does after a lock: garbage to the opponent for two
// or more rows (in solo, one garbage row every eighth piece), then the next
// piece; a lost game starts again.
void finishPiece(Match& match, int index) {
    stapix::Engine& engine = match.engine;
    stapix::Player& player = match.players[index];
    const int cleared = engine.lock(player);
    ++match.pieces;
    match.clears += cleared;
    int garbage = 0;
    stapix::Player* target = &player;
    if (match.count == 2 && cleared > 1) {
        garbage = cleared == 4 ? 4 : cleared - 1;
        target = &match.players[1 - index];
    } else if (match.count == 1 && match.pieces % 8 == 0) {
        garbage = 1;
    }
    if (garbage) {
        engine.addGarbage(*target, garbage);
        match.garbageRows += garbage;
    }
    engine.spawn(player, 0);
    for (int i = 0; i < match.count; ++i) {
        if (!match.players[i].toppedOut) continue;
        engine.reset(match.players[i]);
        ++match.resets;
    }
}

void apply(Match& match, const Press& press) {
    stapix::Engine& engine = match.engine;
    stapix::Player& player = match.players[press.player];
    switch (press.key) {
        case Key::Left: engine.move(player, -1); break;
        case Key::Right: engine.move(player, 1); break;
        case Key::RotateCw: engine.rotate(player, true); break;
        case Key::RotateCcw: engine.rotate(player, false); break;
        case Key::Hold: engine.hold(player); break;
        case Key::Down:
            if (engine.stepDown(player)) finishPiece(match, press.player);
            break;
        case Key::Drop:
            engine.hardDropPosition(player);
            finishPiece(match, press.player);
            break;
    }
    for (int i = 0; i < match.count; ++i)  // drawing asks for the ghost each frame
        benchmark::DoNotOptimize(engine.ghostY(match.players[i]));
}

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

// The presses that bring the current piece to its best resting place.
void planPiece(Match& match, int index, std::vector<Key>& keys) {
    const stapix::Player& player = match.players[index];
    double best = 1e9;
    for (int turns = 0; turns < 4; ++turns) {
        for (int column = -2; column < stapix::COLUMNS; ++column) {
            stapix::Player trial = player;
            stapix::Engine& engine = match.engine;  // rotate, move and lock draw nothing
            std::vector<Key> tried;
            for (int t = 0; t < (turns == 3 ? 1 : turns); ++t) {
                engine.rotate(trial, turns != 3);
                tried.push_back(turns == 3 ? Key::RotateCcw : Key::RotateCw);
            }
            while (trial.x != column) {
                const int dx = column < trial.x ? -1 : 1;
                if (!engine.move(trial, dx)) break;
                tried.push_back(dx < 0 ? Key::Left : Key::Right);
            }
            if (trial.x != column || trial.rotation != turns) continue;
            trial.y = engine.ghostY(trial);
            const int cleared = engine.lock(trial);
            const double score = trial.toppedOut ? 1e8 : badness(trial, cleared);
            if (score < best) {
                best = score;
                keys = tried;
            }
        }
    }
    keys.push_back(Key::Down);
    keys.push_back(Key::Down);
    keys.push_back(Key::Drop);
}

std::vector<Press> recordGame(int playerCount, int piecesPerPlayer) {
    Match match(playerCount);
    std::vector<Press> presses;
    std::vector<Key> keys;
    std::uint32_t dice = 12345;
    for (int turn = 0; turn < piecesPerPlayer * playerCount; ++turn) {
        const int index = turn % playerCount;
        const auto press = [&](Key key) {
            presses.push_back({static_cast<std::uint8_t>(index), key});
            apply(match, presses.back());
        };
        dice = dice * 1664525u + 1013904223u;
        if (dice >> 28 == 0) press(Key::Hold);  // now and then, as a player would
        keys.clear();
        planPiece(match, index, keys);
        const long before = match.pieces;
        for (Key key : keys) {
            press(key);
            if (match.pieces != before) break;  // a blocked step locked the piece early
        }
    }
    return presses;
}

void BM_Game(benchmark::State& state) {
    const int playerCount = static_cast<int>(state.range(0));
    const std::vector<Press> presses = recordGame(playerCount, 1000);
    long pieces = 0, clears = 0, resets = 0, garbage = 0;
    AllocationCount count;
    for (auto _ : state) {
        Match match(playerCount);
        for (const Press& press : presses) apply(match, press);
        benchmark::DoNotOptimize(match);
        pieces = match.pieces;
        clears = match.clears;
        resets = match.resets;
        garbage = match.garbageRows;
    }
    count.report(state);
    state.counters["presses"] = static_cast<double>(presses.size());
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["clears"] = static_cast<double>(clears);
    state.counters["garbage"] = static_cast<double>(garbage);
    state.counters["losses"] = static_cast<double>(resets);
    state.counters["per_press"] = benchmark::Counter(static_cast<double>(presses.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_Game)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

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
