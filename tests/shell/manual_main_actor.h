#pragma once

// A main actor for tests: posted work waits until runPending(), timers until the manual clock is
// moved past them with advance(). Only the test thread counts as the main thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "TavlinMac/shell/main_actor.h"
#include "tests/support/manual_scheduler.h"

namespace tavlin {

class ManualMainActor final : public MainActor {
  public:
    explicit ManualMainActor(std::shared_ptr<ManualClock> clock);

    void post(Task task) override;
    std::shared_ptr<Timer> postAfter(double seconds, Task task) override;
    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

    // Runs posted work (and what it posts) until none is left.
    void runPending();
    // Moves the clock on, running each timer when it comes due and the work it posts.
    void advance(double seconds);
    size_t pendingTimers() const { return scheduler_.pending(); }
    // Work posted so far, from any thread: a test sees from it that a report from another thread came.
    uint64_t posts() const { return posts_.load(); }

  private:
    std::shared_ptr<ManualClock> clock_;
    ManualScheduler scheduler_;
    std::mutex mutex_;
    std::deque<Task> posted_;
    std::atomic<uint64_t> posts_{0};
    std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace tavlin
