// The wire protocol: the lines the client builds, the name rules, the board
// text and the parser's grammar, accepted and rejected lines side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "proto/protocol.h"
#include "game/action.h"

namespace {

using proto::Message;

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string EMPTY_BOARD = repeat("0A", 200);

//------------------------------------------------------------------------------
// Builders
//------------------------------------------------------------------------------
TEST(ProtocolBuilders, EveryLineAsTheServerExpectsIt) {
    const struct {
        std::string built, expected;
    } cases[] = {
        {proto::hello(), "HELLO 2"},
        {proto::guest("Zoë Maus"), "GUEST Zoë Maus"},
        {proto::login("anna", "geheim 123"), "LOGIN anna geheim 123"},
        {proto::registerAccount("anna", "pw"), "REGISTER anna pw"},
        {proto::resume("anna", "tok_en"), "RESUME anna tok_en"},
        {proto::logout(), "LOGOUT"},
        {proto::addFriend("bob"), "ADDFRIEND bob"},
        {proto::removeFriend("bob"), "REMOVEFRIEND bob"},
        {proto::invite("bob"), "INVITE bob"},
        {proto::reject("bob"), "REJECT bob"},
        {proto::ping(4294967295u), "PING 4294967295"},
        {proto::create(), "CREATE"},
        {proto::join("ABCDE"), "JOIN ABCDE"},
        {proto::quick(), "QUICK"},
        {proto::leave(), "LEAVE"},
        {proto::ready(true), "READY 1"},
        {proto::ready(false), "READY 0"},
        {proto::input(1, static_cast<int>(stapix::Action::RotRight)), "IN 1 5"},
        {proto::input(4294967295u, -3), "IN 4294967295 -3"},
        {proto::watch("ABCDE"), "WATCH ABCDE"},
        {proto::watchFriend("bob"), "WATCHFRIEND bob"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

//------------------------------------------------------------------------------
// Name rules
//------------------------------------------------------------------------------
TEST(ProtocolNames, DecoderTakesOnlyOneAndTwoByteSequences) {
    std::uint32_t c = 0;
    EXPECT_EQ(proto::decodeShortUtf8("A", 0, c), 1);
    EXPECT_EQ(c, 0x41u);
    EXPECT_EQ(proto::decodeShortUtf8("\xC3\xAB", 0, c), 2);  // ë
    EXPECT_EQ(c, 0xEBu);
    EXPECT_EQ(proto::decodeShortUtf8("\xDF\xBF", 0, c), 2);
    EXPECT_EQ(c, 0x7FFu);
    const char* const bad[] = {"\x80", "\xC0\x80", "\xC1\xBF", "\xC3", "\xC3\x41", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                               "\xFF"};
    for (const char* text : bad) EXPECT_EQ(proto::decodeShortUtf8(text, 0, c), 0) << text;
    EXPECT_EQ(proto::decodeShortUtf8("A", 1, c), 0);  // past the end
}

TEST(ProtocolNames, CleanName) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Anna", "Anna"},
        {"  Zoë  ", "Zoë"},
        {"\xC2\xA0 Max Mustermann \xC2\xA0", "Max Mustermann"},  // no-break spaces trimmed too
        {"Ab  Cd", "Ab  Cd"},                                    // inner blanks stay
        {std::string(16, 'x'), std::string(16, 'x')},
        {std::string(40, ' ') + "x" + std::string(40, ' '), "x"},
        {"Łukasz", "Łukasz"},                                    // U+0141, Latin Extended-A
        {std::string(17, 'x'), ""},
        {"  ", ""},
        {"", ""},
        {"a\tb", ""},
        {"5 \xE2\x82\xAC", ""},   // euro sign: three bytes
        {"\xC6\x80", ""},         // U+0180 is past Latin Extended-A
        {"\xC2\x9F", ""},         // C1 control
        {"a\x7F", ""},
        {"Zo\xC3", ""},           // lead byte at the end
    };
    for (const auto& c : cases) EXPECT_EQ(proto::cleanName(c.text), c.expected) << c.text;
}

TEST(ProtocolNames, CleanAccountName) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Jörg_99", "Jörg_99"}, {"a.b-c", "a.b-c"}, {std::string(16, 'z'), std::string(16, 'z')},
        {"ÀÿŽ", "ÀÿŽ"},         {"ab", ""},         {std::string(17, 'z'), ""},
        {"a×b", ""},             {"a÷b", ""},         {" anna ", ""},
        {"Anna Lena", ""},       {"an+na", ""},       {"¿abc", ""},  // U+00BF is below the letters
    };
    for (const auto& c : cases) EXPECT_EQ(proto::cleanAccountName(c.text), c.expected) << c.text;
}

