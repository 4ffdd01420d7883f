#include "TavlinMac/api/route_executors.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "base/main_thread.h"
#include "base/worker_pool.h"

namespace tavlin {

namespace {

WorkExecutor executorOf(const std::shared_ptr<WorkerPool>& pool) {
    return [weak = std::weak_ptr<WorkerPool>(pool)](std::function<void()> work) {
        if (auto pool = weak.lock()) pool->submit(std::move(work));
    };
}

bool onMainThread() {
    const std::shared_ptr<MainThreadDispatcher> main = MainThread::installed();
    return main && main->isMainThread();
}

}  // namespace

size_t RouteExecutors::poolSize(unsigned hardwareThreads) {
    return std::clamp(static_cast<size_t>(hardwareThreads), minPoolThreads, maxPoolThreads);
}

RouteExecutors::RouteExecutors() : RouteExecutors(poolSize(std::thread::hardware_concurrency())) {}

RouteExecutors::RouteExecutors(size_t poolThreads)
    : pool_(std::make_shared<WorkerPool>("com.oxenfold.tavlin.api.routes", static_cast<int>(poolThreads))),
      shotStore_(std::make_shared<WorkerPool>("com.oxenfold.tavlin.api.shots", 1)),
      clipboard_(std::make_shared<WorkerPool>("com.oxenfold.tavlin.api.clip", 1)),
      windowWrites_(std::make_shared<WorkerPool>("com.oxenfold.tavlin.api.windows", 1)) {}

RouteExecutors::~RouteExecutors() {
    for (const auto& pool : {pool_, shotStore_, clipboard_, windowWrites_}) pool->stop(WorkerPool::Wait::yes);
}

RouteWork RouteExecutors::work() const {
    return {executorOf(pool_), executorOf(shotStore_), executorOf(clipboard_), executorOf(windowWrites_)};
}

void RouteExecutors::stop() {
    const WorkerPool::Wait wait = onMainThread() ? WorkerPool::Wait::no : WorkerPool::Wait::yes;
    // Held here: the dropped requests may hold the last reference to this record's owner.
    for (const auto& pool : {pool_, shotStore_, clipboard_, windowWrites_}) pool->stop(wait);
}

size_t RouteExecutors::threadCount() const {
    size_t count = 0;
    for (const auto& pool : {pool_, shotStore_, clipboard_, windowWrites_}) count += pool->threadCount();
    return count;
}

}  // namespace tavlin
