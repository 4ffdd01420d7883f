#pragma once

// Delayed work driven by a manual clock: a test hands dispatcher() to the code under test, then moves
// time on with advance(), which runs every task that has come due, in due order, through a runner
// (typically "post to the server's queue and wait for it").

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/clock.h"

namespace tavlin {

class ManualScheduler {
  public:
    using Task = std::function<void()>;
    using Runner = std::function<void(Task)>;

    ManualScheduler(std::shared_ptr<ManualClock> clock, Runner runner);

    // Records `task` as due `delay` after the clock's monotonic now.
    void schedule(std::chrono::nanoseconds delay, Task task);
    std::function<void(std::chrono::nanoseconds, Task)> dispatcher();

    // Moves the clock on by `seconds`, stopping at each due time on the way to run what is due there
    // (tasks scheduled meanwhile included).
    void advance(double seconds);
    // Moves on in steps of `step` seconds until `done` holds or `limit` seconds have passed; the
    // seconds advanced.
    double advanceUntil(const std::function<bool()>& done, double limit, double step);
    std::size_t pending() const;

  private:
    std::shared_ptr<ManualClock> clock_;
    Runner runner_;
    mutable std::mutex mutex_;
    // (due, order) -> task
    std::map<std::pair<double, uint64_t>, Task> tasks_;
    uint64_t next_ = 0;
};

}  // namespace tavlin