TEST(ProtocolNames, PasswordLength) {
    EXPECT_FALSE(proto::validPassword(std::string(7, 'p')));
    EXPECT_TRUE(proto::validPassword(std::string(8, 'p')));
    EXPECT_TRUE(proto::validPassword(repeat("ä", 64)));  // code points, not bytes
    EXPECT_FALSE(proto::validPassword(std::string(65, 'p')));
    EXPECT_TRUE(proto::validPassword("mit Leerzeichen"));
    EXPECT_FALSE(proto::validPassword("tab\tinside"));
    EXPECT_FALSE(proto::validPassword("euro\xE2\x82\xAC!!!"));
}

TEST(ProtocolNames, CleanRoomCode) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"ab cd e", "ABCDE"}, {" ZZ229 ", "ZZ229"}, {"abcdef", ""}, {"ABCD0", ""}, {"ABCDI", ""},
        {"ABCD", ""},         {"", ""},             {"AB-CD", ""},  {"ABCD\tE", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(proto::cleanRoomCode(c.text), c.expected) << c.text;
}

//------------------------------------------------------------------------------
// Board text
//------------------------------------------------------------------------------
TEST(ProtocolBoard, EncodesEveryByteAndReadsItBack) {
    std::int32_t board[stapix::ROWS][stapix::COLUMNS] = {};
    board[0][0] = 8;                                  // garbage
    board[19][9] = 7 | 3 << 8 | 2 << 16 | 1 << 24;    // index 3 + 8 + 16 = 27 -> 'b'
    board[5][3] = 1 | 1 << 8 | 3 << 16 | 3 << 24;     // index 1 + 12 + 48 = 61 -> '9'
    std::string text;
    proto::encodeBoard(board, text);
    ASSERT_EQ(text.size(), proto::BOARD_TEXT_LENGTH);
    EXPECT_EQ(text.substr(0, 4), "8A0A");
    EXPECT_EQ(text.substr(398), "7b");
    EXPECT_EQ(text.substr((5 * 10 + 3) * 2, 2), "19");

    std::int32_t back[stapix::ROWS][stapix::COLUMNS];
    ASSERT_TRUE(proto::decodeBoard(text, back));
    EXPECT_EQ(std::memcmp(board, back, sizeof board), 0);
}

//------------------------------------------------------------------------------
// Parser
//------------------------------------------------------------------------------
TEST(ProtocolParse, AcceptedLinesFillTheirFields) {
    Message m;
    ASSERT_TRUE(proto::parse("WELCOME 9999", m));
    EXPECT_EQ(m.type, Message::Welcome);
    EXPECT_EQ(m.value, 9999u);

    ASSERT_TRUE(proto::parse("PONG 4294967295", m));
    EXPECT_EQ(m.type, Message::Pong);
    EXPECT_EQ(m.value, 4294967295u);

    ASSERT_TRUE(proto::parse("ME g  Anna ", m));
    EXPECT_EQ(m.type, Message::Me);
    EXPECT_TRUE(m.guest);
    EXPECT_EQ(m.text, "Anna");

    ASSERT_TRUE(proto::parse("ME a abcdefghij-_0123 Jörg_99", m));
    EXPECT_FALSE(m.guest);
    EXPECT_EQ(m.extra, "abcdefghij-_0123");
    EXPECT_EQ(m.text, "Jörg_99");

    ASSERT_TRUE(proto::parse("RECORD 1000000000 0", m));
    EXPECT_EQ(m.type, Message::Record);
    EXPECT_EQ(m.wins, 1000000000);
    EXPECT_EQ(m.losses, 0);

    ASSERT_TRUE(proto::parse("FRIEND o play 3 1 anna", m));
    EXPECT_EQ(m.type, Message::Friend);
    EXPECT_EQ(m.relation, 2);
    EXPECT_EQ(m.presence, 2);
    EXPECT_EQ(m.wins, 3);
    EXPECT_EQ(m.losses, 1);
    EXPECT_EQ(m.text, "anna");

    ASSERT_TRUE(proto::parse("INVITE ABCDE anna", m));
    EXPECT_EQ(m.type, Message::Invite);
    EXPECT_EQ(m.extra, "ABCDE");
    EXPECT_EQ(m.text, "anna");

    ASSERT_TRUE(proto::parse("ROOM ABCDE 2", m));
    EXPECT_EQ(m.type, Message::Room);
    EXPECT_EQ(m.slot, 2);
    EXPECT_EQ(m.text, "ABCDE");

    ASSERT_TRUE(proto::parse("PLAYER 2 1 g Max Mustermann", m));
    EXPECT_EQ(m.type, Message::Player);
    EXPECT_EQ(m.slot, 2);
    EXPECT_TRUE(m.flag);
    EXPECT_TRUE(m.guest);
    EXPECT_EQ(m.text, "Max Mustermann");

    ASSERT_TRUE(proto::parse("START -0", m));
    EXPECT_EQ(m.type, Message::Start);
    EXPECT_EQ(m.value, 0u);

    ASSERT_TRUE(proto::parse("END 2 topout", m));
    EXPECT_EQ(m.type, Message::End);
    EXPECT_EQ(m.slot, 2);
    EXPECT_EQ(m.text, "topout");

    const struct {
        const char* line;
        Message::Type type;
    } bare[] = {{"LOGGEDOUT", Message::LoggedOut}, {"QUEUED", Message::Queued}, {"LEFT", Message::Left},
                {"GO", Message::Go},               {"GONE 1", Message::Gone},   {"ERROR badtoken", Message::Error},
                {"UNFRIEND bob", Message::Unfriend}, {"REJECTED bob", Message::Rejected}};
    for (const auto& c : bare) {
        EXPECT_TRUE(proto::parse(c.line, m)) << c.line;
        EXPECT_EQ(m.type, c.type) << c.line;
    }
}

