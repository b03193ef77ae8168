// The event loop: one libuv loop, no thread per connection. Accepts
// connections, cuts the received bytes into lines, enforces the limits of a
// connection (line length, rate, silence, identification deadline, unsent
// bytes, connections per address), writes the lines the
// handlers queued once per loop turn, and shuts down on SIGTERM. Connections
// of the web port pass through web.cpp on their way in and out.
//
// Index of this file
// - Logging: logEvent
// - Writing: sendLine, flush, flushAudience, flushAll
// - Closing: closeClient, dropClient, onClosed
// - Reading: allocate, takeLines, onRead
// - Accepting: readPeer, onConnection
// - Timers and signals: onSweep, onSignal, onShutdownTimer
// - Listening: listenOn, listen
// - The database: shownDb, openStorages
// - serve

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "server/node.h"
#include "server/server.h"

namespace server {

//------------------------------------------------------------------------------
// Logging: one line per event on stderr, never a password or a token
//------------------------------------------------------------------------------

void logEvent(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);  // the database's threads log too: no shared static buffer
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(stderr, "%s %s\n", stamp, text);
}

namespace {

std::uint64_t now(const Server& server) { return uv_now(server.loop); }

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------

struct WriteRequest {
    uv_write_t request;
    std::string data;
};

void onWritten(uv_write_t* request, int) { delete reinterpret_cast<WriteRequest*>(request); }

}  // namespace

bool writeStream(uv_stream_t* stream, const std::string& bytes) {
    std::size_t offset = 0;
    if (stream->write_queue_size == 0) {
        uv_buf_t buffer = uv_buf_init(const_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
        const int written = uv_try_write(stream, &buffer, 1);
        if (written > 0) offset = static_cast<std::size_t>(written);
    }
    if (offset == bytes.size()) return true;
    auto* request = new WriteRequest;
    request->data.assign(bytes, offset, std::string::npos);
    uv_buf_t buffer = uv_buf_init(request->data.data(), static_cast<unsigned>(request->data.size()));
    if (uv_write(&request->request, stream, &buffer, 1, onWritten) == 0) return true;
    delete request;
    return false;
}

namespace {

// Hands bytes to the socket: what it takes at once without a request, the
// rest queued in libuv; a reader that lets too much pile up is dropped.
void writeBytes(Client& client, std::string& bytes) {
    if (bytes.empty()) return;
    auto* stream = reinterpret_cast<uv_stream_t*>(&client.handle);
    const bool handed = writeStream(stream, bytes);
    bytes.clear();
    if (!handed) return dropClient(client, "write failed");
    if (stream->write_queue_size > client.server->config.maxOutbox) {
        char why[96];
        std::snprintf(why, sizeof why, "too slow to read (%zu bytes unsent beyond the socket buffer)",
                      stream->write_queue_size);
        dropClient(client, why);
    }
}

// The bytes of the queued lines for the socket: as they are, as WebSocket
// messages on the web port, encrypted under TLS.
std::string& outgoing(Client& client) {
    if (client.web) web::frameLines(client);
    if (!client.tls) return client.outbox;
    if (!client.outbox.empty()) client.tls->send(client.outbox);
    client.outbox.clear();
    return client.tls->out;
}

void flush(Client& client) {
    client.dirty = false;
    if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&client.handle))) return;
    writeBytes(client, outgoing(client));
}

// Each write to a socket costs the loop some microseconds (on loopback it
// runs the receiving side of TCP as well). The audience's writes therefore go
// out a slice per loop turn, right before the poll: a player's line that
// arrives meanwhile waits for one slice at most, not for every watcher of
// every room. A watcher further back in the queue gathers its lines
// meanwhile and gets them in one write.
void flushAudience(Server& server, std::size_t writes) {
    for (; writes > 0 && !server.dirtyAudience.empty(); --writes) {
        Client* client = server.dirtyAudience.front();
        server.dirtyAudience.pop_front();
        flush(*client);
    }
    // A backlog keeps the next poll from waiting.
    if (server.dirtyAudience.empty()) uv_idle_stop(&server.audienceBacklog);
    else uv_idle_start(&server.audienceBacklog, [](uv_idle_t*) {});
}

void flushAll(Server& server, std::size_t audienceWrites) {
    // A flush may drop a client, whose lines for others wait for the next turn.
    // The players' bytes go first: a room's audience never delays its match.
    std::vector<Client*> players;
    players.swap(server.dirty);
    for (Client* client : players) flush(*client);
    flushAudience(server, audienceWrites);
}

