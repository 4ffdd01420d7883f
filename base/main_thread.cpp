#include "base/main_thread.h"

#include "base/logger.h"

namespace tavlin {

MainThreadLoop::MainThreadLoop() : mainThread_(std::this_thread::get_id()) {}

MainThreadLoop::~MainThreadLoop() {
    stop();
}

bool MainThreadLoop::isMainThread() const {
    return mainThread_.load() == std::this_thread::get_id();
}

void MainThreadLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void MainThreadLoop::run() {
    mainThread_.store(std::this_thread::get_id());
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) {
            tasks_.clear();
            return;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

void MainThreadLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
}

namespace MainThread {

namespace {
std::mutex installedMutex;
std::shared_ptr<MainThreadDispatcher> installedDispatcher;
}  // namespace

void install(std::shared_ptr<MainThreadDispatcher> dispatcher) {
    std::lock_guard lock(installedMutex);
    installedDispatcher = std::move(dispatcher);
}

std::shared_ptr<MainThreadDispatcher> installed() {
    std::lock_guard lock(installedMutex);
    return installedDispatcher;
}

namespace detail {

std::chrono::steady_clock::duration timeoutDuration(double seconds) {
    constexpr double longest = 86400.0;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(bounded));
}

void noteMissingDispatcher() {
    static std::once_flag once;
    std::call_once(once, [] {
        logFor("main-thread").error("no main-thread dispatcher installed; main-thread work is skipped");
    });
}

}  // namespace detail
}  // namespace MainThread
}  // namespace tavlin
