#include "base/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/logger.h"

namespace tavlin {

namespace {
thread_local const void* currentPool = nullptr;
}

struct WorkerPool::Worker {
    std::thread thread;
    uint64_t generation = 0;
    bool done = false;  // set under the pool's lock as the thread's last step
};

struct WorkerPool::Core {
    std::string label;
    size_t maxThreads = 1;

    mutable std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::pair<uint64_t, Task>> queue;
    std::set<uint64_t> unfinished;
    uint64_t nextSequence = 1;
    bool stopping = false;  // shut down: the threads end once the queue is empty
    bool dropping = false;
    int refusing = 0;  // waiting stops under way
    // A stop moves the generation on; the threads of an older one end after their task.
    uint64_t generation = 0;
    size_t current = 0;  // threads of this generation
    size_t idle = 0;     // of them, those waiting for work
    std::list<std::shared_ptr<Worker>> workers;

    // Under the lock: takes out the threads to join, every one or those that have ended. The calling
    // thread, when it is one of them, cannot join itself: it is let go, and ends after its task.
    std::vector<std::shared_ptr<Worker>> takeWorkers(bool all) {
        std::vector<std::shared_ptr<Worker>> taken;
        for (auto it = workers.begin(); it != workers.end();) {
            if (!all && !(*it)->done) {
                ++it;
                continue;
            }
            if ((*it)->thread.get_id() == std::this_thread::get_id()) {
                (*it)->thread.detach();
            } else {
                taken.push_back(*it);
            }
            it = workers.erase(it);
        }
        return taken;
    }
};

WorkerPool::WorkerPool(std::string label, int threads) : core_(std::make_shared<Core>()) {
    core_->label = std::move(label);
    core_->maxThreads = static_cast<size_t>(std::max(1, threads));
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::run(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker) {
    currentPool = core.get();
    // Thread names are limited to 15 characters.
    const std::string& label = core->label;
    pthread_setname_np(pthread_self(), label.substr(label.size() > 15 ? label.size() - 15 : 0).c_str());
    std::unique_lock lock(core->mutex);
    for (;;) {
        if (worker->generation != core->generation) break;
        if (core->queue.empty()) {
            if (core->stopping) break;
            ++core->idle;
            core->work.wait(lock);
            if (worker->generation == core->generation) --core->idle;
            continue;
        }
        std::pair<uint64_t, Task> item = std::move(core->queue.front());
        core->queue.pop_front();
        lock.unlock();
        try {
            item.second();
        } catch (const std::exception& e) {
            logFor("work").fault("a task of " + core->label + " failed: " + e.what());
        } catch (...) {
            logFor("work").fault("a task of " + core->label + " failed");
        }
        // What the task holds goes before the next one starts, and outside the lock.
        item.second = nullptr;
        lock.lock();
        core->unfinished.erase(item.first);
        core->finished.notify_all();
    }
    if (worker->generation == core->generation) --core->current;
    worker->done = true;
}

void WorkerPool::submit(Task task) {
    const std::shared_ptr<Core> core = core_;
    std::vector<std::shared_ptr<Worker>> ended;
    {
        std::lock_guard lock(core->mutex);
        // A refused task goes when this returns, outside the lock.
        if (core->stopping || core->dropping || core->refusing > 0) return;
        const uint64_t sequence = core->nextSequence++;
        core->unfinished.insert(sequence);
        core->queue.emplace_back(sequence, std::move(task));
        if (core->queue.size() > core->idle && core->current < core->maxThreads) {
            ended = core->takeWorkers(false);
            auto worker = std::make_shared<Worker>();
            worker->generation = core->generation;
            worker->thread = std::thread(run, core, worker);
            core->workers.push_back(std::move(worker));
            ++core->current;
        }
    }
    core->work.notify_one();
    for (const auto& worker : ended) worker->thread.join();
}

void WorkerPool::waitForSubmitted() {
    std::unique_lock lock(core_->mutex);
    const uint64_t last = core_->nextSequence - 1;
    core_->finished.wait(lock,
                         [&] { return core_->unfinished.empty() || *core_->unfinished.begin() > last; });
}

void WorkerPool::dropQueued() {
    std::deque<std::pair<uint64_t, Task>> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->dropping = true;
        dropped.swap(core_->queue);
        for (const auto& item : dropped) core_->unfinished.erase(item.first);
    }
    core_->finished.notify_all();
    // The tasks go here, outside the lock: what they hold may take locks of its own when released.
}

void WorkerPool::shutdown() {
    const std::shared_ptr<Core> core = core_;
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(core->mutex);
        core->stopping = true;
        workers = core->takeWorkers(true);
    }
    core->work.notify_all();
    for (const auto& worker : workers) worker->thread.join();
}

void WorkerPool::stop(Wait wait) {
    // Dropped tasks may hold the last reference to whatever owns this pool.
    const std::shared_ptr<Core> core = core_;
    std::deque<std::pair<uint64_t, Task>> dropped;
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(core->mutex);
        dropped.swap(core->queue);
        for (const auto& item : dropped) core->unfinished.erase(item.first);
        ++core->generation;
        core->current = 0;
        core->idle = 0;
        if (wait == Wait::yes) {
            ++core->refusing;
            workers = core->takeWorkers(true);
        }
    }
    core->work.notify_all();
    core->finished.notify_all();
    dropped.clear();
    if (wait == Wait::no) return;
    for (const auto& worker : workers) worker->thread.join();
    std::lock_guard lock(core->mutex);
    --core->refusing;
}

size_t WorkerPool::threadCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->workers.size();
}

bool WorkerPool::isCurrent() const {
    return currentPool == core_.get();
}

}  // namespace tavlin
