// Index of this file
// - Parser: state lines with and without a board, a player line
// - Session: update draining 1,000 queued state lines
// - main: fails when parsing a state line allocated
//
// Every measured loop reports the calls of operator new it made as "allocs"
// (per iteration). Parsing a state line into an existing message must not
// allocate; the session's drain reports its count for the record.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "bench/alloc_count.h"
#include "net/transport.h"
#include "online/online.h"
#include "proto/protocol.h"

//-----------------------------------------------------------------------------
// Allocation totals
//-----------------------------------------------------------------------------
namespace {

// Summed over every run of the benchmarks that pass mustNotAllocate, including the library's
// shorter trial runs. main turns any value other than 0 into a failing exit code.
long long gParseAllocations = 0;

long long allocationsNow() { return allocationCount(); }

void reportAllocations(benchmark::State& state, long long made) {
    // kAvgIterations divides the total by the iteration count, so 3000 allocations in 1000
    // iterations show as 3.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}

// Builds a state line whose last field is either an encoded board or "-" for none.
std::string stateLine(bool withBoard) {
    std::string line = "S 2 4000000000 7 3 -2 17 4 1 1 ";
    if (!withBoard) return line + "-";
    std::int32_t board[stapix::ROWS][stapix::COLUMNS] = {};
    // Rows 0 to 7 stay empty, and below them every cell whose row and column add up to a multiple
    // of 7 is a hole, so the encoder sees both gaps and varied cells. Row 9, column 1 gets 2 in
    // the low byte, 2 in the next, then 1 and 2: 0x02010202.
    for (int row = 8; row < stapix::ROWS; ++row)
        for (int column = 0; column < stapix::COLUMNS; ++column)
            if ((row + column) % 7 != 0)
                board[row][column] = (1 + (row * column) % 8) | ((row + column) & 3) << 8 | 1 << 16 | 2 << 24;
    proto::encodeBoard(board, line);
    return line;
}

//-----------------------------------------------------------------------------
// Parser
//-----------------------------------------------------------------------------
void parseLoop(benchmark::State& state, const std::string& line, bool mustNotAllocate) {
    proto::Message message;
    // Besides checking the line, this first parse lets the message acquire any storage it needs
    // before counting starts. The loop then measures parsing into a message already in use.
    if (!proto::parse(line, message)) state.SkipWithError("line not accepted");
    const long long start = allocationsNow();
    for (auto _ : state) {
        // The result must look used, or the optimizer could drop work whose outcome nobody reads.
        benchmark::DoNotOptimize(proto::parse(line, message));
        benchmark::ClobberMemory();
    }
    const long long made = allocationsNow() - start;
    if (mustNotAllocate) gParseAllocations += made;
    reportAllocations(state, made);
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * line.size()));
}

void BM_ParseStateWithBoard(benchmark::State& state) { parseLoop(state, stateLine(true), true); }
BENCHMARK(BM_ParseStateWithBoard);

void BM_ParseStateWithoutBoard(benchmark::State& state) { parseLoop(state, stateLine(false), true); }
BENCHMARK(BM_ParseStateWithoutBoard);

// Passes false, so its allocations are reported but do not make the program fail.
void BM_ParsePlayer(benchmark::State& state) { parseLoop(state, "PLAYER 2 1 g  Jörg Müller ", false); }
BENCHMARK(BM_ParsePlayer);

//-----------------------------------------------------------------------------
// Session
//-----------------------------------------------------------------------------

// Hands out queued lines and swallows what is sent.
class QueueTransport : public net::Transport {
public:
    std::deque<std::string> lines;
    void connect(const std::string&, int, bool) override {}
    int state() override { return net::Connected; }
    void send(const std::string&) override {}
    // Returning false on an empty queue tells the caller that nothing is left. The line is moved
    // out, so handing it over adds no string copy to the allocation count of the drain.
    bool receive(std::string& line) override {
        if (lines.empty()) return false;
        line = std::move(lines.front());
        lines.pop_front();
        return true;
    }
    void close() override {}
    std::string error() const override { return {}; }
};

void BM_SessionDrain1000StateLines(benchmark::State& state) {
    constexpr int LINES = 1000;
    auto owned = std::make_unique<QueueTransport>();
    // Taken before ownership moves into the session, so the benchmark can go on filling the queue;
    // it must not be used after the session is gone.
    QueueTransport& transport = *owned;
    online::Session session(std::move(owned));
    session.connect("bench", 7777, "Bench", online::Session::None, "", false);
    // Scripted opening that brings the session into play. The state is checked after the update,
    // because a drain in another state would not measure the handling of a running game.
    transport.lines = {"WELCOME 1", "ME g Bench", "ROOM ABCDE 1", "START 0", "GO"};
    session.update(0);
    if (session.state != online::Session::Playing) state.SkipWithError("session not playing");

    const std::string withBoard = stateLine(true), withoutBoard = stateLine(false);
    long long made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Refilling happens with the timer paused. Of the 1000 lines, 100 carry a board (i = 0,
        // 10, 20 and so on) and 900 do not.
        for (int i = 0; i < LINES; ++i) transport.lines.push_back(i % 10 == 0 ? withBoard : withoutBoard);
        // Read after the refill, so the string copies and queue growth made by the benchmark
        // itself are not charged to the session.
        const long long start = allocationsNow();
        state.ResumeTiming();
        session.update(0);  // no clock time: the lines alone, no ping
        state.PauseTiming();
        made += allocationsNow() - start;
        state.ResumeTiming();
    }
    reportAllocations(state, made);
    // Counts lines rather than updates, so the reported rate is state lines per second.
    state.SetItemsProcessed(state.iterations() * LINES);
    state.SetLabel("every tenth line with a board");
}
BENCHMARK(BM_SessionDrain1000StateLines)->Unit(benchmark::kMicrosecond);

}  // namespace

//-----------------------------------------------------------------------------
// main
//-----------------------------------------------------------------------------
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Building the benchmarks and their strings allocates, so a total of 0 means that the counter
    // is not hooked in. Without this test the check below would pass without having measured
    // anything.
    if (allocationCount() == 0) {
        std::fprintf(stderr, "The allocation counter is not in place.\n");
        return 1;
    }
    // Runs after the reports, so the per-benchmark figures are already printed when the program
    // fails. With a filter on the command line it covers just the parse benchmarks that ran.
    if (gParseAllocations != 0) {
        std::fprintf(stderr, "Parsing state lines allocated %lld times.\n", gParseAllocations);
        return 1;
    }
    return 0;
}
