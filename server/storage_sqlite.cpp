// The SQLite backend of the server's storage: one file, WAL journal, every
// statement prepared once with bound parameters (no text from outside ever
// becomes SQL). Writes are single statements or short transactions, so a
// killed server leaves the last confirmed write in the file.
//
// Index of this file
// - SETTINGS, LAYOUT_STEPS, Statement
// - SqliteStorage: open, accounts, tokens, records, friends, layout steps

#include <sqlite3.h>

#include <cstring>
#include <iterator>

#include "server/storage.h"

namespace server {

//------------------------------------------------------------------------------
// SETTINGS, LAYOUT_STEPS, Statement
//------------------------------------------------------------------------------

namespace {

const char* const SETTINGS = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
)SQL";

// The layout of the file, step by step: step i turns layout i into i + 1 and
// runs in one transaction with the new number in `PRAGMA user_version`. Files
// of the first servers have number 0 and the tables of step 0 already.
const char* const LAYOUT_STEPS[] = {
    // 0 -> 1: accounts, one resume token per account, friend links
    R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    password TEXT NOT NULL,
    wins INTEGER NOT NULL DEFAULT 0,
    losses INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tokens (
    account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    digest BLOB NOT NULL,
    last_used INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS links (
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    other INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    relation INTEGER NOT NULL,
    PRIMARY KEY (owner, other)
);
)SQL",
    // 1 -> 2: one token per device of an account; the stored ones stay valid
    R"SQL(
CREATE TABLE device_tokens (
    id INTEGER PRIMARY KEY,
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    digest BLOB NOT NULL,
    last_used INTEGER NOT NULL
);
CREATE INDEX device_tokens_of_account ON device_tokens (account);
INSERT INTO device_tokens (account, digest, last_used) SELECT account, digest, last_used FROM tokens;
DROP TABLE tokens;
)SQL",
};
constexpr int LAYOUT = static_cast<int>(std::size(LAYOUT_STEPS));

// How long a write waits for another process's lock (the operator's password
// reset) before it fails. Short, because the sign-ins behind it wait too.
constexpr int BUSY_WAIT_MS = 250;

// Why synchronous = NORMAL: in WAL mode it loses nothing when the process is
// killed, only on power loss, and it keeps writes off the disk's flush path.

// The statements, prepared once. Index into SqliteStorage::statements.
enum Sql {
    FindByKey, FindById, Insert, SetPassword, AddToken, TrimTokens, RenewToken, DropToken, DropTokens,
    DropExpired, AddWin, AddLoss, ListFriends, GetRelation, CountRelations, PutLink, DropLink,
    Begin, Commit, Rollback, SQL_COUNT
};

const char* const SQL_TEXT[SQL_COUNT] = {
    "SELECT id, name, password, wins, losses FROM accounts WHERE name_key = ?1",
    "SELECT id, name, password, wins, losses FROM accounts WHERE id = ?1",
    "INSERT INTO accounts (name, name_key, password) VALUES (?1, ?2, ?3)",
    "UPDATE accounts SET password = ?2 WHERE id = ?1",
    "INSERT INTO device_tokens (account, digest, last_used) VALUES (?1, ?2, ?3)",
    // all but the ?2 most recently used (expired ones are the least recently used)
    "DELETE FROM device_tokens WHERE account = ?1 AND id NOT IN"
    " (SELECT id FROM device_tokens WHERE account = ?1 ORDER BY last_used DESC, id DESC LIMIT ?2)",
    "UPDATE device_tokens SET digest = ?3, last_used = ?4 WHERE account = ?1 AND digest = ?2 AND last_used >= ?5",
    "DELETE FROM device_tokens WHERE account = ?1 AND digest = ?2",
    "DELETE FROM device_tokens WHERE account = ?1",
    "DELETE FROM device_tokens WHERE last_used < ?1",
    "UPDATE accounts SET wins = wins + 1 WHERE id = ?1",
    "UPDATE accounts SET losses = losses + 1 WHERE id = ?1",
    "SELECT a.id, a.name, l.relation, a.wins, a.losses FROM links l JOIN accounts a ON a.id = l.other"
    " WHERE l.owner = ?1 ORDER BY a.name",
    "SELECT relation FROM links WHERE owner = ?1 AND other = ?2",
    "SELECT COUNT(*) FROM links WHERE owner = ?1",
    "INSERT OR REPLACE INTO links (owner, other, relation) VALUES (?1, ?2, ?3)",
    "DELETE FROM links WHERE (owner = ?1 AND other = ?2) OR (owner = ?2 AND other = ?1)",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// One use of a prepared statement: binds, steps, resets on destruction.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement(statement) {}
    ~Statement() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement, index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, const TokenDigest& digest) {
        sqlite3_bind_blob(statement, index, digest.data(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(statement); }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement, column); }
    std::string text(int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return data ? std::string(data, sqlite3_column_bytes(statement, column)) : std::string();
    }

