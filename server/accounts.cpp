// Accounts: registration, sign-in with a password, resumption with a token,
// sign-out, the limits on failed sign-ins and new accounts, and the
// operator's password reset. Passwords are hashed with Argon2id on libuv's
// worker threads, at most MAX_PARALLEL_HASHES at a time, so a sign-in never
// stalls running matches; the queue before them is bounded, per address and
// in all. The account is read before the hash and the token stored after it
// on the database's workers (database.h), so the loop waits for neither.
// Resume tokens leave the server once, in ME; only their SHA-256 digest is
// kept, one per device.
//
// Index of this file
// - Hash jobs: HashJob, reserve, giveBackReservation, endJob, mayRunNow,
//   roomForHash, hashOnWorker, run, runWaiting, startHash, afterHash
// - Failed sign-ins: tooManyFailures, noteFailure
// - Tokens: digestOf, newToken, wipe
// - Signing in: SignInData, authenticating, refuse, failInternally,
//   completeSignIn, storeNewDevice, resume, finishHashJob, readAccount,
//   cancelSignIn, discardHashJobs, signIn, signOut
// - resetPassword

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <limits>

#include "proto/protocol.h"
#include "server/node.h"
#include "server/server.h"

namespace server {

//------------------------------------------------------------------------------
// Hash jobs
//------------------------------------------------------------------------------

struct HashJob {
    uv_work_t work{};
    Server* server = nullptr;
    std::uint64_t clientId = 0;
    std::string addressKey;  // counted in AddressUse::hashes until the job ends
    bool registering = false;
    bool suspect = false;    // from an address with failures or another sign-in waiting
    std::string name;        // as typed (registration) or as found
    std::string nameKey;     // accountKey(name): the failure window of the account
    Account account;         // sign-in: the stored account; id 0 when the name is unknown
    std::string password;    // wiped on the worker once used
    char hash[crypto_pwhash_STRBYTES] = {};
    bool ok = false;
    // The attempt counted when the job was queued (a failed sign-in, or a new
    // account), and the windows it went into, to give it back when it was none.
    std::uint64_t accountSince = 0, addressSince = 0;
    std::string sharedSince;  // with several instances: the account's window in the database
};

namespace {

// With several instances the failures of an account are counted in the
// database, for all of them (an attacker's addresses meet different
// instances); those of an address stay here, as all connections of one
// address meet one instance behind the load balancer.
bool accountsCountedHere(const Server& server) { return !server.node; }

void reserve(Server& server, HashJob& job) {
    const std::uint64_t now = uv_now(server.loop);
    if (job.registering) {
        job.addressSince = addTo(server.registrations, job.addressKey, now);
        return;
    }
    if (accountsCountedHere(server)) job.accountSince = addTo(server.failuresByAccount, job.nameKey, now);
    job.addressSince = addTo(server.failuresByAddress, job.addressKey, now);
}

void giveBackReservation(Server& server, const HashJob& job) {
    if (job.registering) return giveBack(server.registrations, job.addressKey, job.addressSince);
    if (accountsCountedHere(server)) giveBack(server.failuresByAccount, job.nameKey, job.accountSince);
    giveBack(server.failuresByAddress, job.addressKey, job.addressSince);
    if (job.sharedSince.empty()) return;
    ask<bool>(
        server.database, laneOf(job.nameKey),
        [key = job.nameKey, since = job.sharedSince](Storage& storage) {
            return storage.cluster()->giveBackFailure(key, since);
        },
        [](bool&) {});
}

void endJob(Server& server, HashJob* job) {
    release(server, job->addressKey, &AddressUse::hashes);
    sodium_memzero(job->password.data(), job->password.size());
    delete job;
}

bool mayRunNow(const Server& server, bool suspect) {
    return server.hashesRunning < MAX_PARALLEL_HASHES &&
           (!suspect || server.suspectHashesRunning < MAX_PARALLEL_SUSPECT_HASHES);
}

// Sign-ins that read their account now take a worker before this one if one
// is free for them, else they wait before it: they count as running or waiting.
int ahead(int running, int reading, int workers) { return std::max(0, running + reading - workers); }

// Whether a sign-in of this address may run or wait for a hash now. Addresses
// with failures or a sign-in already waiting ("suspect") have half of the
// queue and one worker less.
bool roomForHash(Server& server, const std::string& addressKey, bool suspect) {
    if (useOf(server, addressKey).hashes >= MAX_HASHES_PER_ADDRESS) return false;
    const int claimed = server.hashesRunning + server.hashJobsReading;
    const int claimedSuspect = server.suspectHashesRunning + server.suspectHashJobsReading;
    if (claimed < MAX_PARALLEL_HASHES && (!suspect || claimedSuspect < MAX_PARALLEL_SUSPECT_HASHES)) return true;
    const int waiting = static_cast<int>(server.hashQueue.size() + server.suspectHashQueue.size()) +
                        ahead(server.hashesRunning, server.hashJobsReading, MAX_PARALLEL_HASHES);
    if (waiting >= MAX_WAITING_HASHES) return false;
    const int waitingSuspect =
        static_cast<int>(server.suspectHashQueue.size()) +
        ahead(server.suspectHashesRunning, server.suspectHashJobsReading, MAX_PARALLEL_SUSPECT_HASHES);
    return !suspect || waitingSuspect < MAX_WAITING_HASHES_SUSPECT;
}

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

void afterHash(uv_work_t* work, int);

void run(Server& server, HashJob* job) {
    ++server.hashesRunning;
    if (job->suspect) ++server.suspectHashesRunning;
    uv_queue_work(server.loop, &job->work, hashOnWorker, afterHash);
}

// Starts waiting jobs while workers are free, those of clean addresses first.
void runWaiting(Server& server) {
    while (true) {
        std::deque<HashJob*>* queue = nullptr;
        if (!server.hashQueue.empty() && mayRunNow(server, false))
            queue = &server.hashQueue;
        else if (!server.suspectHashQueue.empty() && mayRunNow(server, true))
            queue = &server.suspectHashQueue;
        if (!queue) return;
        HashJob* next = queue->front();
        queue->pop_front();
        run(server, next);
    }
}

void startHash(Server& server, HashJob* job) {
    job->work.data = job;
    if (mayRunNow(server, job->suspect)) return run(server, job);
    (job->suspect ? server.suspectHashQueue : server.hashQueue).push_back(job);
}

void finishHashJob(Server& server, HashJob& job);

void afterHash(uv_work_t* work, int) {
    auto* job = static_cast<HashJob*>(work->data);
    Server& server = *job->server;
    --server.hashesRunning;
    if (job->suspect) --server.suspectHashesRunning;
    finishHashJob(server, *job);
    endJob(server, job);
    runWaiting(server);
}

//------------------------------------------------------------------------------
// Failed sign-ins, counted per account name and per address
//------------------------------------------------------------------------------

// The account's count, where several instances share the database, is the
// database's, checked in the sign-in's own request.
bool tooManyFailures(Client& client, const std::string& nameKey) {
    Server& server = *client.server;
    const std::uint64_t now = uv_now(server.loop);
    return (accountsCountedHere(server) && countIn(server.failuresByAccount, nameKey, now) >= LOGIN_FAILURES_PER_ACCOUNT) ||
           countIn(server.failuresByAddress, client.addressKey, now) >= LOGIN_FAILURES_PER_ADDRESS;
}

void noteFailure(Client& client, const std::string& nameKey) {
    Server& server = *client.server;
    const std::uint64_t now = uv_now(server.loop);
    if (accountsCountedHere(server)) addTo(server.failuresByAccount, nameKey, now);
    addTo(server.failuresByAddress, client.addressKey, now);
}

//------------------------------------------------------------------------------
// Tokens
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

// A token not yet sent, shared by a job and its answer; wiped by the answer.
using PendingToken = std::shared_ptr<std::string>;

void wipe(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

//------------------------------------------------------------------------------
// Signing in
//------------------------------------------------------------------------------

// What a sign-in reads and writes off the loop.
struct SignInData {
    Found found = Found::Failed;
    Account account;
    std::vector<FriendEntry> friends;
    bool locked = false;  // the account's failures (counted by all instances) stand at the limit
    std::string error;    // of the database, when Failed
};

// On a worker, once the account is in: its friends for the list, and with
// several instances this session takes the account's place (the instance
// that held it is told "elsewhere") and the friends on other instances hear
// that it is on. False when the database failed.
bool takePlace(Storage& storage, std::int64_t self, std::uint64_t session, SignInData& data) {
    const Account& account = data.account;
    Cluster* cluster = self ? storage.cluster() : nullptr;
    std::int64_t oldInstance = 0;
    std::uint64_t oldSession = 0;
    if (cluster && !cluster->claimOnline(account.id, self, session, 1, oldInstance, oldSession)) return false;
    if (oldInstance && oldInstance != self)
        cluster->notify(oldInstance, "elsewhere " + std::to_string(account.id) + " " + std::to_string(oldSession));
    if (!storage.friends(account.id, data.friends)) return false;
    if (cluster)
        lineToRemoteFriends(storage, self, data.friends,
                            wire::friendLine(Friends, 1, account.wins, account.losses, account.name));
    return true;
}

// The connection that waits for this sign-in, or null when it went.
Client* authenticating(Server& server, std::uint64_t clientId) {
    Client* client = findClient(server, clientId);
    return client && client->phase == Phase::Authenticating ? client : nullptr;
}

void refuse(Client& client, const char* code) {
    client.phase = Phase::Anonymous;
    sendLine(client, wire::error(code));
}

// The database failed: the sign-in is refused; the connection may try again.
void failInternally(Client& client, const char* what, const std::string& error) {
    logEvent("database: %s: %s", what, error.c_str());
    refuse(client, "internal");
}

// The account is in, with `token` already stored for this device.
void completeSignIn(Client& client, const Account& account, std::string& token,
                    const std::vector<FriendEntry>& friends) {
    Server& server = *client.server;
    auto older = server.online.find(account.id);
    if (older != server.online.end()) closeClient(*older->second, "elsewhere");
    client.account = account.id;
    client.lane = laneOf(accountKey(account.name));
    client.token = digestOf(token);
    client.name = account.name;
    client.wins = account.wins;
    client.losses = account.losses;
    client.guest = false;
    client.phase = Phase::Lobby;
    server.online[account.id] = &client;
    sendLine(client, wire::meAccount(token, account.name));
    wipe(token);
    sendLine(client, wire::record(account.wins, account.losses));
    welcomeFriends(client, friends);
    logEvent("connection %llu (%s) signed in as %s", static_cast<unsigned long long>(client.id),
             client.address.c_str(), account.name.c_str());
}

// A password sign-in or registration: a new device gets its own token, stored
// (with the new account) before the player hears of it. A registration's
// counted account is given back when none was made.
void storeNewDevice(Client& client, const HashJob& job) {
    Server& server = *client.server;
    PendingToken token = std::make_shared<std::string>(newToken());
    const TokenDigest digest = digestOf(*token);
    const std::int64_t now = std::time(nullptr);
    Account account = job.account;
    if (job.registering) {
        account.name = job.name;
        account.passwordHash = job.hash;
    }
    const bool registering = job.registering;
    const std::string addressKey = job.addressKey;
    const std::uint64_t since = job.addressSince;
    auto giveBackAccount = [&server, registering, addressKey, since] {
        if (registering) giveBack(server.registrations, addressKey, since);
    };
    const bool queued = ask<SignInData>(
        server.database, laneOf(job.nameKey),
        [account, digest, now, registering, self = ownInstanceId(server), session = client.id](Storage& storage) {
            SignInData data;
            data.account = account;
            data.found = registering ? storage.createAccount(account.name, account.passwordHash, data.account.id)
                                     : Found::Yes;
            if (data.found == Found::Yes && (!storage.addToken(data.account.id, digest, now, MAX_TOKENS_PER_ACCOUNT) ||
                                             !takePlace(storage, self, session, data)))
                data.found = Found::Failed;
            if (data.found == Found::Failed) data.error = storage.error();
            return data;
        },
        [&server, id = client.id, token, registering, giveBackAccount](SignInData& data) {
            if (data.found != Found::Yes) giveBackAccount();
            Client* client = authenticating(server, id);
            if (data.found != Found::Yes || !client) wipe(*token);
            if (!client) return;
            if (data.found == Found::Failed) return failInternally(*client, "cannot store a sign-in", data.error);
            if (data.found == Found::No) return refuse(*client, "nametaken");
            if (registering) logEvent("account %s registered", data.account.name.c_str());
            completeSignIn(*client, data.account, *token, data.friends);
        });
    if (queued) return;
    wipe(*token);
    giveBackAccount();
    failInternally(client, "cannot store a sign-in", "too many requests wait for the database");
}

// The device's token is replaced by a new one at its use; a wrong one is a
// failed sign-in like a wrong password, counted when the database said so.
// (Not reserved ahead like a password: the players behind one router all
// resume at once after a restart, and a token of 192 random bits is not
// guessed by a few parallel tries.)
void resume(Client& client, const wire::ClientLine& line, const std::string& nameKey) {
    Server& server = *client.server;
    PendingToken token = std::make_shared<std::string>(newToken());
    const TokenDigest used = digestOf(line.secret), fresh = digestOf(*token);
    const std::int64_t now = std::time(nullptr);
    client.phase = Phase::Authenticating;
    const bool queued = ask<SignInData>(
        server.database, laneOf(nameKey),
        [name = line.text, nameKey, used, fresh, now, self = ownInstanceId(server),
         session = client.id](Storage& storage) {
            SignInData data;
            Cluster* cluster = self ? storage.cluster() : nullptr;
            const int failures = cluster ? cluster->failures(nameKey, LOGIN_WINDOW_MS) : 0;
            data.locked = failures >= LOGIN_FAILURES_PER_ACCOUNT;
            data.found = failures < 0 ? Found::Failed : data.locked ? Found::No : storage.findAccount(name, data.account);
            if (data.found == Found::Yes && !data.locked)
                data.found = storage.renewToken(data.account.id, used, fresh, now, TOKEN_IDLE_SECONDS);
            std::string since;  // a wrong token counts for the account on every instance
            if (data.found == Found::No && cluster && !data.locked &&
                cluster->countFailure(nameKey, LOGIN_WINDOW_MS, std::numeric_limits<int>::max(), since) < 0)
                data.found = Found::Failed;
            if (data.found == Found::Yes && !takePlace(storage, self, session, data)) data.found = Found::Failed;
            if (data.found == Found::Failed) data.error = storage.error();
            return data;
        },
        [&server, id = client.id, token, name = line.text, nameKey](SignInData& data) {
            Client* client = authenticating(server, id);
            if (data.found != Found::Yes || !client) wipe(*token);
            if (!client) return;
            if (data.found == Found::Failed) return failInternally(*client, "cannot renew a token", data.error);
            if (data.locked) return refuse(*client, "loginrate");
            if (data.found == Found::No) {
                noteFailure(*client, nameKey);
                logEvent("connection %llu (%s) failed to resume as %s", static_cast<unsigned long long>(client->id),
                         client->address.c_str(), name.c_str());
                return refuse(*client, "badtoken");
            }
            completeSignIn(*client, data.account, *token, data.friends);
        });
    if (queued) return;
    wipe(*token);
    failInternally(client, "cannot renew a token", "too many requests wait for the database");
}

void finishHashJob(Server& server, HashJob& job) {
    Client* client = authenticating(server, job.clientId);
    if (!job.registering) {
        if (job.ok) giveBackReservation(server, job);  // the right password is no failure
        if (!client) return;
        if (job.ok) return storeNewDevice(*client, job);
        logEvent("connection %llu (%s) failed to sign in as %s", static_cast<unsigned long long>(client->id),
                 client->address.c_str(), job.name.c_str());
        return refuse(*client, "badlogin");
    }
    if (!client || !job.ok) {  // no account made
        giveBackReservation(server, job);
        if (client) failInternally(*client, "cannot hash a password", "out of memory");
        return;
    }
    storeNewDevice(*client, job);
}

// The stored account of a sign-in with a password, read before its hash: the
// hash it is checked against, or the name a registration wants.
void readAccount(Server& server, HashJob* job) {
    struct Read {
        Found found = Found::Failed;
        Account account;
        bool locked = false;     // the account's failures (counted by all instances) stand at the limit
        std::string sharedSince;  // ... else the window this attempt went into
        std::string error;
    };
    auto stopReading = [&server, job] {
        --server.hashJobsReading;
        if (job->suspect) --server.suspectHashJobsReading;
    };
    const bool shared = !job->registering && !accountsCountedHere(server);
    const bool queued = ask<Read>(
        server.database, laneOf(job->nameKey),
        [name = job->name, key = job->nameKey, shared](Storage& storage) {
            Read read;
            const int counted =
                shared ? storage.cluster()->countFailure(key, LOGIN_WINDOW_MS, LOGIN_FAILURES_PER_ACCOUNT, read.sharedSince)
                       : 1;
            read.locked = counted == 0;
            if (counted > 0) read.found = storage.findAccount(name, read.account);
            if (read.found == Found::Failed && !read.locked) read.error = storage.error();
            return read;
        },
        [&server, job, stopReading](Read& read) {
            stopReading();
            job->sharedSince = read.sharedSince;
            Client* client = authenticating(server, job->clientId);
            if (!client) return endJob(server, job);  // its attempt stays counted
            if (read.locked || read.found == Found::Failed || (job->registering && read.found == Found::Yes)) {
                giveBackReservation(server, *job);
                endJob(server, job);
                if (read.locked) return refuse(*client, "loginrate");
                if (read.found == Found::Yes) return refuse(*client, "nametaken");
                return failInternally(*client, "cannot read an account", read.error);
            }
            if (read.found == Found::Yes) {
                job->account = read.account;
                job->name = read.account.name;
            }
            startHash(server, job);
        });
    if (queued) return;
    stopReading();
    Client* client = findClient(server, job->clientId);
    giveBackReservation(server, *job);
    endJob(server, job);
    if (client) failInternally(*client, "cannot read an account", "too many requests wait for the database");
}

}  // namespace

std::uint64_t laneOf(const std::string& nameKey) { return std::hash<std::string>{}(nameKey); }

void cancelSignIn(Client& client) {
    Server& server = *client.server;
    for (std::deque<HashJob*>* queue : {&server.hashQueue, &server.suspectHashQueue}) {
        auto found = std::find_if(queue->begin(), queue->end(),
                                  [&](const HashJob* job) { return job->clientId == client.id; });
        if (found == queue->end()) continue;
        HashJob* job = *found;
        queue->erase(found);
        return endJob(server, job);  // its attempt stays counted: only a success gives it back
    }
    // A running hash or database request ends in its answer, which finds the client gone.
}

void discardHashJobs(Server& server) {
    for (std::deque<HashJob*>* queue : {&server.hashQueue, &server.suspectHashQueue}) {
        for (HashJob* job : *queue) endJob(server, job);
        queue->clear();
    }
}

void signIn(Client& client, const wire::ClientLine& line) {
    Server& server = *client.server;
    const std::string name = proto::cleanAccountName(line.text);
    if (name.empty() || name != line.text) return sendLine(client, wire::error("badname"));
    const bool resuming = line.command == wire::Command::Resume;
    if (!resuming && !proto::validPassword(line.secret)) return sendLine(client, wire::error("badpassword"));
    // Every refusal below comes before the database is read or a hash is queued.
    const std::string key = accountKey(name);
    if (tooManyFailures(client, key)) return sendLine(client, wire::error("loginrate"));
    if (resuming) return resume(client, line, key);
    const bool registering = line.command == wire::Command::Register;
    const std::uint64_t now = uv_now(server.loop);
    if (registering && countIn(server.registrations, client.addressKey, now) >= server.config.accountsPerAddress)
        return sendLine(client, wire::error("loginrate"));
    const bool suspect =
        countIn(server.failuresByAddress, client.addressKey, now) > 0 || useOf(server, client.addressKey).hashes > 0;
    if (!roomForHash(server, client.addressKey, suspect)) return sendLine(client, wire::error("loginrate"));

    auto* job = new HashJob;
    job->server = &server;
    job->clientId = client.id;
    job->addressKey = client.addressKey;
    job->registering = registering;
    job->suspect = suspect;
    job->name = name;
    job->nameKey = key;
    job->password = line.secret;
    reserve(server, *job);
    ++useOf(server, job->addressKey).hashes;
    ++server.hashJobsReading;
    if (suspect) ++server.suspectHashJobsReading;
    client.phase = Phase::Authenticating;
    readAccount(server, job);
}

void signOut(Client& client) {
    Server& server = *client.server;
    // The answer does not wait for the database: a token that stays is one
    // the device has forgotten, and it runs out unused.
    ask<std::string>(
        server.database, client.lane,
        [id = client.account, digest = client.token](Storage& storage) {
            return storage.dropToken(id, digest) ? std::string() : storage.error();
        },
        [name = client.name](std::string& error) {
            if (!error.empty()) logEvent("database: cannot drop the token of %s: %s", name.c_str(), error.c_str());
        });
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
    auto storage = openStorage(dbPath, message);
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