// The lines of a server that offers watching: FEATURES names what it offers
// (words it may add later are skipped), WATCHING answers WATCH, AUDIENCE counts.
TEST(ProtocolParse, WatchingLines) {
    const struct {
        const char* line;
        bool valid;
        Message::Type type;
        bool flag;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {"FEATURES watch", true, Message::Features, true, 0, ""},
        {"FEATURES replays watch later", true, Message::Features, true, 0, ""},
        {"FEATURES other", true, Message::Features, false, 0, ""},
        {"FEATURES Watch", false, Message::Features, false, 0, ""},
        {"FEATURES watch  other", false, Message::Features, false, 0, ""},
        {"FEATURES", false, Message::Features, false, 0, ""},
        {"WATCHING ABCDE", true, Message::Watching, false, 0, "ABCDE"},
        {"WATCHING abcde", false, Message::Watching, false, 0, ""},
        {"WATCHING ABCDE 1", false, Message::Watching, false, 0, ""},
        {"AUDIENCE 0", true, Message::Audience, false, 0, ""},
        {"AUDIENCE 32", true, Message::Audience, false, 32, ""},
        {"AUDIENCE -1", false, Message::Audience, false, 0, ""},
        {"AUDIENCE 1000001", false, Message::Audience, false, 0, ""},
    };
    for (const auto& c : cases) {
        Message m;
        ASSERT_EQ(proto::parse(c.line, m), c.valid) << c.line;
        if (!c.valid) continue;
        EXPECT_EQ(m.type, c.type) << c.line;
        EXPECT_EQ(m.flag, c.flag) << c.line;
        EXPECT_EQ(m.value, c.value) << c.line;
        EXPECT_EQ(m.text, c.text) << c.line;
    }
}