void onBeforePoll(uv_prepare_t* handle) { flushAll(*static_cast<Server*>(handle->data), AUDIENCE_WRITES_PER_TURN); }
void onAfterPoll(uv_check_t* handle) {
    Server& server = *static_cast<Server*>(handle->data);
    flushAll(server, server.stopping ? server.dirtyAudience.size() : 0);  // no more turns before the poll then
}

//------------------------------------------------------------------------------
// Closing
//------------------------------------------------------------------------------

void onClosed(uv_handle_t* handle) {
    auto* client = static_cast<Client*>(handle->data);
    Server& server = *client->server;
    server.clients.erase(client->id);
    if (client->awaitingProxyHeader) {
        // counted nowhere yet
    } else if (client->counted) {
        --server.connections;
        release(server, client->addressKey, &AddressUse::connections);
    } else {
        --server.refusals;
    }
    if (client->dirty) std::erase(server.dirty, client);
    // A watcher may wait for its slice over several turns, also after a flush
    // of its closing line cleared `dirty`.
    std::erase(server.dirtyAudience, client);
    delete client;
}

void closeHandle(Client& client) {
    auto* handle = reinterpret_cast<uv_handle_t*>(&client.handle);
    if (!uv_is_closing(handle)) uv_close(handle, onClosed);
}

void onShutdownDone(uv_shutdown_t* request, int) {
    closeHandle(*static_cast<Client*>(request->data));
    delete request;
}

// Sends what is queued, then the TLS close and the end of the stream.
void finishClose(Client& client) {
    if (client.web) web::closeSocket(client);
    if (client.tls) {
        outgoing(client);
        client.tls->close();
    }
    flush(client);
    auto* handle = reinterpret_cast<uv_handle_t*>(&client.handle);
    if (uv_is_closing(handle)) return;
    uv_read_stop(reinterpret_cast<uv_stream_t*>(&client.handle));
    auto* request = new uv_shutdown_t;
    request->data = &client;
    if (uv_shutdown(request, reinterpret_cast<uv_stream_t*>(&client.handle), onShutdownDone) != 0) {
        delete request;
        closeHandle(client);
    }
}

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------

// One buffer for every read: the loop has one thread and a read is handled
// before the next one starts.
void allocate(uv_handle_t* handle, size_t, uv_buf_t* buffer) {
    Server& server = *static_cast<Client*>(handle->data)->server;
    *buffer = uv_buf_init(server.readBuffer, sizeof server.readBuffer);
}

// Received text: lines on the game port, HTTP or WebSocket frames on the web port.
void takeBytes(Client& client, const char* data, std::size_t length) {
    if (client.web) return web::receive(client, data, length);
    if (client.phase != Phase::Closing) takeLines(client, data, length);
}

bool admit(Client& client);
void handleBytes(Client& client, const char* data, std::size_t length);

// A connection of the load balancer: its PROXY header names the player.
void takeProxied(Client& client, const char* data, std::size_t length) {
    client.inbox.append(data, length);
    sockaddr_storage address{};
    bool valid = true;
    if (!takeProxyHeader(client.inbox, address, valid)) return;
    if (!valid) {
        client.phase = Phase::Closing;
        return closeHandle(client);
    }
    client.awaitingProxyHeader = false;
    if (address.ss_family != AF_UNSPEC) {
        char text[64] = "?";
        if (address.ss_family == AF_INET6)
            uv_ip6_name(reinterpret_cast<sockaddr_in6*>(&address), text, sizeof text);
        else
            uv_ip4_name(reinterpret_cast<sockaddr_in*>(&address), text, sizeof text);
        client.address = text;
        client.addressKey = addressKey(reinterpret_cast<sockaddr*>(&address));
    }
    if (!admit(client)) return;
    std::string rest;
    rest.swap(client.inbox);
    if (!rest.empty()) handleBytes(client, rest.data(), rest.size());
}

void onRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer) {
    Client& client = *static_cast<Client*>(stream->data);
    if (count < 0) return dropClient(client, count == UV_EOF ? "closed by the peer" : uv_strerror(static_cast<int>(count)));
    if (count == 0) return;
    client.lastHeard = now(*client.server);
    const auto length = static_cast<std::size_t>(count);
    if (client.awaitingProxyHeader) return takeProxied(client, buffer->base, length);
    handleBytes(client, buffer->base, length);
}

