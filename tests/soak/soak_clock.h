#pragma once

// The wall clock of the crash soak: a fixed instant plus the time since the clock was last
// restarted. The serving child starts it with every process, so each restart turns time back to the
// same instant and only the stored sequence floors keep numbers from coming again; the phone
// restarts its own with each child, so its signatures stay inside the allowed skew.

#include <chrono>
#include <mutex>

#include "base/clock.h"

namespace tavlin {

class SoakClock final : public Clock {
  public:
    explicit SoakClock(double base) : base_(base), origin_(std::chrono::steady_clock::now()) {}

    double now() const override { return base_ + elapsed(); }
    double monotonic() const override { return elapsed(); }
    void sleep(double seconds) override { system()->sleep(seconds); }

    void restart() {
        std::lock_guard lock(mutex_);
        origin_ = std::chrono::steady_clock::now();
    }

  private:
    double elapsed() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }

    const double base_;
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace tavlin
