// What the server keeps across restarts: accounts with their password hash
// and record, resume tokens (only their SHA-256 digests, one per device of an
// account), and friend links.
// One Storage is one connection to the database, used by one thread at a
// time: the server runs its storages on worker threads (database.h), so the
// event loop never waits for one; the password reset and the tests call one
// directly. Two backends: an SQLite file (one machine) and PostgreSQL (one
// database shared by several server instances). A false or Failed result
// means the database failed, told in `error()`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

using AccountId = std::int64_t;  // 0: no account (a guest)
using TokenDigest = std::array<unsigned char, 32>;

struct Account {
    AccountId id = 0;
    std::string name;          // as registered
    std::string passwordHash;  // libsodium's Argon2id string
    int wins = 0;
    int losses = 0;
};

// Relations as seen from the owner of a list.
enum Relation { Friends = 0, RequestReceived = 1, RequestSent = 2, NoRelation = -1 };

struct FriendEntry {
    AccountId id = 0;
    std::string name;
    int relation = Friends;
    int wins = 0;
    int losses = 0;
};

enum class Found { Yes, No, Failed };

class Storage {
public:
    virtual ~Storage() = default;

    // Accounts are found by name regardless of letter case (umlauts included).
    virtual Found findAccount(std::string_view name, Account& account) = 0;
    virtual Found findAccountById(AccountId id, Account& account) = 0;
    // No: the name (in any letter case) is taken.
    virtual Found createAccount(std::string_view name, std::string_view passwordHash, AccountId& id) = 0;
    virtual bool setPasswordHash(AccountId id, std::string_view passwordHash) = 0;

    // Resume tokens, one per device. A new device's token is added; beyond
    // maxTokens the account's least recently used ones are dropped.
    virtual bool addToken(AccountId id, const TokenDigest& digest, std::int64_t now, int maxTokens) = 0;
    // Yes when `used` is one of the account's tokens, used within maxIdleSeconds;
    // it is then replaced by `fresh`, used now. The other devices keep theirs.
    virtual Found renewToken(AccountId id, const TokenDigest& used, const TokenDigest& fresh, std::int64_t now,
                             std::int64_t maxIdleSeconds) = 0;
    virtual bool dropToken(AccountId id, const TokenDigest& digest) = 0;  // one device signs out
    virtual bool dropTokens(AccountId id) = 0;                              // every device
    virtual bool dropExpiredTokens(std::int64_t now, std::int64_t maxIdleSeconds) = 0;

    // One finished match; either id may be 0 (a guest, not counted).
    virtual bool recordResult(AccountId winner, AccountId loser) = 0;

    virtual bool friends(AccountId owner, std::vector<FriendEntry>& list) = 0;
    virtual int relation(AccountId owner, AccountId other) = 0;  // Relation, -2 on failure
    virtual int relationCount(AccountId owner) = 0;              // -1 on failure
    virtual bool addRequest(AccountId from, AccountId to) = 0;
    virtual bool acceptRequest(AccountId accepter, AccountId requester) = 0;
    virtual bool removeRelation(AccountId a, AccountId b) = 0;

    // Runs `body` (calls of this storage) as one transaction in which no other
    // connection changes the two accounts' links; false when the database or
    // the body failed, and then nothing of it is kept.
    virtual bool atomically(AccountId a, AccountId b, const std::function<bool()>& body) = 0;

    virtual std::string error() const = 0;
};

// What adding a friend did.
enum class Befriended { Requested, Accepted, Unchanged, Limit, Failed };

// `from` adds `to`: a request, or the friendship when `to` asked first; at most
// maxLinks friends and requests on either side. `relation` is the link as
// `from` saw it before. Atomic, so two servers adding each other at the same
// moment end as friends, never as two requests.
Befriended befriend(Storage& storage, AccountId from, AccountId to, int maxLinks, int& relation);

// The SQLite backend: one database file in WAL mode, created when missing;
// a file of an earlier layout is brought up to date on opening, one step per
// transaction. Null with `error` set when the file cannot be opened or set up
// (also when a newer server has changed its layout).
std::unique_ptr<Storage> openSqliteStorage(const std::string& path, std::string& error);

// The PostgreSQL backend: `uri` as libpq reads it. The schema is created or
// brought up to date on opening, one step per transaction, one server at a
// time. A lost connection is made again at the next call (at most twice a
// second), so a database that comes back is used again.
std::unique_ptr<Storage> openPostgresStorage(const std::string& uri, std::string& error);

// Whether `db` names a PostgreSQL database (a postgresql:// or postgres://
// URI) rather than an SQLite file.
bool isPostgresUri(std::string_view db);
// The backend `db` names.
std::unique_ptr<Storage> openStorage(const std::string& db, std::string& error);

// The key under which account names are unique: letters folded to lower case,
// the Latin-1 and Latin Extended-A letters (umlauts) included. Both backends
// store it, so they agree exactly on which names are the same.
std::string accountKey(std::string_view name);

}  // namespace server
