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
    // Where several instances share the database: the instance the friend
    // is signed in on (0: none) and its presence there (1 on, 2 play).
    std::int64_t instance = 0;
    int presence = 0;
};

enum class Found { Yes, No, Failed };

class Cluster;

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

    // What several instances keep about each other; null but for PostgreSQL.
    virtual Cluster* cluster() { return nullptr; }

    virtual std::string error() const = 0;
};

// An account whose sign-in went with its instance (or whose end could not be written).
struct Stranded {
    AccountId account = 0;
    std::string name;
    int wins = 0, losses = 0;
};

// What several server instances sharing one PostgreSQL database keep there
// about each other: the instances with their heartbeats, which instance
// holds which room, who is signed in where, who waits for a random opponent.
// Events between the instances go out with notify() (LISTEN/NOTIFY).
// Failures as in Storage.
class Cluster {
public:
    virtual ~Cluster() = default;

    // A new instance reachable at `address`; its id, 0 on failure.
    virtual std::int64_t registerInstance(const std::string& address) = 0;
    // 1: the heartbeat is noted; 0: the instance is gone from the table
    // (the others found it dead); -1: the database failed.
    virtual int heartbeat(std::int64_t instance) = 0;
    // Removes every other instance without a heartbeat for `timeoutMs` with
    // its rooms, sign-ins and waiting players, tells every instance
    // ("dead ID" on the channel of all), and returns the accounts that were
    // signed in there. One instance does it, the others find nothing.
    virtual bool reapDead(std::int64_t self, int timeoutMs, std::vector<std::int64_t>& dead,
                          std::vector<Stranded>& stranded) = 0;
    // An instance that stops: removed as a dead one would be.
    virtual bool leave(std::int64_t instance) = 0;
    // Sends `payload` to one instance's channel, or to every instance's (0).
    virtual bool notify(std::int64_t instance, const std::string& payload) = 0;

    // Rooms: a code is held by one instance. listRoom takes a free code, or
    // one held by `replacing` (an instance that lost it); 1 listed, 0 held
    // by another, -1 failed.
    virtual int listRoom(const std::string& code, std::int64_t instance, std::int64_t replacing) = 0;
    virtual bool unlistRoom(const std::string& code, std::int64_t instance) = 0;
    virtual Found findRoom(const std::string& code, std::int64_t& instance, std::string& address) = 0;
    virtual Found instanceAddress(std::int64_t instance, std::string& address) = 0;

    // Sign-ins: one place per account. claimOnline puts the account's
    // session here and tells where it was before (instance 0: nowhere).
    virtual bool claimOnline(AccountId account, std::int64_t instance, std::uint64_t session, int presence,
                             std::int64_t& oldInstance, std::uint64_t& oldSession) = 0;
    virtual bool setPresence(AccountId account, std::int64_t instance, std::uint64_t session, int presence) = 0;
    virtual bool dropOnline(AccountId account, std::int64_t instance, std::uint64_t session) = 0;
    // Where the account is signed in (instance 0: nowhere) and its presence there.
    virtual bool onlineAt(AccountId account, std::int64_t& instance, int& presence) = 0;
    // Removes this instance's sign-ins but those of `sessions` (ones whose
    // end it could not write while the database was away); returns them.
    virtual bool keepOnline(std::int64_t instance, const std::vector<std::uint64_t>& sessions,
                            std::vector<Stranded>& gone) = 0;

    // QUICK: takes the longest waiting player of another instance (1, with
    // its instance, client and the instance's address), or lists this
    // client as waiting (0); -1 failed. One instance at a time decides.
    virtual int claimOrListWaiter(std::int64_t instance, std::uint64_t client, std::int64_t& otherInstance,
                                  std::uint64_t& otherClient, std::string& address) = 0;
    virtual bool unlistWaiter(std::int64_t instance, std::uint64_t client) = 0;

    // Failed sign-ins of an account name (its key), counted for all instances
    // in a window of windowMs from the first: 1 counted (`since` names the
    // window, to give it back), 0 refused as `limit` stand already, -1 failed.
    virtual int countFailure(const std::string& nameKey, std::int64_t windowMs, int limit, std::string& since) = 0;
    virtual bool giveBackFailure(const std::string& nameKey, const std::string& since) = 0;  // only into that window
    virtual int failures(const std::string& nameKey, std::int64_t windowMs) = 0;  // in the current window; -1 failed
    virtual bool forgetOldFailures(std::int64_t windowMs) = 0;
};

// The channels of the instances' events.
std::string channelOf(std::int64_t instance);  // 0: the channel of all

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