void handleBytes(Client& client, const char* data, std::size_t length) {
    if (!client.tls) return takeBytes(client, data, length);
    std::string plain;
    const bool alive = client.tls->receive(data, length, plain);
    if (client.phase == Phase::Closing) {
        // Only a handshake for the closing line is still of interest.
        if (client.closeAfterHandshake && (client.tls->established() || !alive)) {
            client.closeAfterHandshake = false;
            finishClose(client);
        } else {
            flush(client);
        }
        return;
    }
    if (!plain.empty()) takeBytes(client, plain.data(), plain.size());
    if (!alive && client.phase != Phase::Closing) return dropClient(client, "TLS ended");
    if (!client.tls->out.empty() && !client.dirty) flush(client);  // handshake replies
}

//------------------------------------------------------------------------------
// Accepting
//------------------------------------------------------------------------------

// The peer's address as text (for logs) and as the key its limits count by;
// false when the peer is gone already (a balancer's check, a port scan).
bool readPeer(Client& client) {
    sockaddr_storage address{};
    int length = sizeof address;
    char text[64] = "?";
    if (uv_tcp_getpeername(&client.handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        client.address = client.addressKey = text;
        return false;
    }
    if (address.ss_family == AF_INET6)
        uv_ip6_name(reinterpret_cast<sockaddr_in6*>(&address), text, sizeof text);
    else
        uv_ip4_name(reinterpret_cast<sockaddr_in*>(&address), text, sizeof text);
    client.address = text;
    client.addressKey = addressKey(reinterpret_cast<sockaddr*>(&address));
    return true;
}

// Counts the connection for its address; beyond either limit it is told
// "serverfull" (false).
bool admit(Client& client) {
    Server& server = *client.server;
    auto sameAddress = server.addresses.find(client.addressKey);
    const int fromThere = sameAddress == server.addresses.end() ? 0 : sameAddress->second.connections;
    client.counted = server.connections < server.config.maxConnections && fromThere < server.config.maxPerAddress;
    if (client.counted) {
        ++server.connections;
        ++useOf(server, client.addressKey).connections;
        return true;
    }
    ++server.refusals;
    if (server.refusals > EXTRA_REFUSALS) {
        client.phase = Phase::Closing;
        closeHandle(client);
    } else if (client.web) {
        web::refuseAtRequest(client, "serverfull");  // a browser is told in its answer (ERROR line or 503)
    } else {
        closeClient(client, "serverfull");
    }
    return false;
}

void onConnection(uv_stream_t* listener, int status) {
    Server& server = *static_cast<Server*>(listener->data);
    if (status < 0 || server.stopping) return;
    auto* client = new Client;
    client->server = &server;
    client->id = server.nextClientId++;
    uv_tcp_init(server.loop, &client->handle);
    client->handle.data = client;
    server.clients[client->id] = client;
    if (listener == reinterpret_cast<uv_stream_t*>(&server.webListener)) client->web = web::newLink(*client);
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&client->handle)) != 0 || !readPeer(*client)) {
        client->counted = false;
        ++server.refusals;
        client->phase = Phase::Closing;
        return closeHandle(*client);
    }
    const std::vector<std::string>& balancers = server.config.proxyFrom;
    client->awaitingProxyHeader = std::find(balancers.begin(), balancers.end(), client->addressKey) != balancers.end();
    uv_tcp_nodelay(&client->handle, 1);
    if (server.config.sendBuffer > 0) {
        int size = server.config.sendBuffer;
        uv_send_buffer_size(reinterpret_cast<uv_handle_t*>(&client->handle), &size);
    }
    client->openedAt = client->lastHeard = client->tokensAt = now(server);
    if (server.tls) client->tls = std::make_unique<TlsEndpoint>(*server.tls);
    uv_read_start(reinterpret_cast<uv_stream_t*>(&client->handle), allocate, onRead);
    // A balancer's connection is counted once its header names the player.
    if (!client->awaitingProxyHeader) admit(*client);
}

//------------------------------------------------------------------------------
// Timers and signals
//------------------------------------------------------------------------------