TEST(ProtocolParse, StateLineWithAndWithoutBoard) {
    Message m;
    ASSERT_TRUE(proto::parse("S 1 7 3 0 3 0 5 0 1 -", m));
    EXPECT_EQ(m.type, Message::State);
    EXPECT_EQ(m.slot, 1);
    EXPECT_EQ(m.value, 7u);
    EXPECT_EQ(m.piece, 3);
    EXPECT_EQ(m.rotation, 0);
    EXPECT_EQ(m.x, 3);
    EXPECT_EQ(m.y, 0);
    EXPECT_EQ(m.next, 5);
    EXPECT_EQ(m.hold, 0);
    EXPECT_TRUE(m.flag);
    EXPECT_FALSE(m.hasBoard);

    std::string board = EMPTY_BOARD;
    board.replace(398, 2, "8/");
    ASSERT_TRUE(proto::parse("S 2 4294967295 7 3 -4 -4 7 7 0 " + board, m));
    EXPECT_TRUE(m.hasBoard);
    EXPECT_EQ(m.slot, 2);
    EXPECT_EQ(m.x, -4);
    EXPECT_EQ(m.y, -4);
    EXPECT_FALSE(m.flag);
    EXPECT_EQ(m.board[19][9], 8 | 3 << 8 | 3 << 16 | 3 << 24);
    EXPECT_EQ(m.board[0][0], 0);

    ASSERT_TRUE(proto::parse("S 1 0 0 0 14 24 0 0 1 -", m));  // the other extremes
    EXPECT_EQ(m.x, 14);
    EXPECT_EQ(m.y, 24);

    // A line after a board line starts without one.
    ASSERT_TRUE(proto::parse("GO", m));
    EXPECT_FALSE(m.hasBoard);
}

TEST(ProtocolParse, RejectsEverythingOutsideTheGrammar) {
    std::string nineBoard = EMPTY_BOARD;
    nineBoard[0] = '9';
    std::string padBoard = EMPTY_BOARD;
    padBoard[1] = '=';
    const std::string rejected[] = {
        "", " ", "GO ", "GO\r", "go", "QUEUED x", "QUEUED ", "WELCOME", "WELCOME ", "WELCOME 10000",
        "WELCOME +1", "WELCOME 1 ", "HELLO 2", "S", "UNKNOWN 1",
        // ME
        "ME g", "ME g ", "ME g  ", "ME x Anna", "ME a 123456789012345 anna",
        "ME a 12345678901234+6 anna", "ME a 12345678901234/6 anna", "ME a 1234567890123456 ab",
        "ME a 1234567890123456 Anna Lena", "ME a 1234567890123456", "ME g \xE2\x82\xAC",
        // PLAYER, FRIEND, INVITE, ROOM
        "PLAYER 3 1 g Max", "PLAYER 1 2 a Max", "PLAYER 1 1 x Max", "PLAYER 1 1 g", "PLAYER 1 1 g  ",
        "FRIEND f playing 3 1 anna", "FRIEND x on 3 1 anna", "FRIEND f on 3 1 anna extra",
        "FRIEND f on -1 1 anna", "FRIEND f on 1000000001 1 anna", "FRIEND f on 3 1",
        "INVITE abcde anna", "INVITE ABCDE", "INVITE ABCDE anna x", "ROOM ABCD1 1", "ROOM ABCDE 3",
        "ROOM ABCDE 0", "ROOM ABCDE", "ROOM ABCDE 1 ",
        // numbers
        "START 60001", "START -1", "START 99999999999999999999", "START 1a", "START -", "PONG 4294967296",
        "GONE 0", "GONE 3", "RECORD 1", "RECORD 1 2 3", "RECORD 1  2",
        // words
        "ERROR BadToken", "ERROR bad_token", "ERROR abcdefghijklmnopq", "ERROR", "ERROR ", "END 1",
        "END 0 topout", "END 1 top out", "UNFRIEND ab", "UNFRIEND anna ", "REJECTED ",
        // state lines
        "S 1 7 3 0 3 0 5 0 1", "S 1 7 3 0 3 0 5 0 1 - ", "S 1 7 3 0 3 0 5 0 2 -", "S 1 7 8 0 3 0 5 0 1 -",
        "S 1 7 3 4 3 0 5 0 1 -", "S 1 7 3 0 -5 0 5 0 1 -", "S 1 7 3 0 3 25 5 0 1 -", "S 1 7 3 0 15 0 5 0 1 -",
        "S 1 7 3 0 3 -5 5 0 1 -", "S 3 7 3 0 3 0 5 0 1 -", "S 1 7 3 0 3 0 5 0 1 " + EMPTY_BOARD.substr(1),
        "S 1 7 3 0 3 0 5 0 1 " + EMPTY_BOARD + "A", "S 1 7 3 0 3 0 5 0 1 " + nineBoard,
        "S 1 7 3 0 3 0 5 0 1 " + padBoard, "S 1 7 3 0 3 0 5 0 1 " + EMPTY_BOARD + " ",
        std::string("GO\0", 3), std::string("ERROR a\0b", 9),
    };
    Message m;
    for (const std::string& line : rejected) EXPECT_FALSE(proto::parse(line, m)) << '"' << line << '"';
}

}  // namespace
