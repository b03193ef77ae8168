// Accounts: registration, sign-in with a password, resumption with a token,
// sign-out, the limit on failed sign-ins, and the operator's password reset.
// Passwords are hashed with Argon2id on libuv's worker threads, at most
// MAX_PARALLEL_HASHES at a time, so a sign-in never stalls running matches.
// Resume tokens leave the server once, in ME; only their SHA-256 digest is kept.
//
// Index of this file
// - Hash jobs: HashJob, startHash, hashOnWorker, afterHash, finishHashJob
// - Failed sign-ins: failures, noteFailure, tooManyFailures, forgetOldFailures
// - Signing in: completeSignIn, signIn, signOut
// - resetPassword

#include <sodium.h>

#include <ctime>
#include <iostream>

#include "online/protocol.h"
#include "server/server.h"

namespace server {

//------------------------------------------------------------------------------
// Hash jobs
//------------------------------------------------------------------------------

struct HashJob {
    uv_work_t work{};
    Server* server = nullptr;
    std::uint64_t clientId = 0;
    bool registering = false;
    std::string name;      // as typed (registration) or as found
    Account account;       // sign-in: the stored account; id 0 when the name is unknown
    std::string password;  // wiped on the worker once used
    char hash[crypto_pwhash_STRBYTES] = {};
    bool ok = false;
};

namespace {

// Same cost for an unknown name as for a wrong password, so the answer's
// timing does not tell which names exist.
void hashOnWorker(uv_work_t* work) {
    HashJob& job = *static_cast<HashJob*>(work->data);
    const auto* password = job.password.data();
    const auto length = job.password.size();
    if (job.registering || job.account.id == 0) {
        job.ok = crypto_pwhash_str(job.hash, password, length, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0 &&
                 job.registering;
    } else {
        job.ok = crypto_pwhash_str_verify(job.account.passwordHash.c_str(), password, length) == 0;
    }
    sodium_memzero(job.password.data(), job.password.size());
}

void discard(HashJob* job) {
    sodium_memzero(job->password.data(), job->password.size());
    delete job;
}

void afterHash(uv_work_t* work, int) {
    auto* job = static_cast<HashJob*>(work->data);
    Server& server = *job->server;
    --server.hashesRunning;
    finishHashJob(server, job);
    delete job;
    while (!server.hashQueue.empty() && server.hashesRunning < MAX_PARALLEL_HASHES) {
        HashJob* next = server.hashQueue.front();
        server.hashQueue.pop_front();
        if (!findClient(server, next->clientId)) {  // gone while waiting
            discard(next);
            continue;
        }
        ++server.hashesRunning;
        uv_queue_work(server.loop, &next->work, hashOnWorker, afterHash);
    }
}

void startHash(Server& server, HashJob* job) {
    job->work.data = job;
    if (server.hashesRunning >= MAX_PARALLEL_HASHES) return server.hashQueue.push_back(job);
    ++server.hashesRunning;
    uv_queue_work(server.loop, &job->work, hashOnWorker, afterHash);
}

//------------------------------------------------------------------------------
// Failed sign-ins, counted per account name and per address
//------------------------------------------------------------------------------

FailureWindow& current(std::unordered_map<std::string, FailureWindow>& table, const std::string& key,
                       std::uint64_t time) {
    FailureWindow& window = table[key];
    if (time - window.since > LOGIN_WINDOW_MS) window = {0, time};
    return window;
}

bool tooManyFailures(Client& client, const std::string& nameKey) {
    Server& server = *client.server;
    const std::uint64_t time = uv_now(server.loop);
    auto byName = server.failuresByAccount.find(nameKey);
    auto byAddress = server.failuresByAddress.find(client.address);
    return (byName != server.failuresByAccount.end() &&
            current(server.failuresByAccount, nameKey, time).count >= LOGIN_FAILURES_PER_ACCOUNT) ||
           (byAddress != server.failuresByAddress.end() &&
            current(server.failuresByAddress, client.address, time).count >= LOGIN_FAILURES_PER_ADDRESS);
}

void noteFailure(Client& client, const std::string& nameKey) {
    Server& server = *client.server;
    const std::uint64_t time = uv_now(server.loop);
    if (!nameKey.empty()) ++current(server.failuresByAccount, nameKey, time).count;
    ++current(server.failuresByAddress, client.address, time).count;
}

//------------------------------------------------------------------------------
// Signing in
//------------------------------------------------------------------------------

TokenDigest digestOf(const std::string& token) {
    TokenDigest digest;
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return digest;
}

// A new token of TOKEN_BYTES random bytes in the URL-safe Base64 alphabet.
std::string newToken() {
    unsigned char bytes[TOKEN_BYTES];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(TOKEN_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    std::string token = text;
    sodium_memzero(text, sizeof text);
    return token;
}

void failInternally(Client& client, const char* what) {
    logEvent("database: %s: %s", what, client.server->storage->error().c_str());
    closeClient(client, "internal");
}

void completeSignIn(Client& client, const Account& account) {
    Server& server = *client.server;
    auto older = server.online.find(account.id);
    if (older != server.online.end()) closeClient(*older->second, "elsewhere");
    std::string token = newToken();
    if (!server.storage->replaceToken(account.id, digestOf(token), std::time(nullptr)))
        return failInternally(client, "cannot store a token");
    client.account = account.id;
    client.name = account.name;
    client.wins = account.wins;
    client.losses = account.losses;
    client.guest = false;
    client.phase = Phase::Lobby;
    server.online[account.id] = &client;
    sendLine(client, wire::meAccount(token, account.name));
    sodium_memzero(token.data(), token.size());
    sendLine(client, wire::record(account.wins, account.losses));
    sendFriendList(client);
    pushPresence(client);
    logEvent("connection %llu (%s) signed in as %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), account.name.c_str());
}

void refuse(Client& client, const char* code) {
    client.phase = Phase::Anonymous;
    sendLine(client, wire::error(code));
}

void resume(Client& client, const wire::ClientLine& line) {
    Server& server = *client.server;
    Account account;
    const Found found = server.storage->findAccount(line.text, account);
    if (found == Found::Failed) return failInternally(client, "cannot read an account");
    const Found valid = found == Found::Yes ? server.storage->checkToken(account.id, digestOf(line.secret),
                                                                       std::time(nullptr), TOKEN_IDLE_SECONDS)
                                            : Found::No;
    if (valid == Found::Failed) return failInternally(client, "cannot read a token");
    if (valid == Found::No) {
        noteFailure(client, "");
        return refuse(client, "badtoken");
    }
    completeSignIn(client, account);
}

}  // namespace

void finishHashJob(Server& server, HashJob* job) {
    Client* client = findClient(server, job->clientId);
    if (!client || client->phase != Phase::Authenticating) return;
    if (!job->registering) {
        if (!job->ok) {
            noteFailure(*client, accountKey(job->name));
            logEvent("connection %llu (%s) failed to sign in as %s", static_cast<unsigned long long>(client->id),
                     client->address.c_str(), job->name.c_str());
            return refuse(*client, "badlogin");
        }
        return completeSignIn(*client, job->account);
    }
    if (!job->ok) return closeClient(*client, "internal");
    Account account;
    account.name = job->name;
    account.passwordHash = job->hash;
    const Found created = server.storage->createAccount(account.name, account.passwordHash, account.id);
    if (created == Found::Failed) return failInternally(*client, "cannot create an account");
    if (created == Found::No) return refuse(*client, "nametaken");
    logEvent("account %s registered", account.name.c_str());
    completeSignIn(*client, account);
}

void discardHashJobs(Server& server) {
    for (HashJob* job : server.hashQueue) discard(job);
    server.hashQueue.clear();
}

void forgetOldFailures(Server& server) {
    const std::uint64_t time = uv_now(server.loop);
    for (auto* table : {&server.failuresByAccount, &server.failuresByAddress})
        std::erase_if(*table, [&](const auto& entry) { return time - entry.second.since > LOGIN_WINDOW_MS; });
}

void signIn(Client& client, const wire::ClientLine& line) {
    const std::string name = proto::cleanAccountName(line.text);
    if (name.empty() || name != line.text) return sendLine(client, wire::error("badname"));
    if (line.command == wire::Command::Resume) return resume(client, line);
    if (!proto::validPassword(line.secret)) return sendLine(client, wire::error("badpassword"));
    const std::string key = accountKey(name);
    if (tooManyFailures(client, key)) return sendLine(client, wire::error("loginrate"));

    auto job = std::make_unique<HashJob>();
    job->server = client.server;
    job->clientId = client.id;
    job->registering = line.command == wire::Command::Register;
    job->name = name;
    const Found found = client.server->storage->findAccount(name, job->account);
    if (found == Found::Failed) return failInternally(client, "cannot read an account");
    if (job->registering && found == Found::Yes) return sendLine(client, wire::error("nametaken"));
    if (found == Found::Yes) job->name = job->account.name;
    job->password = line.secret;
    client.phase = Phase::Authenticating;
    startHash(*client.server, job.release());
}

void signOut(Client& client) {
    if (!client.server->storage->dropTokens(client.account))
        logEvent("database: cannot drop the tokens of %s", client.name.c_str());
    sendLine(client, wire::loggedOut());
    logEvent("connection %llu (%s) signed out of %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), client.name.c_str());
    closeClient(client, "");
}

//------------------------------------------------------------------------------
// resetPassword: the operator's answer to a forgotten password
//------------------------------------------------------------------------------

int resetPassword(const std::string& dbPath, const std::string& name) {
    if (sodium_init() < 0) return 1;
    std::string message;
    auto storage = openSqliteStorage(dbPath, message);
    if (!storage) {
        std::cerr << "cannot open the database " << dbPath << ": " << message << "\n";
        return 1;
    }
    Account account;
    const Found found = storage->findAccount(name, account);
    if (found != Found::Yes) {
        std::cerr << (found == Found::No ? "no account named " + name : "database: " + storage->error()) << "\n";
        return 1;
    }
    std::string password;
    readSecretLine("new password for " + account.name + ": ", password);
    if (!proto::validPassword(password)) {
        sodium_memzero(password.data(), password.size());
        std::cerr << "the password must be 8 to 64 characters (letters of Latin-1 and Latin Extended-A)\n";
        return 2;
    }
    char hash[crypto_pwhash_STRBYTES];
    const bool hashed = crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
    sodium_memzero(password.data(), password.size());
    if (!hashed || !storage->setPasswordHash(account.id, hash) || !storage->dropTokens(account.id)) {
        std::cerr << "cannot set the password: " << (hashed ? storage->error() : "out of memory") << "\n";
        return 1;
    }
    std::cerr << "new password set for " << account.name << "; its stored sign-ins are void\n";
    return 0;
}

}  // namespace server
