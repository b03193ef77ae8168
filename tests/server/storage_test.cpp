// The SQLite storage: names unique regardless of letter case (umlauts too),
// tokens by digest with expiry, records, friend links; and a reopened file
// keeps everything.

#include <gtest/gtest.h>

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

TEST_F(SqliteStorage, TokenIsReplacedAndExpires) {
    const AccountId id = create("anna");
    TokenDigest first{}, second{};
    first[0] = 1;
    second[0] = 2;
    ASSERT_TRUE(storage->replaceToken(id, first, 1000));
    EXPECT_EQ(storage->checkToken(id, first, 1000 + 50, 100), Found::Yes);
    EXPECT_EQ(storage->checkToken(id, first, 1000 + 101, 100), Found::No);
    ASSERT_TRUE(storage->replaceToken(id, second, 2000));
    EXPECT_EQ(storage->checkToken(id, first, 2000, 100), Found::No);
    EXPECT_EQ(storage->checkToken(id, second, 2000, 100), Found::Yes);
    ASSERT_TRUE(storage->dropTokens(id));
    EXPECT_EQ(storage->checkToken(id, second, 2000, 100), Found::No);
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

}  // namespace
}  // namespace server
