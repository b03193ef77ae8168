// Faults from outside: random and mutated client lines against a running
// server while two real sessions keep playing, and the server killed in the
// middle of account writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "proto/protocol.h"
#include "server/storage.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using State = online::Session::State;
using Clock = std::chrono::steady_clock;

// Valid client lines to start mutations from.
std::vector<std::string> corpus() {
    // mutate picks an entry by its index, so adding, removing or moving one changes what a given
    // seed replays.
    return {proto::hello(), proto::guest("Anna"), proto::login("anna", "12345678"),
            proto::registerAccount("anna", "12345678"), proto::resume("anna", "AAAAAAAAAAAAAAAAAAAAAA"),
            proto::logout(), proto::addFriend("bob"), proto::removeFriend("bob"), proto::invite("bob"),
            proto::reject("bob"), proto::ping(7), proto::create(), proto::join("ABCDE"), proto::quick(),
            proto::leave(), proto::ready(true), proto::ready(false), proto::input(1, 3), proto::input(2, -1)};
}

// The seed of a test's random choices: STAPIX_TEST_SEED when set, so that a
// failure can be repeated, else a new one; printed either way.
unsigned testSeed() {
    // An empty variable counts as unset. Text that does not start with a number gives seed 0, as
    // strtoul does.
    const char* given = std::getenv("STAPIX_TEST_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("seed %u (again with STAPIX_TEST_SEED=%u)\n", seed, seed);
    return seed;
}

// Takes a random valid line, applies one of eight changes and ends it with a newline. A random
// byte can itself be a newline, in which case the server sees two lines instead of one.
std::string mutate(std::mt19937& random, const std::vector<std::string>& lines) {
    std::string line = lines[random() % lines.size()];
    const int kind = static_cast<int>(random() % 8);
    auto anyByte = [&] { return static_cast<char>(random() % 256); };
    switch (kind) {
        // The check for an empty line keeps the remainder from dividing by zero.
        case 0: if (!line.empty()) line[random() % line.size()] = anyByte(); break;
        // Keeps a beginning of any length from nothing to the whole line; "PING 7" cut to 0
        // becomes an empty line.
        case 1: line = line.substr(0, random() % (line.size() + 1)); break;
        case 2: line.insert(random() % (line.size() + 1), 1, anyByte()); break;
        case 3: line += " " + line; break;
        // The byte is drawn once and repeated, 0 to 2999 times, which gives a very long line, or a
        // run of empty lines when the byte is a newline.
        case 4: line = std::string(random() % 3000, anyByte()); break;
        case 5: line += "\r"; break;
        // Puts 20 more requests behind the first one, so that a single chunk carries a burst.
        case 6: for (int i = 0; i < 20; ++i) line += "\nPING " + std::to_string(random()); break;
        default: break;  // the valid line itself
    }
    return line + "\n";
}

TEST(Robustness, FuzzedLinesNeverDisturbOtherPlayers) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", folder.path + "/db"}));
    auto a = newSession(), b = newSession();
    a->connect("127.0.0.1", server.port, "Anna", online::Session::Quick, "", false);
    b->connect("127.0.0.1", server.port, "Bob", online::Session::Quick, "", false);
    ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->state == State::Playing && b->state == State::Playing; }));
    // Counted with both players connected and before the first fuzzer, so the count at the end can
    // be compared with it.
    const int descriptors = server.openDescriptors();

    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::string> lines = corpus();
    std::vector<LineClient> fuzzers(12);
    int sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    auto nextInput = Clock::now();
    while (Clock::now() < deadline) {
        for (LineClient& fuzzer : fuzzers) {
            // With a wait of 0, waitClosed reads nothing and just reports a close that readLine
            // has met before, in the draining loop below. A client the server has dropped is
            // therefore connected again on a later round.
            if (fuzzer.fd < 0 || fuzzer.waitClosed(0)) {
                ASSERT_TRUE(fuzzer.connect(server.port));
                // About half of the connections skip the greeting, so that lines also arrive
                // before any HELLO.
                if (random() % 2) fuzzer.line("HELLO 2");
            }
            std::string chunk;
            // The bound is drawn anew at each check, so a chunk has 1 to 4 lines, and four are the
            // rarest.
            for (int i = 0; i < 1 + static_cast<int>(random() % 4); ++i) chunk += mutate(random, lines);
            // Cut anywhere: the server must join pieces of lines.
            const std::size_t cut = random() % (chunk.size() + 1);
            // The cut may fall at either end, and then one of the two sends has nothing to do. The
            // results are ignored, because the server may have closed the connection already.
            fuzzer.send(chunk.substr(0, cut));
            fuzzer.send(chunk.substr(cut));
            ++sent;
            std::string ignored;
            while (fuzzer.readLine(ignored, 0)) {}  // every line must still parse
        }
        // A condition that holds at once makes this a single update of both sessions without a
        // sleep, so the fuzzing is not held up.
        pump({a.get(), b.get()}, [] { return true; });
        if (Clock::now() > nextInput) {  // a player's pace, well below the rate limit
            a->sendInput(sent % 2 ? stapix::Action::Left : stapix::Action::Right);
            nextInput = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    ASSERT_TRUE(server.running());
    EXPECT_EQ(a->state, State::Playing) << a->error;
    EXPECT_EQ(b->state, State::Playing) << b->error;
    // A quick match may seat a in either place, hence the lookup by slot, which counts from 1. A
    // piece at the left edge is sent to the right, so that the move has room.
    const int x = b->players[a->slot - 1].x;
    a->sendInput(x > 0 ? stapix::Action::Left : stapix::Action::Right);
    EXPECT_TRUE(pump({a.get(), b.get()}, [&] { return b->players[a->slot - 1].x != x; }));

    // Destroying the clients closes their sockets. The server closes its own ends a little later,
    // so the count is checked again and again until it is back at the value from before.
    fuzzers.clear();
    EXPECT_TRUE(pump({a.get(), b.get()}, [&] { return server.openDescriptors() == descriptors; }))
        << server.openDescriptors() << " descriptors, " << descriptors << " before";
    std::printf("fuzz: %d chunks on 12 connections\n", sent);
}

// Kills the server while it writes, lets the binary open the same database once more, and then
// compares the stored accounts with what the clients had been told before the kill.
TEST(Robustness, KilledDuringAccountWritesLosesNothingConfirmed) {
    TempFolder folder;
    const std::string db = folder.path + "/db";
    ServerProcess server;
    // All registrations come from one address, so the limit per address is raised far above what
    // the test can reach.
    ASSERT_TRUE(server.start({"--db", db, "--accounts-per-address", "100000"}));

    // Two accounts play short matches (anna leaves at GO), so results are
    // written every few seconds, while new accounts are registered all the time.
    LineClient anna = registeredClient(server.port, "anna"), bob = registeredClient(server.port, "bob");
    ASSERT_FALSE(HasFailure());
    std::vector<LineClient> registering(4);
    // pending[i] is the name client i has asked for and not yet been given; it moves to confirmed
    // when the answer "ME a " arrives. An empty entry means that the client is free to register
    // the next name.
    std::vector<std::string> pending(4), confirmed;
    int nextAccount = 0, annaWins = 0, annaLosses = 0, bobWins = 0, bobLosses = 0;
    // Each reads its lines and takes the next step of the match cycle: anna
    // leaves at GO, bob once anna is gone, and both queue again.
    auto play = [](LineClient& player, bool leavesAtGo, int& wins, int& losses) {
        std::string line;
        while (player.readLine(line, 1)) {
            if (leavesAtGo ? line == "GO" : line.rfind("GONE ", 0) == 0) player.line("LEAVE");
            if (line == "LEFT") player.line("QUICK");
            // Keeps the latest totals the server has sent: "RECORD 3 1" sets wins to 3 and losses
            // to 1.
            if (line.rfind("RECORD ", 0) == 0) std::sscanf(line.c_str(), "RECORD %d %d", &wins, &losses);
        }
    };
    anna.line("QUICK");
    bob.line("QUICK");
    // The kill comes at a random moment once a registration and a result are confirmed.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    const unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int extraMs = 300 + static_cast<int>(std::mt19937(seed)() % 1000);
    // Until the kill is planned, killAt equals giveUp, and this equality lets the condition below
    // set it just once. Without it the kill would be put off on every round. The delay is 300 to
    // 1299 milliseconds.
    auto killAt = giveUp;
    while (Clock::now() < killAt) {
        if (!confirmed.empty() && annaLosses > 0 && killAt == giveUp)
            killAt = Clock::now() + std::chrono::milliseconds(extraMs);
        for (std::size_t i = 0; i < registering.size(); ++i) {
            LineClient& client = registering[i];
            std::string line;
            while (!pending[i].empty() && client.readLine(line, 0)) {
                if (line.rfind("ME a ", 0) != 0) continue;
                confirmed.push_back(pending[i]);
                pending[i].clear();
            }
            if (pending[i].empty()) {
                pending[i] = "konto" + std::to_string(nextAccount++);
                // connect closes the client's previous connection first, so each account is
                // registered over a new one.
                ASSERT_TRUE(client.connect(server.port));
                client.line("HELLO 2");
                client.line("REGISTER " + pending[i] + " 12345678");
            }
        }
        play(anna, true, annaWins, annaLosses);
        play(bob, false, bobWins, bobLosses);
    }
    server.kill();
    // If the minute ran out with nothing confirmed, the checks below would pass without having
    // tested anything.
    ASSERT_GT(confirmed.size(), 0u);
    ASSERT_GT(annaLosses, 0);

    ServerProcess again;
    ASSERT_TRUE(again.start({"--db", db})) << again.log();
    // Stopped again before the file is opened here, so that the test reads it with no server
    // running on it.
    again.stop();
    std::string error;
    auto storage = server::openSqliteStorage(db, error);
    ASSERT_TRUE(storage) << error;
    for (const std::string& name : confirmed) {
        server::Account account;
        EXPECT_EQ(storage->findAccount(name, account), server::Found::Yes) << name;
    }
    server::Account account;
    ASSERT_EQ(storage->findAccount("anna", account), server::Found::Yes);
    // At least, not equal: the server may have stored a result whose RECORD line was not read
    // before the kill. With 3 losses seen, 3 or 4 in the database are both right.
    EXPECT_GE(account.losses, annaLosses);
    ASSERT_EQ(storage->findAccount("bob", account), server::Found::Yes);
    EXPECT_GE(account.wins, bobWins);
    std::printf("killed after %zu confirmed registrations and %d results\n", confirmed.size(), annaLosses);
}

TEST(Robustness, ShutDownDecidesNoRunningMatch) {
    TempFolder folder;
    const std::string db = folder.path + "/db";
    ServerProcess server;
    ASSERT_TRUE(server.start({"--db", db}));
    LineClient anna = registeredClient(server.port, "anna"), bob = registeredClient(server.port, "bob");
    ASSERT_FALSE(HasFailure());
    anna.line("QUICK");
    bob.line("QUICK");
    ASSERT_NE(anna.waitFor("GO"), "");
    // stop waits for the process to end, so the storage opened below holds whatever the server
    // wrote while shutting down.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(bob.waitFor("ERROR"), "ERROR shutdown");
    // received also holds the lines that waitFor passed over, so an END sent before the shutdown
    // message would be found too.
    for (const std::string& line : bob.received) EXPECT_NE(line.rfind("END", 0), 0u) << line;
    std::string error;
    auto storage = server::openSqliteStorage(db, error);
    ASSERT_TRUE(storage) << error;
    for (const char* name : {"anna", "bob"}) {
        server::Account account;
        ASSERT_EQ(storage->findAccount(name, account), server::Found::Yes);
        EXPECT_EQ(account.wins + account.losses, 0) << name;
    }
}

}  // namespace
}  // namespace servertest
