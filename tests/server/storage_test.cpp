// The storage on both backends, SQLite and PostgreSQL: names unique
// regardless of letter case (umlauts too), tokens by digest, one per device,
// with expiry; records, friend links, adding friends from two connections at
// once; reopening keeps everything. An SQLite file of the first layout and a
// PostgreSQL database of a newer server, of several servers starting at once,
// of the wrong encoding, and one that goes away and comes back.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "server/storage.h"
#include "tests/kit/temp_folder.h"
#include "tests/server/postgres_fixture.h"

namespace server {
namespace {

const auto* const postgresEnvironment = ::testing::AddGlobalTestEnvironment(new pgtest::Postgres);

TEST(AccountKey, FoldsLetterCaseIncludingUmlauts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Anna", "anna"},       {"JÖRG", "jörg"},      {"ÄÖÜ", "äöü"},    {"Łukasz", "łukasz"},
        {"ŸVES", "ÿves"},       {"Ĳssel", "ĳssel"},    {"ß_x", "ß_x"},    {"a.b-c_1", "a.b-c_1"},
        {"ŃŇŊ", "ńňŋ"},         {"ŹŻŽ", "źżž"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(accountKey(name), key) << name;
}

// One table of cases for both backends: each runs on a fresh SQLite file and
// on a fresh PostgreSQL database.
class StorageTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        db = postgresBackend() ? pgtest::postgres().newDatabase() : folder.file("db");
        reopen();
    }
    void TearDown() override { storage.reset(); }
    bool postgresBackend() const { return std::string(GetParam()) == "postgres"; }
    void reopen() {
        storage.reset();
        storage = open();
        ASSERT_TRUE(storage);
    }
    std::unique_ptr<Storage> open() {
        std::string error;
        auto opened = openStorage(db, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    AccountId create(const char* name) {
        AccountId id = 0;
        EXPECT_EQ(storage->createAccount(name, "hash", id), Found::Yes) << name;
        return id;
    }
    kit::TempFolder folder{"stapix-storage"};  // for the SQLite file
    std::string db;
    std::unique_ptr<Storage> storage;
};

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// The key is made by the server for both backends, so they agree on every
// pair: PostgreSQL's lower() under the C locale would fold only A to Z.
TEST_P(StorageTest, NamesAreUniqueRegardlessOfCase) {
    create("Jörg");
    AccountId id = 0;
    EXPECT_EQ(storage->createAccount("JÖRG", "h", id), Found::No);
    EXPECT_EQ(storage->createAccount("jörg", "h", id), Found::No);
    EXPECT_EQ(storage->createAccount("Jorg", "h", id), Found::Yes);
    Account found;
    ASSERT_EQ(storage->findAccount("jÖrG", found), Found::Yes);
    EXPECT_EQ(found.name, "Jörg");
    const std::pair<const char*, const char*> sameNames[] = {
        {"Łukasz", "łUKASZ"}, {"İnci", "inci"}, {"ŸVES", "ÿves"}, {"ĲSSEL", "ĳssel"}, {"Ärger", "äRGER"}};
    for (const auto& [first, second] : sameNames) {
        create(first);
        EXPECT_EQ(storage->createAccount(second, "h", id), Found::No) << second;
        ASSERT_EQ(storage->findAccount(second, found), Found::Yes) << second;
        EXPECT_EQ(found.name, first);
    }
    EXPECT_EQ(storage->createAccount("ß_x", "h", id), Found::Yes);  // no capital in the alphabet
    EXPECT_EQ(storage->createAccount("ss_x", "h", id), Found::Yes);
}

TokenDigest digest(unsigned char n) {
    TokenDigest d{};
    d[0] = n;
    return d;
}

// Each device of an account has its own token; using one replaces that one.
TEST_P(StorageTest, TokensPerDeviceAreRenewedDroppedAndExpire) {
    const AccountId anna = create("anna"), bob = create("bob");
    const std::int64_t idle = 100;
    ASSERT_TRUE(storage->addToken(anna, digest(1), 1000, 10));
    ASSERT_TRUE(storage->addToken(anna, digest(2), 1010, 10));
    ASSERT_TRUE(storage->addToken(bob, digest(3), 1010, 10));

    EXPECT_EQ(storage->renewToken(anna, digest(1), digest(11), 1050, idle), Found::Yes);
    EXPECT_EQ(storage->renewToken(anna, digest(1), digest(12), 1050, idle), Found::No);  // used once
    EXPECT_EQ(storage->renewToken(anna, digest(2), digest(2), 1050, idle), Found::Yes);  // the other device's
    EXPECT_EQ(storage->renewToken(anna, digest(3), digest(13), 1050, idle), Found::No);  // bob's
    EXPECT_EQ(storage->renewToken(anna, digest(11), digest(11), 1050 + idle + 1, idle), Found::No);  // unused too long

    ASSERT_TRUE(storage->dropToken(anna, digest(2)));  // one device signs out
    EXPECT_EQ(storage->renewToken(anna, digest(2), digest(2), 1060, idle), Found::No);
    EXPECT_EQ(storage->renewToken(anna, digest(11), digest(11), 1060, idle), Found::Yes);
    ASSERT_TRUE(storage->dropTokens(anna));  // every device
    EXPECT_EQ(storage->renewToken(anna, digest(11), digest(11), 1060, idle), Found::No);
    EXPECT_EQ(storage->renewToken(bob, digest(3), digest(3), 1060, idle), Found::Yes);

    ASSERT_TRUE(storage->dropExpiredTokens(1060 + idle + 1, idle));
    reopen();
    EXPECT_EQ(storage->renewToken(bob, digest(3), digest(3), 1061, 1000000), Found::No);
}

// Beyond the limit the least recently used token goes, not the first made.
TEST_P(StorageTest, TheLeastRecentlyUsedDeviceGoesBeyondTheLimit) {
    const AccountId anna = create("anna");
    const std::int64_t idle = 1000000;
    for (unsigned char n = 1; n <= 3; ++n) ASSERT_TRUE(storage->addToken(anna, digest(n), 1000 + n, 3));
    ASSERT_EQ(storage->renewToken(anna, digest(1), digest(1), 2000, idle), Found::Yes);  // device 1 plays again
    ASSERT_TRUE(storage->addToken(anna, digest(4), 2001, 3));
    EXPECT_EQ(storage->renewToken(anna, digest(2), digest(2), 2002, idle), Found::No);  // the least recently used
    for (unsigned char n : {1, 3, 4}) EXPECT_EQ(storage->renewToken(anna, digest(n), digest(n), 2002, idle), Found::Yes) << int(n);
}

TEST_P(StorageTest, RecordsAndFriendsSurviveReopening) {
    const AccountId anna = create("anna"), bob = create("bob"), carl = create("carl"), ulf = create("Ulf");
    ASSERT_TRUE(storage->recordResult(anna, bob));
    ASSERT_TRUE(storage->recordResult(anna, 0));
    ASSERT_TRUE(storage->addRequest(anna, bob));
    EXPECT_EQ(storage->relation(anna, bob), RequestSent);
    EXPECT_EQ(storage->relation(bob, anna), RequestReceived);
    ASSERT_TRUE(storage->acceptRequest(bob, anna));
    ASSERT_TRUE(storage->addRequest(carl, anna));
    ASSERT_TRUE(storage->addRequest(ulf, anna));
    reopen();
    Account found;
    ASSERT_EQ(storage->findAccountById(anna, found), Found::Yes);
    EXPECT_EQ(found.wins, 2);
    ASSERT_EQ(storage->findAccountById(bob, found), Found::Yes);
    EXPECT_EQ(found.losses, 1);
    std::vector<FriendEntry> list;
    ASSERT_TRUE(storage->friends(anna, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Ulf");  // by the bytes of the name, capitals first, on both backends
    EXPECT_EQ(list[1].name, "bob");
    EXPECT_EQ(list[1].relation, Friends);
    EXPECT_EQ(list[2].name, "carl");
    EXPECT_EQ(list[2].relation, RequestReceived);
    EXPECT_EQ(storage->relationCount(anna), 3);
    ASSERT_TRUE(storage->removeRelation(bob, anna));
    EXPECT_EQ(storage->relation(anna, bob), NoRelation);
    EXPECT_EQ(storage->relationCount(anna), 2);
}

// Adding a friend: a request, the friendship when the other asked first,
// nothing new when it stands, and the limit on either side.
TEST_P(StorageTest, BefriendFollowsTheRequest) {
    const AccountId anna = create("anna"), bob = create("bob"), carl = create("carl");
    int before = 0;
    EXPECT_EQ(befriend(*storage, anna, bob, 2, before), Befriended::Requested);
    EXPECT_EQ(before, NoRelation);
    EXPECT_EQ(befriend(*storage, anna, bob, 2, before), Befriended::Unchanged);
    EXPECT_EQ(before, RequestSent);
    EXPECT_EQ(befriend(*storage, bob, anna, 2, before), Befriended::Accepted);
    EXPECT_EQ(storage->relation(anna, bob), Friends);
    EXPECT_EQ(befriend(*storage, carl, anna, 1, before), Befriended::Limit);  // anna has one link already
    EXPECT_EQ(storage->relation(carl, anna), NoRelation);
}

// Two servers adding each other at the same moment (two connections, two
// threads): each pair ends as friends, never as two crossed requests.
TEST_P(StorageTest, FriendsAddingEachOtherAtOnceBecomeFriends) {
    constexpr int PAIRS = 30;
    std::vector<std::pair<AccountId, AccountId>> pairs;
    for (int i = 0; i < PAIRS; ++i)
        pairs.emplace_back(create(("a" + std::to_string(i)).c_str()), create(("b" + std::to_string(i)).c_str()));
    auto other = open();
    ASSERT_TRUE(other);
    std::atomic<int> failures{0};
    auto adder = [&](Storage& store, bool forward) {
        for (const auto& [a, b] : pairs) {
            int before = 0;
            if (befriend(store, forward ? a : b, forward ? b : a, 100, before) == Befriended::Failed) ++failures;
        }
    };
    std::thread first(adder, std::ref(*storage), true), second(adder, std::ref(*other), false);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(storage->relation(a, b), Friends);
        EXPECT_EQ(storage->relation(b, a), Friends);
    }
}

// A file as the first servers left it: one token per account, no layout number.
const char* const FIRST_LAYOUT = R"SQL(
PRAGMA journal_mode = WAL;
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    password TEXT NOT NULL,
    wins INTEGER NOT NULL DEFAULT 0,
    losses INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE tokens (
    account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    digest BLOB NOT NULL,
    last_used INTEGER NOT NULL
);
CREATE TABLE links (
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    other INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    relation INTEGER NOT NULL,
    PRIMARY KEY (owner, other)
);
INSERT INTO accounts VALUES (1, 'Jörg', 'jörg', 'hash', 3, 2), (2, 'bob', 'bob', 'hash', 0, 1);
INSERT INTO tokens VALUES (1, x'0700000000000000000000000000000000000000000000000000000000000000', 1000), (2, zeroblob(32), 1000);
INSERT INTO links VALUES (1, 2, 0), (2, 1, 0);
)SQL";

class FirstLayoutFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sql(FIRST_LAYOUT));
    }
    void TearDown() override { storage.reset(); }
    void reopen() {
        storage.reset();
        std::string error;
        storage = openSqliteStorage(file(), error);
        ASSERT_TRUE(storage) << error;
    }
    std::string file() const { return folder.file("db"); }
    bool sql(const std::string& text) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open(file().c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    std::int64_t number(const std::string& query) {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = -1;
        if (sqlite3_open(file().c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }
    kit::TempFolder folder{"stapix-storage"};
    std::unique_ptr<Storage> storage;
};

TEST_F(FirstLayoutFile, IsBroughtUpToDateWithItsSignInsKept) {
    reopen();
    const std::int64_t idle = 1000000;
    EXPECT_EQ(storage->renewToken(1, digest(7), digest(8), 2000, idle), Found::Yes);
    EXPECT_EQ(storage->renewToken(2, digest(0), digest(0), 2000, idle), Found::Yes);
    ASSERT_TRUE(storage->addToken(1, digest(9), 2001, 10));  // a second device now
    Account found;
    ASSERT_EQ(storage->findAccount("JÖRG", found), Found::Yes);
    EXPECT_EQ(found.wins, 3);
    EXPECT_EQ(found.losses, 2);
    std::vector<FriendEntry> list;
    ASSERT_TRUE(storage->friends(1, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "bob");

    reopen();  // once brought up to date, opening changes nothing
    EXPECT_EQ(storage->renewToken(1, digest(8), digest(8), 2002, idle), Found::Yes);
    EXPECT_EQ(storage->renewToken(1, digest(9), digest(9), 2002, idle), Found::Yes);
    storage.reset();
    EXPECT_EQ(number("PRAGMA user_version"), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'tokens'"), 0);
}

// A step that fails leaves the file in the layout before it, with nothing lost.
TEST_F(FirstLayoutFile, AFailedStepChangesNothing) {
    ASSERT_TRUE(sql("CREATE TABLE device_tokens (x)"));  // in the way of the new table
    std::string error;
    EXPECT_FALSE(openSqliteStorage(file(), error));
    EXPECT_NE(error.find("device_tokens"), std::string::npos) << error;
    EXPECT_EQ(number("PRAGMA user_version"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM tokens"), 2);

    ASSERT_TRUE(sql("DROP TABLE device_tokens"));
    reopen();
    EXPECT_EQ(storage->renewToken(1, digest(7), digest(7), 2000, 1000000), Found::Yes);
}

TEST_F(FirstLayoutFile, AFileOfANewerServerIsRefused) {
    ASSERT_TRUE(sql("PRAGMA user_version = 99"));
    std::string error;
    EXPECT_FALSE(openSqliteStorage(file(), error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    EXPECT_EQ(number("SELECT COUNT(*) FROM tokens"), 2);  // untouched
}

//------------------------------------------------------------------------------
// PostgreSQL: the schema and the connection
//------------------------------------------------------------------------------

class PostgresDatabase : public ::testing::Test {
protected:
    void SetUp() override { db = pgtest::postgres().newDatabase(); }
    std::unique_ptr<Storage> open(std::string& error) { return openPostgresStorage(db, error); }
    bool sql(const std::string& text) {
        std::string error;
        const bool ok = pgtest::postgres().sql(db, text, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    std::string db;
};

// Servers starting at the same moment on a new database: one makes the
// schema, the others wait for it and find it done.
TEST_F(PostgresDatabase, ServersStartingTogetherMakeTheSchemaOnce) {
    std::atomic<int> opened{0};
    std::vector<std::thread> servers;
    for (int i = 0; i < 6; ++i)
        servers.emplace_back([&] {
            std::string error;
            if (open(error)) ++opened;
            else ADD_FAILURE() << error;
        });
    for (std::thread& server : servers) server.join();
    EXPECT_EQ(opened.load(), 6);
    EXPECT_EQ(pgtest::postgres().number(db, "SELECT COUNT(*) FROM stapix_schema"), 1);
    EXPECT_GE(pgtest::postgres().number(db, "SELECT version FROM stapix_schema"), 1);
}

TEST_F(PostgresDatabase, ADatabaseOfANewerServerIsRefused) {
    std::string error;
    auto storage = open(error);
    ASSERT_TRUE(storage) << error;
    AccountId id = 0;
    ASSERT_EQ(storage->createAccount("anna", "h", id), Found::Yes);
    storage.reset();
    ASSERT_TRUE(sql("UPDATE stapix_schema SET version = 99"));
    EXPECT_FALSE(open(error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    EXPECT_EQ(pgtest::postgres().number(db, "SELECT COUNT(*) FROM accounts"), 1);  // untouched
}

// Account names need UTF-8; a database in another encoding is refused at the start.
TEST_F(PostgresDatabase, ADatabaseNotInUtf8IsRefused) {
    std::string error;
    ASSERT_TRUE(pgtest::postgres().sql(pgtest::postgres().uriOf("postgres"),
                                       "CREATE DATABASE stapix_latin ENCODING 'LATIN1' TEMPLATE template0"
                                       " LC_COLLATE 'C' LC_CTYPE 'C'",
                                       error))
        << error;
    EXPECT_FALSE(openPostgresStorage(pgtest::postgres().uriOf("stapix_latin"), error));
    EXPECT_NE(error.find("UTF8"), std::string::npos) << error;
}

// While the database is away every call fails (and does not hang); once it
// is back, the same storage works again with everything written before.
TEST_F(PostgresDatabase, ADatabaseThatComesBackIsUsedAgain) {
    std::string error;
    auto storage = open(error);
    ASSERT_TRUE(storage) << error;
    AccountId anna = 0, bob = 0;
    ASSERT_EQ(storage->createAccount("anna", "h", anna), Found::Yes);
    ASSERT_EQ(storage->createAccount("bob", "h", bob), Found::Yes);
    ASSERT_TRUE(storage->recordResult(anna, bob));

    ASSERT_TRUE(pgtest::postgres().stop());
    Account found;
    EXPECT_EQ(storage->findAccount("anna", found), Found::Failed);
    EXPECT_FALSE(storage->recordResult(anna, bob));
    EXPECT_EQ(storage->createAccount("carl", "h", bob), Found::Failed);
    EXPECT_FALSE(storage->error().empty());
    ASSERT_TRUE(pgtest::postgres().start()) << pgtest::postgres().failure;

    Found again = Found::Failed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (again == Found::Failed && std::chrono::steady_clock::now() < deadline) {
        again = storage->findAccount("anna", found);
        if (again == Found::Failed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(again, Found::Yes) << storage->error();
    EXPECT_EQ(found.wins, 1);
    EXPECT_EQ(storage->findAccount("carl", found), Found::No);
    EXPECT_EQ(storage->createAccount("carl", "h", bob), Found::Yes);
}

}  // namespace
}  // namespace server
