#include "TavlinMac/screenshots/worker_pool.h"

#include <pthread.h>

namespace tavlin {

WorkerPool::WorkerPool(std::string label, int threads) : label_(std::move(label)) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] {
            // Thread names are limited to 15 characters.
            pthread_setname_np(pthread_self(),
                               label_.substr(label_.size() > 15 ? label_.size() - 15 : 0).c_str());
            run();
        });
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || dropping_) return;
        const uint64_t sequence = nextSequence_++;
        unfinished_.insert(sequence);
        queue_.emplace_back(sequence, std::move(task));
    }
    work_.notify_one();
}

void WorkerPool::waitForSubmitted() {
    std::unique_lock lock(mutex_);
    const uint64_t last = nextSequence_ - 1;
    finished_.wait(lock, [&] { return unfinished_.empty() || *unfinished_.begin() > last; });
}

void WorkerPool::dropQueued() {
    std::deque<std::pair<uint64_t, Task>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        dropped.swap(queue_);
        for (const auto& item : dropped) unfinished_.erase(item.first);
    }
    finished_.notify_all();
    // The tasks go here, outside the lock: what they hold may take locks of its own when released.
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

void WorkerPool::run() {
    for (;;) {
        std::pair<uint64_t, Task> item;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        item.second();
        item.second = nullptr;
        {
            std::lock_guard lock(mutex_);
            unfinished_.erase(item.first);
        }
        finished_.notify_all();
    }
}

}  // namespace tavlin