void onSweep(uv_timer_t* timer) {
    Server& server = *static_cast<Server*>(timer->data);
    const std::uint64_t time = now(server);
    std::vector<Client*> all;
    all.reserve(server.clients.size());
    for (auto& entry : server.clients) all.push_back(entry.second);
    for (Client* client : all) {
        if (client->web && web::sweep(*client, time)) continue;
        if (client->phase == Phase::Closing) {
            if (time - client->closingSince > CLOSE_GRACE_MS) closeHandle(*client);
        } else if (time - client->lastHeard > server.config.silenceMs) {
            closeClient(*client, "timeout");
        } else if (!identified(*client) && time - client->openedAt > server.config.identifyMs) {
            closeClient(*client, "timeout");  // pinging does not keep a connection that never signs in
        }
    }
    forgetOldWindows(server);
    checkLinkHandshakes(server);
}

void closeLoopHandle(void* handle) {
    if (!uv_is_closing(static_cast<uv_handle_t*>(handle))) uv_close(static_cast<uv_handle_t*>(handle), nullptr);
}

void onShutdownTimer(uv_timer_t* timer) {
    Server& server = *static_cast<Server*>(timer->data);
    for (auto& entry : server.clients) closeHandle(*entry.second);
    closeLoopHandle(&server.shutdownTimer);
}

void onSignal(uv_signal_t* signal, int number) {
    char why[32];
    std::snprintf(why, sizeof why, "signal %d", number);
    shutDown(*static_cast<Server*>(signal->data), why);
}

//------------------------------------------------------------------------------
// Listening
//------------------------------------------------------------------------------

// Binds a listener to one address and starts listening; a libuv error code.
int listenOn(Server& server, uv_tcp_t& listener, const sockaddr_storage& address) {
    uv_tcp_init(server.loop, &listener);
    listener.data = &server;
    const int result = uv_tcp_bind(&listener, reinterpret_cast<const sockaddr*>(&address), 0);
    if (result != 0) return result;
    return uv_listen(reinterpret_cast<uv_stream_t*>(&listener), LISTEN_BACKLOG, onConnection);
}

// Listens on the configured address (every address: IPv6 with IPv4 mapped
// in, or IPv4 alone where the machine has no IPv6) and shows where.
bool listen(Server& server, uv_tcp_t& listener, int portNumber, std::string& shown) {
    const std::string& bind = server.config.bind;
    sockaddr_storage address{};
    const bool any = bind.empty();
    const char* host = any ? "::" : bind.c_str();
    if (uv_ip6_addr(host, portNumber, reinterpret_cast<sockaddr_in6*>(&address)) != 0 &&
        uv_ip4_addr(host, portNumber, reinterpret_cast<sockaddr_in*>(&address)) != 0) {
        logEvent("cannot use the address %s", host);
        return false;
    }
    int result = listenOn(server, listener, address);
    if (result != 0 && any) {
        uv_close(reinterpret_cast<uv_handle_t*>(&listener), nullptr);
        uv_run(server.loop, UV_RUN_NOWAIT);
        address = {};
        uv_ip4_addr("0.0.0.0", portNumber, reinterpret_cast<sockaddr_in*>(&address));
        result = listenOn(server, listener, address);
    }
    if (result != 0) {
        logEvent("cannot listen on %s port %d: %s", host, portNumber, uv_strerror(result));
        return false;
    }
    int length = sizeof address;
    uv_tcp_getsockname(&listener, reinterpret_cast<sockaddr*>(&address), &length);
    char text[64] = "?";
    int port = 0;
    if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        uv_ip6_name(v6, text, sizeof text);
        shown = std::string("[") + text + "]";
        port = ntohs(v6->sin6_port);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        uv_ip4_name(v4, text, sizeof text);
        shown = text;
        port = ntohs(v4->sin_port);
    }
    shown += ":" + std::to_string(port);
    return true;
}

//------------------------------------------------------------------------------
// The database
//------------------------------------------------------------------------------

// The database for logs: a URI without its password (user:PASSWORD@ or ?password=).
std::string shownDb(std::string db) {
    if (!isPostgresUri(db)) return db;
    const std::size_t scheme = db.find("://") + 3, at = db.find('@', scheme), colon = db.find(':', scheme);
    if (at != std::string::npos && colon < at) db.replace(colon + 1, at - colon - 1, "***");
    for (std::size_t key = db.find("password="); key != std::string::npos; key = db.find("password=", key + 1)) {
        const std::size_t value = key + 9, end = db.find('&', value);
        db.replace(value, (end == std::string::npos ? db.size() : end) - value, "***");
    }
    return db;
}

