// The storage off the event loop. A few worker threads, each with its own
// Storage (its own database connection, so a slow query holds one worker and
// never the loop); a job's work runs on a worker, its answer later on the
// loop. The jobs of one lane run in the order they were given, on one worker,
// so the requests of one account are answered in order.
//
// Why threads and not libpq's asynchronous interface on the loop: the same
// straight-line code then serves SQLite (which has no asynchronous interface)
// and PostgreSQL, transactions of several statements stay plain code, and the
// loop never parses a result.
#pragma once

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/storage.h"

namespace server {

class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // One worker per storage; `maxWaiting` jobs may wait in all.
    void start(uv_loop_t* loop, std::vector<std::unique_ptr<Storage>> storages, int maxWaiting);
    // Queues `work` on the lane's worker and `done` on the loop after it. False,
    // with nothing queued, when too many jobs wait or the database stops.
    bool run(std::uint64_t lane, std::function<void(Storage&)> work, std::function<void()> done);
    // Lets the workers finish what waits, runs the answers on the calling
    // thread, and ends the workers; run() is refused from then on.
    void stop();
    bool running() const { return !workers.empty() && !stopped; }

private:
    struct Job {
        std::function<void(Storage&)> work;
        std::function<void()> done;
    };
    struct Worker {
        std::unique_ptr<Storage> storage;
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool ending = false;
    };

    void serve(Worker& worker);
    void deliver();

    std::vector<std::unique_ptr<Worker>> workers;
    uv_async_t answersReady{};
    std::mutex answersMutex;
    std::deque<std::function<void()>> answers;
    std::atomic<int> waiting{0};
    int maxWaiting = 0;
    bool stopped = false;
};

// A job whose work returns a value that its answer gets.
template <typename Result, typename Work, typename Done>
bool ask(Database& database, std::uint64_t lane, Work work, Done done) {
    auto result = std::make_shared<Result>();
    return database.run(
        lane, [result, work = std::move(work)](Storage& storage) mutable { *result = work(storage); },
        [result, done = std::move(done)]() mutable { done(*result); });
}

}  // namespace server
