// Worker threads for the storage and the hand-back of their answers to the
// loop through one uv_async_t.

#include "server/database.h"

namespace server {

// Goes through stop() because destroying a std::thread that is still joinable ends the program.
Database::~Database() { stop(); }

void Database::start(uv_loop_t* loop, std::vector<std::unique_ptr<Storage>> storages, int limit) {
    maxWaiting = limit;
    uv_async_init(loop, &answersReady, [](uv_async_t* handle) { static_cast<Database*>(handle->data)->deliver(); });
    answersReady.data = this;
    // The listener keeps the loop alive; answers come while it runs.
    uv_unref(reinterpret_cast<uv_handle_t*>(&answersReady));
    for (auto& storage : storages) {
        auto worker = std::make_unique<Worker>();
        worker->storage = std::move(storage);
        workers.push_back(std::move(worker));
    }
    // Each thread keeps a plain pointer to its Worker, which stays valible because the vector owns
    // workers through unique_ptr.
    for (auto& worker : workers) worker->thread = std::thread([this, w = worker.get()] { serve(*w); });
}

bool Database::run(std::uint64_t lane, std::function<void(Storage&)> work, std::function<void()> done) {
    // A job counts as waiting until its work has run, so with a limit of 2, one running and one
    // queued job refuse a third.
    if (!running() || waiting.load() >= maxWaiting) return false;
    // With 4 workers, lanes 7 and 11 both go to worker 3 and share its queue.
    Worker& worker = *workers[lane % workers.size()];
    ++waiting;
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.jobs.push_back({std::move(work), std::move(done)});
    }
    worker.wake.notify_one();
    return true;
}

void Database::serve(Worker& worker) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(worker.mutex);
            // The condition is checked under the mutex, so a notify that comes before the wait is
            // not lost.
            worker.wake.wait(lock, [&] { return worker.ending || !worker.jobs.empty(); });
            if (worker.jobs.empty()) return;  // ending, and nothing left
            job = std::move(worker.jobs.front());
            worker.jobs.pop_front();
        }
        // No lock is held here, so run() can queue more jobs meanwhile.
        job.work(*worker.storage);
        job.work = nullptr;  // what it held goes on this thread
        {
            std::lock_guard<std::mutex> lock(answersMutex);
            answers.push_back(std::move(job.done));
        }
        --waiting;
        // libuv may merge several sends into one callback, so deliver() takes every queued answer.
        uv_async_send(&answersReady);
    }
}

void Database::deliver() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        batch.swap(answers);
    }
    // Runs unlocked, so workers can add answers meanwhile; those wait for the next call.
    for (auto& done : batch) done();
}

void Database::stop() {
    if (workers.empty() || stopped) return;
    stopped = true;
    for (auto& worker : workers) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->ending = true;
        }
        worker->wake.notify_one();
    }
    for (auto& worker : workers) worker->thread.join();
    // Hands out answers whose callback has not run yet; the joined workers can add no more.
    deliver();
    workers.clear();  // the storages close their connections
    uv_close(reinterpret_cast<uv_handle_t*>(&answersReady), nullptr);
}

}  // namespace server