// One storage per database worker; expired tokens go first.
bool openStorages(const std::string& db, std::vector<std::unique_ptr<Storage>>& storages, std::string& message) {
    const int count = isPostgresUri(db) ? POSTGRES_CONNECTIONS : SQLITE_CONNECTIONS;
    for (int i = 0; i < count; ++i) {
        auto storage = openStorage(db, message);
        if (!storage) return false;
        storages.push_back(std::move(storage));
    }
    if (!storages[0]->dropExpiredTokens(std::time(nullptr), TOKEN_IDLE_SECONDS))
        logEvent("database: cannot drop expired tokens: %s", storages[0]->error().c_str());
    return true;
}

}  // namespace

//------------------------------------------------------------------------------
// The interface of this file
//------------------------------------------------------------------------------

void shutDown(Server& server, const char* why) {
    if (server.stopping) return;
    server.stopping = true;
    logEvent("%s: shutting down, %zu connections", why, server.clients.size());
    closeLoopHandle(&server.listener);
    if (server.webListening) closeLoopHandle(&server.webListener);
    for (uv_signal_t& each : server.signals) closeLoopHandle(&each);
    closeLoopHandle(&server.sweep);
    std::vector<Client*> all;
    for (auto& entry : server.clients) all.push_back(entry.second);
    for (Client* client : all) closeClient(*client, "shutdown");
    // Rooms without players are gone now; the last flushes run before the
    // handles close, so the loop ends by itself once the peers have the line.
    closeLoopHandle(&server.flushBeforePoll);
    flushAll(server, server.dirtyAudience.size());
    stopNode(server);  // the links close; the other instances keep their players' rooms
    uv_timer_start(&server.shutdownTimer, onShutdownTimer, SHUTDOWN_GRACE_MS, 0);
}

void sendLine(Client& client, std::string_view line) {
    if (client.link) return relayLine(client, line);
    if (client.phase == Phase::Closing) return;
    client.outbox.append(line);
    client.outbox += '\n';
    markDirty(client);
}

void markDirty(Client& client) {
    if (client.dirty) return;
    client.dirty = true;
    if (client.phase == Phase::Watching) client.server->dirtyAudience.push_back(&client);
    else client.server->dirty.push_back(&client);
}

bool takeToken(Client& client, std::uint64_t time) {
    client.lineTokens += static_cast<double>(time - client.tokensAt) * LINES_PER_SECOND / 1000.0;
    client.tokensAt = time;
    if (client.lineTokens > LINE_BURST) client.lineTokens = LINE_BURST;
    if (client.lineTokens < 1) return false;
    client.lineTokens -= 1;
    return true;
}

// Handles every complete line; the rest waits for more bytes.
void takeLines(Client& client, const char* data, std::size_t length) {
    client.inbox.append(data, length);
    std::size_t start = 0;
    const std::uint64_t time = now(*client.server);
    while (client.phase != Phase::Closing) {
        const std::size_t end = client.inbox.find('\n', start);
        if (end == std::string::npos) break;
        std::string_view line(client.inbox.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > MAX_LINE) return closeClient(client, "syntax");
        if (!takeToken(client, time)) return closeClient(client, "rate");
        handleLine(client, line);
    }
    if (client.phase == Phase::Closing) return client.inbox.clear();
    client.inbox.erase(0, start);
    if (client.inbox.size() > MAX_LINE) closeClient(client, "syntax");
}

// Without a word: the peer is gone or does not read.
void dropClient(Client& client, const char* why) {
    if (client.phase != Phase::Closing && !client.awaitingProxyHeader) {  // not the balancer's own checks
        logEvent("connection %llu (%s) dropped: %s", static_cast<unsigned long long>(client.id),
                 client.address.c_str(), why);
        clientGone(client, "gone");
        client.phase = Phase::Closing;
    }
    client.outbox.clear();
    closeHandle(client);
}

void closeClient(Client& client, std::string_view errorCode) {
    if (client.phase == Phase::Closing || client.link) return;  // a stand-in ends with its seat
    if (!errorCode.empty()) {
        sendLine(client, wire::error(errorCode));
        logEvent("connection %llu (%s) closed: %.*s", static_cast<unsigned long long>(client.id),
                 client.address.c_str(), static_cast<int>(errorCode.size()), errorCode.data());
    }
    clientGone(client, "gone");
    client.phase = Phase::Closing;
    client.closingSince = now(*client.server);
    if (client.tls && !client.tls->established()) {
        client.closeAfterHandshake = true;  // keep reading until the line can go out
        return;
    }
    finishClose(client);
}