private:
    sqlite3_stmt* statement;
};

//------------------------------------------------------------------------------
// SqliteStorage
//------------------------------------------------------------------------------

class SqliteStorage : public Storage {
public:
    ~SqliteStorage() override {
        for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
        if (db) sqlite3_close(db);
    }

    bool open(const std::string& path, std::string& message) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return fail(message);
        sqlite3_busy_timeout(db, BUSY_WAIT_MS);
        if (sqlite3_exec(db, SETTINGS, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(message);
        if (!bringUpToDate(message)) return false;
        for (int i = 0; i < SQL_COUNT; ++i)
            if (sqlite3_prepare_v3(db, SQL_TEXT[i], -1, SQLITE_PREPARE_PERSISTENT, &statements[i], nullptr) !=
                SQLITE_OK)
                return fail(message);
        return true;
    }

    Found findAccount(std::string_view name, Account& account) override {
        Statement s(statements[FindByKey]);
        return readAccount(s.bind(1, accountKey(name)), account);
    }

    Found findAccountById(AccountId id, Account& account) override {
        Statement s(statements[FindById]);
        return readAccount(s.bind(1, id), account);
    }

    Found createAccount(std::string_view name, std::string_view passwordHash, AccountId& id) override {
        Statement s(statements[Insert]);
        const int result = s.bind(1, name).bind(2, accountKey(name)).bind(3, passwordHash).step();
        if (result == SQLITE_CONSTRAINT) return Found::No;
        if (result != SQLITE_DONE) return Found::Failed;
        id = sqlite3_last_insert_rowid(db);
        return Found::Yes;
    }

    bool setPasswordHash(AccountId id, std::string_view passwordHash) override {
        Statement s(statements[SetPassword]);
        return s.bind(1, id).bind(2, passwordHash).step() == SQLITE_DONE && sqlite3_changes(db) == 1;
    }

    bool addToken(AccountId id, const TokenDigest& digest, std::int64_t now, int maxTokens) override {
        return transaction([&] {
            Statement add(statements[AddToken]);
            if (add.bind(1, id).bind(2, digest).bind(3, now).step() != SQLITE_DONE) return false;
            Statement trim(statements[TrimTokens]);
            return trim.bind(1, id).bind(2, std::int64_t{maxTokens}).step() == SQLITE_DONE;
        });
    }

    Found renewToken(AccountId id, const TokenDigest& used, const TokenDigest& fresh, std::int64_t now,
                     std::int64_t maxIdleSeconds) override {
        Statement s(statements[RenewToken]);
        const int result = s.bind(1, id).bind(2, used).bind(3, fresh).bind(4, now).bind(5, now - maxIdleSeconds).step();
        if (result != SQLITE_DONE) return Found::Failed;
        return sqlite3_changes(db) == 1 ? Found::Yes : Found::No;
    }

    bool dropToken(AccountId id, const TokenDigest& digest) override {
        Statement s(statements[DropToken]);
        return s.bind(1, id).bind(2, digest).step() == SQLITE_DONE;
    }

    bool dropTokens(AccountId id) override { return run(DropTokens, id); }

    bool dropExpiredTokens(std::int64_t now, std::int64_t maxIdleSeconds) override {
        return run(DropExpired, now - maxIdleSeconds);
    }

    bool recordResult(AccountId winner, AccountId loser) override {
        return transaction([&] { return (!winner || run(AddWin, winner)) && (!loser || run(AddLoss, loser)); });
    }

    bool friends(AccountId owner, std::vector<FriendEntry>& list) override {
        list.clear();
        Statement s(statements[ListFriends]);
        s.bind(1, owner);
        int result;
        while ((result = s.step()) == SQLITE_ROW)
            list.push_back({s.integer(0), s.text(1), static_cast<int>(s.integer(2)), static_cast<int>(s.integer(3)),
                            static_cast<int>(s.integer(4))});
        return result == SQLITE_DONE;
    }

    int relation(AccountId owner, AccountId other) override {
        Statement s(statements[GetRelation]);
        const int result = s.bind(1, owner).bind(2, other).step();
        if (result == SQLITE_ROW) return static_cast<int>(s.integer(0));
        return result == SQLITE_DONE ? NoRelation : -2;
    }

    int relationCount(AccountId owner) override {
        Statement s(statements[CountRelations]);
        return s.bind(1, owner).step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : -1;
    }

    bool addRequest(AccountId from, AccountId to) override {
        return transaction([&] { return putLink(from, to, RequestSent) && putLink(to, from, RequestReceived); });
    }

    bool acceptRequest(AccountId accepter, AccountId requester) override {
        return transaction([&] { return putLink(accepter, requester, Friends) && putLink(requester, accepter, Friends); });
    }

    bool removeRelation(AccountId a, AccountId b) override {
        Statement s(statements[DropLink]);
        return s.bind(1, a).bind(2, b).step() == SQLITE_DONE;
    }

    bool atomically(AccountId, AccountId, const std::function<bool()>& body) override { return transaction(body); }

    std::string error() const override { return db ? sqlite3_errmsg(db) : "no database"; }

private:
    bool fail(std::string& message) {
        message = db ? sqlite3_errmsg(db) : "out of memory";
        return false;
    }

    int layout() {
        sqlite3_stmt* query = nullptr;
        int version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            version = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        return version;
    }

    bool exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Runs the layout steps the file lacks, each in its own transaction, so a
    // file is always in one layout; another server or a password reset
    // opening the same file at that moment waits or finds the step done.
    bool bringUpToDate(std::string& message) {
        for (;;) {
            if (!exec("BEGIN IMMEDIATE")) return fail(message);
            const int version = layout();
            if (version == LAYOUT) return exec("COMMIT") || fail(message);
            if (version < 0 || version > LAYOUT) {
                message = version < 0 ? sqlite3_errmsg(db)
                                      : "the file has layout " + std::to_string(version) +
                                            " of a newer stapix-server; this one knows up to " + std::to_string(LAYOUT);
                exec("ROLLBACK");
                return false;
            }
            if (!exec(LAYOUT_STEPS[version]) || !exec("PRAGMA user_version = " + std::to_string(version + 1)) ||
                !exec("COMMIT")) {
                fail(message);
                exec("ROLLBACK");
                return false;
            }
        }
    }

    Found readAccount(Statement& s, Account& account) {
        const int result = s.step();
        if (result != SQLITE_ROW) return result == SQLITE_DONE ? Found::No : Found::Failed;
        account = {s.integer(0), s.text(1), s.text(2), static_cast<int>(s.integer(3)), static_cast<int>(s.integer(4))};
        return Found::Yes;
    }

    bool run(Sql sql, std::int64_t value) {
        Statement s(statements[sql]);
        return s.bind(1, value).step() == SQLITE_DONE;
    }

    bool putLink(AccountId owner, AccountId other, int relation) {
        Statement s(statements[PutLink]);
        return s.bind(1, owner).bind(2, other).bind(3, relation).step() == SQLITE_DONE;
    }

    // BEGIN IMMEDIATE takes the write lock at once, so nothing else changes the
    // file during the body. A transaction inside another one is part of it.
    template <typename Body>
    bool transaction(Body body) {
        if (inTransaction) return body();
        if (Statement(statements[Begin]).step() != SQLITE_DONE) return false;
        inTransaction = true;
        const bool done = body();
        inTransaction = false;
        if (done && Statement(statements[Commit]).step() == SQLITE_DONE) return true;
        Statement(statements[Rollback]).step();
        return false;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* statements[SQL_COUNT] = {};
    bool inTransaction = false;
};

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::string& path, std::string& error) {
    auto storage = std::make_unique<SqliteStorage>();
    if (!storage->open(path, error)) return nullptr;
    return storage;
}

}  // namespace server
