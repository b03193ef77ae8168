// Watching a room against the binary: watchers that come before, during the
// countdown of and in the middle of a match see the players' boards line for
// line, a full audience as well; the refusals; a watcher that stops reading is dropped while the match
// plays on; a server started without watching does not offer it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "proto/protocol.h"
#include "tests/server/board_mirror.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// The code of a room `holder` opened.
std::string openRoom(LineClient& holder) {
    holder.line("CREATE");
    const std::string room = holder.waitFor("ROOM ");
    return room.size() >= 10 ? room.substr(5, 5) : "";
}

// Sends inputs of both seats every 30 ms (under the line rate) until `done` holds for a received line of `reader`.
bool play(LineClient& first, LineClient& second, LineClient& reader, const std::function<bool(const std::string&)>& done,
          int seconds = 25) {
    const int pattern[] = {0, 0, 3, 1, 1, 1, 3, 4, 0, 3, 1, 3, 5, 3, 2, 3};
    std::uint32_t seq = 0;
    auto nextInput = Clock::now();
    const auto deadline = nextInput + std::chrono::seconds(seconds);
    std::string line;
    while (Clock::now() < deadline) {
        if (Clock::now() >= nextInput) {
            ++seq;
            first.line("IN " + std::to_string(seq) + " 3");  // seat 1 drops at once: it tops out first
            second.line("IN " + std::to_string(seq) + " " + std::to_string(pattern[seq % std::size(pattern)]));
            nextInput += std::chrono::milliseconds(30);
        }
        if (reader.readLine(line, 5) && done(line)) return true;
    }
    return false;
}

class Watching : public ::testing::Test {
protected:
    void start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--db", folder.file("server.db")});
        ASSERT_TRUE(server.start(args)) << server.log();
    }

    // A guest in the lobby who asked to watch `code`; the answer is left unread.
    LineClient watcher(const std::string& name, const std::string& code) {
        LineClient client = guestClient(server.port, name);
        client.line("WATCH " + code);
        return client;
    }

    TempFolder folder;
    ServerProcess server;
};

