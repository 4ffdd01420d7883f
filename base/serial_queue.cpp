#include "base/serial_queue.h"

#include <pthread.h>

#include <algorithm>

namespace tavlin {

namespace {
thread_local const SerialQueue* currentQueue = nullptr;
// Set when a task destroys its own queue: the thread then returns without touching the queue again.
thread_local bool currentQueueGone = false;
}

SerialQueue::SerialQueue(std::string label, std::shared_ptr<Clock> clock)
    : label_(std::move(label)),
      clock_(clock ? std::move(clock) : Clock::system()),
      self_(std::make_shared<SerialQueue*>(this)) {
    clockMoves_ = clock_->observeMoves([this] {
        // Taking the lock means the thread is either before its look at the clock or waiting.
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    });
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            currentQueueGone = true;
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    clockMoves_.reset();
    self_.reset();
}

uint64_t SerialQueue::enqueue(double due, Task task) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        tasks_.emplace(std::make_pair(due, id), std::move(task));
    }
    cv_.notify_one();
    return id;
}

void SerialQueue::async(Task task) {
    enqueue(clock_->monotonic(), std::move(task));
    posted_.fetch_add(1, std::memory_order_acq_rel);
}

SerialQueue::Cancellable SerialQueue::asyncAfter(std::chrono::steady_clock::duration delay, Task task) {
    const double due = clock_->monotonic() + std::chrono::duration<double>(delay).count();
    const uint64_t id = enqueue(due, std::move(task));
    posted_.fetch_add(1, std::memory_order_acq_rel);
    return Cancellable(self_, id);
}

void SerialQueue::Cancellable::cancel() {
    if (auto owner = owner_.lock()) {
        (*owner)->cancel(id_);
    }
}

void SerialQueue::cancel(uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return;
        }
    }
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    enqueue(clock_->monotonic(), [&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

size_t SerialQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

void SerialQueue::run() {
    currentQueue = this;
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            if (stopping_) return;
            cv_.wait(lock);
            continue;
        }
        auto it = tasks_.begin();
        const double wait = it->first.first - clock_->monotonic();
        if (wait > 0) {
            if (stopping_) return;  // delayed work does not outlive its queue
            if (clock_->movesByItself()) {
                cv_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 3600.0)));
            } else {
                cv_.wait(lock);  // until the clock is moved or work comes in
            }
            continue;
        }
        Task task = std::move(it->second);
        tasks_.erase(it);
        lock.unlock();
        task();
        if (currentQueueGone) return;
        lock.lock();
    }
}

}  // namespace tavlin
