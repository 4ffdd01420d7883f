#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"

namespace tavlin {

// Runs blocking work in submission order on one thread of its own. Delayed work is timed by the
// queue's clock: with a manual clock it comes due when the clock is moved, not when real time passes.
class SerialQueue {
public:
    using Task = std::function<void()>;

    // Handle of a delayed task; cancel() keeps it from running if it has not started.
    class Cancellable {
    public:
        Cancellable() = default;
        void cancel();

    private:
        friend class SerialQueue;
        Cancellable(std::weak_ptr<SerialQueue*> owner, uint64_t id) : owner_(std::move(owner)), id_(id) {}
        std::weak_ptr<SerialQueue*> owner_;
        uint64_t id_ = 0;
    };

    explicit SerialQueue(std::string label, std::shared_ptr<Clock> clock = Clock::system());
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    // Runs the task once `delay` has passed on the queue's clock, after the work that was due before it.
    Cancellable asyncAfter(std::chrono::steady_clock::duration delay, Task task);

    // Runs the task on the queue and waits for it. Calling it from the queue itself runs inline.
    void sync(const Task& task);

    template <class Fn>
    auto syncResult(Fn&& fn) -> decltype(fn()) {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>) {
            sync([&] { fn(); });
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(fn()); });
            return std::move(*out);
        }
    }

    bool isCurrent() const;

    // Waits until every task submitted so far (delayed ones not yet due excepted) has run.
    void drain() { sync([] {}); }

    // How many tasks async and asyncAfter have taken so far (sync's own are not counted): a caller
    // draining queues that feed one another sees from it whether a drain let new work in.
    uint64_t postedCount() const { return posted_.load(std::memory_order_acquire); }
    // Tasks waiting to run, delayed ones included (not the one running now).
    size_t pendingCount() const;

private:
    void run();
    void cancel(uint64_t id);
    // The task's id.
    uint64_t enqueue(double due, Task task);

    std::string label_;
    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Key: (due time in the clock's monotonic seconds, id), so equal times keep submission order and
    // work submitted now runs after delayed work that came due before it.
    std::map<std::pair<double, uint64_t>, Task> tasks_;
    uint64_t nextId_ = 1;
    std::atomic<uint64_t> posted_{0};
    bool stopping_ = false;
    std::shared_ptr<SerialQueue*> self_;
    // Wakes the thread when a manual clock moves; none for a clock that moves by itself.
    std::unique_ptr<Clock::Subscription> clockMoves_;
    std::thread thread_;
};

}  // namespace tavlin
