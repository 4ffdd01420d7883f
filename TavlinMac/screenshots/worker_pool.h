#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavlin {

// A few threads that run submitted work side by side, first submitted first started.
class WorkerPool {
  public:
    using Task = std::function<void()>;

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

  private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<std::pair<uint64_t, Task>> queue_;
    std::set<uint64_t> unfinished_;
    uint64_t nextSequence_ = 1;
    bool stopping_ = false;
    bool dropping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tavlin
