#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace tavlin {

// Runs work on the process's main thread. The GUI process installs one over its toolkit's event loop;
// headless processes use MainThreadLoop.
class MainThreadDispatcher {
  public:
    virtual ~MainThreadDispatcher() = default;

    virtual bool isMainThread() const = 0;
    // Queues the task to run on the main thread, after what is queued already. A dispatcher that has
    // stopped drops it.
    virtual void post(std::function<void()> task) = 0;
};

// The main-thread loop of a process without a toolkit. The thread that runs run() is the main thread
// (before the first run(), the thread that made the loop).
class MainThreadLoop final : public MainThreadDispatcher {
  public:
    MainThreadLoop();
    ~MainThreadLoop() override;

    bool isMainThread() const override;
    void post(std::function<void()> task) override;

    // Serves queued tasks on the calling thread until stop(); tasks still queued then are dropped.
    void run();
    void stop();

  private:
    std::atomic<std::thread::id> mainThread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
};

namespace MainThread {

// The dispatcher runSync uses when it is given none; empty until the program installs one.
void install(std::shared_ptr<MainThreadDispatcher> dispatcher);
std::shared_ptr<MainThreadDispatcher> installed();

namespace detail {
// A time-out in seconds made safe to add to a steady-clock time: not a number and negative values
// give 0, very long ones a day.
std::chrono::steady_clock::duration timeoutDuration(double seconds);
void noteMissingDispatcher();
}  // namespace detail

// Runs `body` on the main thread and returns its result, waiting at most `timeout` seconds. On the
// main thread itself the body runs at once, with no time-out. After a time-out the result is absent:
// a body that has not started by then never runs, and one that finishes late has its result dropped.
// Without a dispatcher the result is absent at once.
template <class Fn, class R = std::invoke_result_t<Fn&>>
std::optional<R> runSync(MainThreadDispatcher* dispatcher, double timeout, Fn body) {
    static_assert(!std::is_void_v<R>, "runSync needs a body that returns its result");
    if (!dispatcher) {
        detail::noteMissingDispatcher();
        return std::nullopt;
    }
    if (dispatcher->isMainThread()) return body();

    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool cancelled = false;
        std::optional<R> result;
    };
    auto call = std::make_shared<Call>();
    dispatcher->post([call, body = std::move(body)]() mutable {
        {
            std::lock_guard lock(call->mutex);
            if (call->cancelled) return;
        }
        R value = body();
        {
            std::lock_guard lock(call->mutex);
            if (call->cancelled) return;
            call->result.emplace(std::move(value));
        }
        call->done.notify_one();
    });
    const auto deadline = std::chrono::steady_clock::now() + detail::timeoutDuration(timeout);
    std::unique_lock lock(call->mutex);
    if (call->done.wait_until(lock, deadline, [&] { return call->result.has_value(); }))
        return std::move(call->result);
    call->cancelled = true;
    return std::nullopt;
}

template <class Fn>
auto runSync(double timeout, Fn body) {
    return runSync(installed().get(), timeout, std::move(body));
}

}  // namespace MainThread
}  // namespace tavlin
