#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavlin {

// Wall time and monotonic time, injectable so that time-outs, expiries and throttles
// can be tested without sleeping.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // Seconds since 1970 (wall clock).
    virtual double now() const = 0;
    // Monotonic seconds from an arbitrary origin.
    virtual double monotonic() const = 0;
    // Waits this long. A manual clock does not wait: it moves itself forward instead, so paced
    // work runs at once in tests and the pauses it took can be read back.
    virtual void sleep(double seconds) = 0;

    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
    void sleep(double seconds) override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1'700'000'000.0, double monoStart = 1000.0)
        : wall_(wallStart), mono_(monoStart) {}

    double now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    double monotonic() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    void sleep(double seconds) override {
        if (seconds > 0) advance(seconds);
    }
    void advance(double seconds) {
        std::lock_guard lock(mutex_);
        wall_ += seconds;
        mono_ += seconds;
    }
    void setNow(double wall) {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }

private:
    mutable std::mutex mutex_;
    double wall_;
    double mono_;
};

}  // namespace tavlin
