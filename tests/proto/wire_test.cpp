// The server's lines as the client reads them, and the client's lines as the
// server reads them.

#include <gtest/gtest.h>

#include <cstring>

#include "proto/protocol.h"
#include "proto/wire.h"

namespace proto::wire {
namespace {

stapix::Player samplePlayer() {
    stapix::Engine engine(7);
    stapix::Player player;
    engine.reset(player);
    engine.hardDropPosition(player);
    engine.lock(player);
    engine.addGarbage(player, 2);
    engine.spawn(player, 0);
    engine.hold(player);
    return player;
}

TEST(ServerLines, EveryKindParsesInTheClient) {
    const stapix::Player sample = samplePlayer();
    struct Case {
        std::string line;
        proto::Message::Type type;
    };
    const Case cases[] = {
        {welcome(1), proto::Message::Welcome},
        {error("roomsfull"), proto::Message::Error},
        {pong(4294967295u), proto::Message::Pong},
        {meGuest("Zoë Anna"), proto::Message::Me},
        {meAccount("AbCdEfGhIjKlMnOpQrStUvWxYz-_0123", "Jörg_99"), proto::Message::Me},
        {record(3, 1000000000), proto::Message::Record},
        {friendLine(0, 2, 3, 1, "anna"), proto::Message::Friend},
        {friendLine(1, 0, 0, 0, "bob.b"), proto::Message::Friend},
        {friendLine(2, 1, 0, 0, "carl-c"), proto::Message::Friend},
        {unfriend("anna"), proto::Message::Unfriend},
        {invite("ABC23", "anna"), proto::Message::Invite},
        {rejected("anna"), proto::Message::Rejected},
        {loggedOut(), proto::Message::LoggedOut},
        {queued(), proto::Message::Queued},
        {left(), proto::Message::Left},
        {room("XYZ89", 2), proto::Message::Room},
        {player(2, true, true, "Max Mustermann"), proto::Message::Player},
        {player(1, false, false, "anna"), proto::Message::Player},
        {gone(1), proto::Message::Gone},
        {start(3000), proto::Message::Start},
        {go(), proto::Message::Go},
        {state(1, 7, sample, false), proto::Message::State},
        {state(2, 4294967295u, sample, true), proto::Message::State},
        {end(1, "topout"), proto::Message::End},
        {end(2, "left"), proto::Message::End},
        {end(2, "gone"), proto::Message::End},
    };
    for (const Case& c : cases) {
        proto::Message message;
        EXPECT_TRUE(proto::parse(c.line, message)) << c.line;
        EXPECT_EQ(message.type, c.type) << c.line;
    }
}

TEST(ServerLines, StateCarriesThePlayerAndItsBoard) {
    const stapix::Player player = samplePlayer();
    proto::Message message;
    ASSERT_TRUE(proto::parse(state(2, 9, player, true), message));
    EXPECT_EQ(message.slot, 2);
    EXPECT_EQ(message.value, 9u);
    EXPECT_EQ(message.piece, player.piece);
    EXPECT_EQ(message.rotation, player.rotation);
    EXPECT_EQ(message.x, player.x);
    EXPECT_EQ(message.y, player.y);
    EXPECT_EQ(message.next, player.next);
    EXPECT_EQ(message.hold, player.hold);
    EXPECT_EQ(message.flag, player.canHold);
    ASSERT_TRUE(message.hasBoard);
    EXPECT_EQ(0, std::memcmp(message.board, player.board, sizeof player.board));
    ASSERT_TRUE(proto::parse(state(2, 9, player, false), message));
    EXPECT_FALSE(message.hasBoard);
}

TEST(ClientLines, EveryBuilderOfTheClientIsRead) {
    struct Case {
        std::string line;
        Command command;
        std::string text, secret;
        std::uint32_t number;
        std::int64_t action;
    };
    const Case cases[] = {
        {proto::hello(), Command::Hello, "", "", 2, 0},
        {proto::guest("Max Mustermann"), Command::Guest, "Max Mustermann", "", 0, 0},
        {proto::login("anna", "geheim mit blank"), Command::Login, "anna", "geheim mit blank", 0, 0},
        {proto::registerAccount("Jörg", "12345678"), Command::Register, "Jörg", "12345678", 0, 0},
        {proto::resume("anna", "tok-en_1234567890"), Command::Resume, "anna", "tok-en_1234567890", 0, 0},
        {proto::logout(), Command::Logout, "", "", 0, 0},
        {proto::addFriend("bob"), Command::AddFriend, "bob", "", 0, 0},
        {proto::removeFriend("bob"), Command::RemoveFriend, "bob", "", 0, 0},
        {proto::invite("bob"), Command::Invite, "bob", "", 0, 0},
        {proto::reject("bob"), Command::Reject, "bob", "", 0, 0},
        {proto::ping(4294967295u), Command::Ping, "", "", 4294967295u, 0},
        {proto::create(), Command::Create, "", "", 0, 0},
        {proto::join("ABCDE"), Command::Join, "ABCDE", "", 0, 0},
        {proto::quick(), Command::Quick, "", "", 0, 0},
        {proto::leave(), Command::Leave, "", "", 0, 0},
        {proto::ready(true), Command::Ready, "", "", 1, 0},
        {proto::ready(false), Command::Ready, "", "", 0, 0},
        {proto::input(12, 6), Command::In, "", "", 12, 6},
        {proto::input(1, -3), Command::In, "", "", 1, -3},
    };
    for (const Case& c : cases) {
        ClientLine line;
        ASSERT_TRUE(parseClientLine(c.line, line)) << c.line;
        EXPECT_EQ(line.command, c.command) << c.line;
        EXPECT_EQ(line.text, c.text) << c.line;
        EXPECT_EQ(line.secret, c.secret) << c.line;
        EXPECT_EQ(line.number, c.number) << c.line;
        EXPECT_EQ(line.action, c.action) << c.line;
    }
}

TEST(ClientLines, NonsenseIsRefused) {
    const char* const lines[] = {
        "", "hello 2", "HELLO", "HELLO ", "HELLO x", "HELLO 4294967296", "PING -1", "PING 1 2",
        "CREATE ", "QUICK now", "READY 2", "READY", "IN 1", "IN x 1", "IN 1 x", "IN -1 2",
        "IN 1 99999999999", "LEAVE\r", "GO", "WELCOME 1",
    };
    for (const char* text : lines) {
        ClientLine line;
        EXPECT_FALSE(parseClientLine(text, line)) << text;
    }
}

}  // namespace
}  // namespace proto::wire
