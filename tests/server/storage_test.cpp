// The SQLite storage: names unique regardless of letter case (umlauts too),
// tokens by digest, one per device, with expiry; records, friend links; a
// reopened file keeps everything, and a file of the first layout is brought
// up to date with its sign-ins kept.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "server/storage.h"

namespace server {
namespace {

TEST(AccountKey, FoldsLetterCaseIncludingUmlauts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Anna", "anna"},       {"JÖRG", "jörg"},      {"ÄÖÜ", "äöü"},    {"Łukasz", "łukasz"},
        {"ŸVES", "ÿves"},       {"Ĳssel", "ĳssel"},    {"ß_x", "ß_x"},    {"a.b-c_1", "a.b-c_1"},
        {"ŃŇŊ", "ńňŋ"},         {"ŹŻŽ", "źżž"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(accountKey(name), key) << name;
}

class SqliteStorage : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/stapix-storage-XXXXXX";
        folder = ::mkdtemp(pattern);
        reopen();
    }
    void TearDown() override {
        storage.reset();
        std::filesystem::remove_all(folder);
    }
    void reopen() {
        storage.reset();
        std::string error;
        storage = openSqliteStorage(folder + "/db", error);
        ASSERT_TRUE(storage) << error;
    }
    AccountId create(const char* name) {
        AccountId id = 0;
        EXPECT_EQ(storage->createAccount(name, "hash", id), Found::Yes) << name;
        return id;
    }
    std::string folder;
    std::unique_ptr<Storage> storage;
};

TEST_F(SqliteStorage, NamesAreUniqueRegardlessOfCase) {
    create("Jörg");
    AccountId id = 0;
    EXPECT_EQ(storage->createAccount("JÖRG", "h", id), Found::No);
    EXPECT_EQ(storage->createAccount("jörg", "h", id), Found::No);
    EXPECT_EQ(storage->createAccount("Jorg", "h", id), Found::Yes);
    Account found;
    ASSERT_EQ(storage->findAccount("jÖrG", found), Found::Yes);
    EXPECT_EQ(found.name, "Jörg");
}

TokenDigest digest(unsigned char n) {
    TokenDigest d{};
    d[0] = n;
    return d;
}

// Each device of an account has its own token; using one replaces that one.
TEST_F(SqliteStorage, TokensPerDeviceAreRenewedDroppedAndExpire) {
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
TEST_F(SqliteStorage, TheLeastRecentlyUsedDeviceGoesBeyondTheLimit) {
    const AccountId anna = create("anna");
    const std::int64_t idle = 1000000;
    for (unsigned char n = 1; n <= 3; ++n) ASSERT_TRUE(storage->addToken(anna, digest(n), 1000 + n, 3));
    ASSERT_EQ(storage->renewToken(anna, digest(1), digest(1), 2000, idle), Found::Yes);  // device 1 plays again
    ASSERT_TRUE(storage->addToken(anna, digest(4), 2001, 3));
    EXPECT_EQ(storage->renewToken(anna, digest(2), digest(2), 2002, idle), Found::No);  // the least recently used
    for (unsigned char n : {1, 3, 4}) EXPECT_EQ(storage->renewToken(anna, digest(n), digest(n), 2002, idle), Found::Yes) << int(n);
}

TEST_F(SqliteStorage, RecordsAndFriendsSurviveReopening) {
    const AccountId anna = create("anna"), bob = create("bob"), carl = create("carl");
    ASSERT_TRUE(storage->recordResult(anna, bob));
    ASSERT_TRUE(storage->recordResult(anna, 0));
    ASSERT_TRUE(storage->addRequest(anna, bob));
    EXPECT_EQ(storage->relation(anna, bob), RequestSent);
    EXPECT_EQ(storage->relation(bob, anna), RequestReceived);
    ASSERT_TRUE(storage->acceptRequest(bob, anna));
    ASSERT_TRUE(storage->addRequest(carl, anna));
    reopen();
    Account found;
    ASSERT_EQ(storage->findAccountById(anna, found), Found::Yes);
    EXPECT_EQ(found.wins, 2);
    ASSERT_EQ(storage->findAccountById(bob, found), Found::Yes);
    EXPECT_EQ(found.losses, 1);
    std::vector<FriendEntry> list;
    ASSERT_TRUE(storage->friends(anna, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "bob");
    EXPECT_EQ(list[0].relation, Friends);
    EXPECT_EQ(list[1].name, "carl");
    EXPECT_EQ(list[1].relation, RequestReceived);
    EXPECT_EQ(storage->relationCount(anna), 2);
    ASSERT_TRUE(storage->removeRelation(bob, anna));
    EXPECT_EQ(storage->relation(anna, bob), NoRelation);
    EXPECT_EQ(storage->relationCount(anna), 1);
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

class FirstLayoutFile : public SqliteStorage {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/stapix-storage-XXXXXX";
        folder = ::mkdtemp(pattern);
        ASSERT_TRUE(sql(FIRST_LAYOUT));
    }
    std::string file() const { return folder + "/db"; }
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

}  // namespace
}  // namespace server
