#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tavlin {

// Up to a fixed number of threads that run submitted work side by side, first submitted first
// started; with one thread the work runs one task at a time in submission order. Threads start as
// work comes in (never more than the bound) and stay until stop(), shutdown() or the pool's end.
// The pool may be destroyed on one of its own threads: that thread then ends after its task.
class WorkerPool {
  public:
    using Task = std::function<void()>;

    enum class Wait : bool { no, yes };

    WorkerPool(std::string label, int threads);
    // Runs what is queued (or drops it, after dropQueued()) and joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(Task task);
    // Returns once every task submitted before the call has finished.
    void waitForSubmitted();
    // From now on queued and later tasks are dropped without running.
    void dropQueued();
    // Finishes the queued work (unless dropped) and joins the threads; later submissions are dropped.
    void shutdown();
    // Drops what is queued (each task is destroyed without running, outside the pool's lock) and lets
    // the threads end after the task they run. With Wait::yes it waits for them and joins them, and
    // work submitted meanwhile is dropped as well; with Wait::no they are joined at the next waiting
    // stop or at shutdown. The pool takes work again afterwards, on new threads. On a thread of the
    // pool it waits for the others only: its own thread ends once its task returns.
    void stop(Wait wait = Wait::yes);

    // Threads started and not yet joined, those ending after a stop included.
    size_t threadCount() const;
    // True on one of the pool's threads.
    bool isCurrent() const;

  private:
    struct Core;
    struct Worker;
    static void run(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker);

    std::shared_ptr<Core> core_;
};

}  // namespace tavlin