// Three watchers: one in the waiting room, one during the countdown, one
// while the match runs. After its snapshot each gets exactly the S lines the
// players get, and the snapshot is the players' boards at that moment, so
// the boards agree after every line.
TEST_F(Watching, WatchersSeeThePlayersBoardsAfterEveryLine) {
    start({"--seed", "7"});
    LineClient anna = guestClient(server.port, "Anna"), bob = guestClient(server.port, "Bob");
    EXPECT_NE(std::find(anna.received.begin(), anna.received.end(), "FEATURES watch"), anna.received.end());
    const std::string code = openRoom(anna);
    ASSERT_EQ(code.size(), 5u);

    LineClient early = watcher("Early", code);
    EXPECT_EQ(early.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(early.waitFor("PLAYER"), "PLAYER 1 0 g Anna");
    EXPECT_EQ(anna.waitFor("AUDIENCE"), "AUDIENCE 1");
    bob.line("JOIN " + code);
    EXPECT_EQ(bob.waitFor("AUDIENCE"), "AUDIENCE 1");
    EXPECT_EQ(early.waitFor("PLAYER 2"), "PLAYER 2 0 g Bob");
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("START"), "");

    LineClient during = watcher("Countdown", code);
    ASSERT_EQ(during.waitFor("WATCHING"), "WATCHING " + code);
    const std::string start = during.waitFor("START ");
    ASSERT_FALSE(start.empty());
    EXPECT_LE(std::stoi(start.substr(6)), 3000);
    ASSERT_NE(anna.waitFor("GO"), "");

    LineClient late = watcher("Late", code);
    ASSERT_EQ(late.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(late.waitFor("START"), "START 0");
    EXPECT_EQ(late.waitFor("GO"), "GO");
    EXPECT_EQ(anna.waitFor("AUDIENCE 3"), "AUDIENCE 3");

    ASSERT_TRUE(play(anna, bob, anna, [](const std::string& line) { return startsWith(line, "END "); }))
        << server.log();
    const std::string end = anna.received.back();
    for (LineClient* reader : {&bob, &early, &during, &late}) ASSERT_EQ(reader->waitFor("END "), end);

    const std::vector<std::string> played = stateLines(anna.received);
    ASSERT_EQ(stateLines(bob.received), played);
    for (LineClient* w : {&early, &during, &late}) {
        const auto watching = std::find(w->received.begin(), w->received.end(), "WATCHING " + code);
        const std::vector<std::string> seen = stateLines(w->received, watching - w->received.begin());
        // A watcher of a running match starts with both whole boards; the early one saw START itself.
        const std::size_t snapshot = w == &early ? 0 : 2;
        ASSERT_GE(seen.size(), snapshot + 10);
        const std::size_t first = played.size() - (seen.size() - snapshot);
        EXPECT_TRUE(std::equal(seen.begin() + snapshot, seen.end(), played.begin() + first));
        Mirror player, audience;
        for (std::size_t i = 0; i < first; ++i) player.apply(played[i]);
        for (std::size_t i = 0; i < snapshot; ++i) audience.apply(seen[i]);
        EXPECT_TRUE(player == audience) << "snapshot of " << w->received[0];
        for (std::size_t i = snapshot; i < seen.size(); ++i) {
            player.apply(played[first + i - snapshot]);
            audience.apply(seen[i]);
            ASSERT_TRUE(player == audience) << "after " << seen[i];
        }
    }

    // A watcher's READY and IN change nothing: Anna's rematch waits for Bob alone.
    late.line("READY 1");
    late.line("IN 999 3");
    anna.line("READY 1");
    EXPECT_EQ(bob.waitFor("PLAYER 1"), "PLAYER 1 1 g Anna");
    late.line("PING 5");
    EXPECT_EQ(late.waitFor("PONG"), "PONG 5");
    bob.line("PING 6");
    EXPECT_EQ(bob.waitFor("P"), "PONG 6");  // no START, no PLAYER 2 between

    // LEAVE ends the watching; the players hear the smaller audience.
    early.line("LEAVE");
    EXPECT_EQ(early.waitFor("LEFT"), "LEFT");
    EXPECT_EQ(anna.waitFor("AUDIENCE"), "AUDIENCE 2");
    // The players go: the audience hears GONE, then LEFT with the room.
    bob.line("LEAVE");
    EXPECT_EQ(late.waitFor("GONE"), "GONE 2");
    anna.line("LEAVE");
    for (LineClient* w : {&during, &late}) EXPECT_EQ(w->waitFor("LEFT"), "LEFT");
    late.line("WATCH " + code);
    EXPECT_EQ(late.waitFor("ERROR"), "ERROR noroom");
}

// More watchers than the loop writes in one turn: those further back get
// their lines in a later turn, gathered, and still every watcher has each S
// line of the match in the players' order, and the last audience count; one
// that ends while it waits for its turn leaves the others unharmed.
TEST_F(Watching, AFullAudienceGetsEveryLineInOrder) {
    start({"--max-watchers", "41"});
    LineClient anna = guestClient(server.port, "Anna"), bob = guestClient(server.port, "Bob");
    const std::string code = openRoom(anna);
    ASSERT_EQ(code.size(), 5u);
    bob.line("JOIN " + code);
    constexpr int WATCHERS = 40;
    std::vector<LineClient> audience;
    audience.reserve(WATCHERS);
    for (int i = 0; i < WATCHERS; ++i) {
        audience.push_back(watcher("Zuschauer" + std::to_string(i), code));
        ASSERT_EQ(audience.back().waitFor("WATCHING"), "WATCHING " + code);
    }
    ASSERT_EQ(bob.waitFor("AUDIENCE 40"), "AUDIENCE 40");
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("GO"), "");

    ASSERT_TRUE(play(anna, bob, bob, [](const std::string& line) {
        return startsWith(line, "S 2 12 ") || startsWith(line, "END ");
    })) << server.log();
    const std::string last = bob.received.back();
    const std::vector<std::string> played = stateLines(bob.received);
    ASSERT_GE(played.size(), 12u);
    for (LineClient& each : audience) {
        ASSERT_EQ(each.waitFor(last), last);
        EXPECT_EQ(stateLines(each.received), played);
        EXPECT_NE(std::find(each.received.begin(), each.received.end(), "AUDIENCE 40"), each.received.end());
    }

    // The last watcher, at the back of the queue for the news of one more,
    // ends with a wrong line before its turn to be written: the others get
    // the news all the same, and the server serves on.
    LineClient newcomer = watcher("Nachzuegler", code);
    audience.back().send("KAPUTT\n");
    EXPECT_EQ(newcomer.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(audience.back().waitFor("ERROR"), "ERROR syntax");
    for (int i = 0; i + 1 < WATCHERS; ++i) EXPECT_EQ(audience[i].waitFor("AUDIENCE 41"), "AUDIENCE 41") << i;
    bob.line("PING 7");
    EXPECT_EQ(bob.waitFor("PONG"), "PONG 7") << server.log();
}

TEST_F(Watching, RefusalsAndFriends) {
    start({"--max-watchers", "2"});
    LineClient anna = registeredClient(server.port, "anna"), bob = registeredClient(server.port, "bob"),
               carl = registeredClient(server.port, "carl");
    anna.line("ADDFRIEND bob");
    bob.line("ADDFRIEND anna");
    ASSERT_NE(anna.waitFor("FRIEND f on 0 0 bob"), "");

    struct Case {
        LineClient* who;
        std::string line, answer;
    };
    const std::string code = openRoom(bob);
    LineClient guest = guestClient(server.port, "Gast");
    const Case cases[] = {
        {&anna, "WATCH ZZZZZ", "ERROR noroom"},     // no such room (and a guess, counted like a JOIN)
        {&carl, "WATCHFRIEND bob", "ERROR notfriend"},
        {&anna, "WATCHFRIEND bob", "ERROR noroom"},  // a friend in a room, but not in a match
        {&anna, "WATCHFRIEND nobody", "ERROR nouser"},
        {&guest, "WATCHFRIEND bob", "ERROR guest"},
        {&bob, "WATCH " + code, "ERROR state"},       // seated players do not watch
    };
    for (const Case& c : cases) {
        c.who->line(c.line);
        EXPECT_EQ(c.who->waitFor("ERROR"), c.answer) << c.line;
    }

    LineClient dora = guestClient(server.port, "Dora");
    dora.line("JOIN " + code);
    bob.line("READY 1");
    dora.line("READY 1");
    ASSERT_NE(bob.waitFor("START"), "");
    ASSERT_NE(anna.waitFor("FRIEND f play 0 0 bob"), "");
    anna.line("WATCHFRIEND bob");
    EXPECT_EQ(anna.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(anna.waitFor("S 2").substr(0, 4), "S 2 ");
    anna.line("CREATE");
    EXPECT_EQ(anna.waitFor("ERROR"), "ERROR state");

    LineClient second = watcher("Zweiter", code), third = watcher("Dritter", code);
    EXPECT_EQ(second.waitFor("WATCHING"), "WATCHING " + code);
    EXPECT_EQ(third.waitFor("ERROR"), "ERROR roomfull");  // --max-watchers 2
    EXPECT_EQ(dora.waitFor("AUDIENCE 2"), "AUDIENCE 2");
}

TEST_F(Watching, AServerWithoutWatchingDoesNotOfferIt) {
    start({"--max-watchers", "0"});
    LineClient anna = guestClient(server.port, "Anna");
    anna.line("PING 1");
    ASSERT_EQ(anna.waitFor("PONG"), "PONG 1");
    for (const std::string& line : anna.received) EXPECT_FALSE(startsWith(line, "FEATURES")) << line;
}

// A watcher whose game stops reading: the lines pile up for it alone until
// the bound, then it is dropped and the players play on, told of the smaller
// audience. Small buffers make the pile-up take seconds.
TEST_F(Watching, AWatcherThatStopsReadingIsDroppedAlone) {
    start({"--max-outbox", "4096", "--send-buffer", "4096"});
    LineClient anna = guestClient(server.port, "Anna"), bob = guestClient(server.port, "Bob");
    const std::string code = openRoom(anna);
    bob.line("JOIN " + code);
    LineClient slow;
    ASSERT_TRUE(slow.connect(server.port, 1024));
    slow.send("HELLO 2\nGUEST Langsam\nWATCH " + code + "\n");
    ASSERT_EQ(slow.waitFor("WATCHING"), "WATCHING " + code);  // the last line it reads
    anna.line("READY 1");
    bob.line("READY 1");
    ASSERT_NE(anna.waitFor("GO"), "");

    bool rematch = false;
    ASSERT_TRUE(play(anna, bob, bob, [&](const std::string& line) {
        if (startsWith(line, "END ")) {  // a top-out before the drop: play on in a rematch
            anna.line("READY 1");
            bob.line("READY 1");
            rematch = true;
        }
        return line == "AUDIENCE 0";
    }, 40)) << server.log();
    EXPECT_NE(server.log().find("dropped: too slow to read"), std::string::npos) << server.log();
    EXPECT_TRUE(slow.waitClosed(10000));
    for (const std::string& line : bob.received) EXPECT_NE(line, "END 2 gone");  // Anna never lost her seat
    if (!rematch) {
        bob.line("IN 100000 3");  // the match plays on
        EXPECT_NE(bob.waitFor("S 2 100000 "), "") << server.log();
    }
}

}  // namespace
}  // namespace servertest