Client* findClient(Server& server, std::uint64_t id) {
    auto found = server.clients.find(id);
    if (found == server.clients.end()) {
        found = server.standIns.find(id);
        if (found == server.standIns.end()) return nullptr;
    }
    return found->second->phase == Phase::Closing ? nullptr : found->second;
}

int serve(const Config& config) {
    auto server = std::make_unique<Server>();
    server->config = config;
    std::string message;
    std::vector<std::unique_ptr<Storage>> storages;
    if (!openStorages(config.db, storages, message)) {
        logEvent("cannot open the database %s: %s", shownDb(config.db).c_str(), message.c_str());
        return 1;
    }
    if (!config.tlsCert.empty()) {
        server->tls = std::make_unique<TlsIdentity>();
        if (!server->tls->load(config.tlsCert, config.tlsKey, message)) {
            logEvent("TLS: %s", message.c_str());
            return 1;
        }
    }
    if (!config.webRoot.empty()) {
        server->site = std::make_unique<web::Site>();
        if (!web::loadSite(config.webRoot, *server->site, message)) {
            logEvent("web root: %s", message.c_str());
            return 1;
        }
    }
    uv_loop_t loop;
    uv_loop_init(&loop);
    server->loop = &loop;
    server->database.start(&loop, std::move(storages), MAX_DATABASE_JOBS);
    std::string shown, webShown;
    const bool several = !config.nodeBind.empty();
    bool listening = (!several || startNode(*server, message)) && listen(*server, server->listener, config.port, shown);
    if (listening && config.webPort >= 0)
        listening = server->webListening = listen(*server, server->webListener, config.webPort, webShown);
    if (!listening) {
        if (several && !message.empty()) logEvent("several instances: %s", message.c_str());
        for (uv_tcp_t* listener : {&server->listener, &server->webListener})
            if (listener->loop) closeLoopHandle(listener);  // the game's port may listen already
        server->database.stop();
        stopNode(*server);
        finishNode(*server);
        uv_run(&loop, UV_RUN_DEFAULT);
        uv_loop_close(&loop);
        return 1;
    }
    const int signalNumbers[2] = {SIGTERM, SIGINT};
    for (int i = 0; i < 2; ++i) {
        uv_signal_init(&loop, &server->signals[i]);
        server->signals[i].data = server.get();
        uv_signal_start(&server->signals[i], onSignal, signalNumbers[i]);
    }
    uv_timer_init(&loop, &server->sweep);
    uv_timer_init(&loop, &server->shutdownTimer);
    server->sweep.data = server->shutdownTimer.data = server.get();
    uv_timer_start(&server->sweep, onSweep, SWEEP_MS, SWEEP_MS);
    uv_prepare_init(&loop, &server->flushBeforePoll);
    uv_check_init(&loop, &server->flushAfterPoll);
    server->flushBeforePoll.data = server->flushAfterPoll.data = server.get();
    uv_prepare_start(&server->flushBeforePoll, onBeforePoll);
    uv_check_start(&server->flushAfterPoll, onAfterPoll);
    uv_unref(reinterpret_cast<uv_handle_t*>(&server->flushAfterPoll));  // never keeps the loop alive
    uv_idle_init(&loop, &server->audienceBacklog);
    uv_unref(reinterpret_cast<uv_handle_t*>(&server->audienceBacklog));
    uv_unref(reinterpret_cast<uv_handle_t*>(&server->shutdownTimer));

    logEvent("listening on %s%s", shown.c_str(), server->tls ? " (TLS)" : "");
    std::printf("listening on %s\n", shown.c_str());
    if (server->webListening) {
        logEvent("web on %s%s, %zu files", webShown.c_str(), server->tls ? " (HTTPS and WSS)" : "",
                 server->site ? server->site->files.size() : 0);
        std::printf("web on %s\n", webShown.c_str());
    }
    std::fflush(stdout);
    uv_run(&loop, UV_RUN_DEFAULT);

    // Every client handle is closed; what is left are the loop's own handles,
    // and the answers of the database for clients that are gone.
    server->database.stop();
    finishNode(*server);
    closeLoopHandle(&server->flushAfterPoll);
    closeLoopHandle(&server->audienceBacklog);
    closeLoopHandle(&server->shutdownTimer);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    discardHashJobs(*server);  // queued sign-ins of clients that are gone
    logEvent("stopped");
    return 0;
}

}  // namespace server
