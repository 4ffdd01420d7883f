#pragma once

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

namespace tavlin {

// Runs blocking work in submission order on one thread of its own.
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

    explicit SerialQueue(std::string label);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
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

private:
    void run();
    void cancel(uint64_t id);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Key: (due time, id) so equal times keep submission order.
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, Task> tasks_;
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::shared_ptr<SerialQueue*> self_;
    std::thread thread_;
};

}  // namespace tavlin
