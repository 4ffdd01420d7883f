#include "base/serial_queue.h"

#include <pthread.h>

namespace tavlin {

namespace {
thread_local const SerialQueue* currentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), self_(std::make_shared<SerialQueue*>(this)) {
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
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    self_.reset();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(std::make_pair(std::chrono::steady_clock::time_point::min(), nextId_++), std::move(task));
    }
    cv_.notify_one();
}

SerialQueue::Cancellable SerialQueue::asyncAfter(std::chrono::steady_clock::duration delay, Task task) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        tasks_.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, id), std::move(task));
    }
    cv_.notify_one();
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
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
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
        auto due = it->first.first;
        if (due > std::chrono::steady_clock::now()) {
            if (stopping_) return;  // delayed work does not outlive its queue
            cv_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(it->second);
        tasks_.erase(it);
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace tavlin
