// The events of the other instances: LISTEN on a PostgreSQL connection of
// its own, on a thread of its own that waits on the connection's socket and
// hands each notification's payload to the loop. A lost connection is made
// again every half second; what was sent meanwhile is lost, as the database
// refused the writes of that time anyway.

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "server/node.h"
#include "server/server.h"

namespace server {

namespace {

constexpr int RECONNECT_MS = 500;

// Connects and listens; null when the database is not there.
PGconn* listenOn(const std::string& uri, const std::vector<std::string>& channels) {
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "dbname", nullptr};
    const char* values[] = {"5", "stapix-server events", "10", "5", "3", uri.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
        PQfinish(connection);
        return nullptr;
    }
    for (const std::string& channel : channels) {
        char* quoted = PQescapeIdentifier(connection, channel.c_str(), channel.size());
        PGresult* result = PQexec(connection, ("LISTEN " + std::string(quoted ? quoted : "")).c_str());
        PQfreemem(quoted);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            PQfinish(connection);
            return nullptr;
        }
    }
    return connection;
}

}  // namespace

EventListener::~EventListener() {
    if (thread.joinable()) {
        stopping = true;
        const std::uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) { /* the thread sees `stopping` within its wait */ }
        thread.join();
    }
    if (wakeFd >= 0) ::close(wakeFd);
}

void EventListener::start(uv_loop_t* loop, std::string uriText, std::vector<std::string> names,
                          std::function<void(const std::string&)> handler) {
    uri = std::move(uriText);
    channels = std::move(names);
    onEvent = std::move(handler);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uv_async_init(loop, &ready, [](uv_async_t* handle) { static_cast<EventListener*>(handle->data)->deliver(); });
    ready.data = this;
    uv_unref(reinterpret_cast<uv_handle_t*>(&ready));
    started = true;
    thread = std::thread([this] { run(); });
}

void EventListener::stop() {
    if (!started) return;
    started = false;
    stopping = true;
    const std::uint64_t one = 1;
    if (::write(wakeFd, &one, sizeof one) < 0) { /* the thread sees `stopping` within its wait */ }
    thread.join();
    uv_close(reinterpret_cast<uv_handle_t*>(&ready), nullptr);
}

void EventListener::run() {
    PGconn* connection = nullptr;
    bool wasLost = false;
    while (!stopping) {
        if (!connection) {
            connection = listenOn(uri, channels);
            if (!connection) {
                if (!wasLost) logEvent("events: no connection to the database; trying again");
                wasLost = true;
                pollfd wake{wakeFd, POLLIN, 0};
                ::poll(&wake, 1, RECONNECT_MS);
                continue;
            }
            if (wasLost) logEvent("events: listening again");
            wasLost = false;
        }
        pollfd waits[2] = {{PQsocket(connection), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, 1000) < 0) continue;
        if (!PQconsumeInput(connection) || PQstatus(connection) != CONNECTION_OK) {
            PQfinish(connection);
            connection = nullptr;
            continue;
        }
        bool any = false;
        while (PGnotify* notification = PQnotifies(connection)) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                events.emplace_back(notification->extra);
            }
            PQfreemem(notification);
            any = true;
        }
        if (any) uv_async_send(&ready);
    }
    if (connection) PQfinish(connection);
}

void EventListener::deliver() {
    std::deque<std::string> batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        batch.swap(events);
    }
    for (const std::string& payload : batch) onEvent(payload);
}

}  // namespace server
