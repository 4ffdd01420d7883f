#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavlin {

// Wall time, monotonic time and time since boot, injectable so that time-outs, expiries and
// throttles can be tested without sleeping.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    // Keeps an observer of the clock's moves registered; it is removed when this goes, and once the
    // destructor has returned it is not being called and never will be.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~Clock() = default;

    // Seconds since 1970 (wall clock).
    virtual double now() const = 0;
    // Monotonic seconds from an arbitrary origin. They stand still while the machine sleeps.
    virtual double monotonic() const = 0;
    // Seconds since boot, counting the time the machine slept (CLOCK_BOOTTIME): for deadlines that
    // must pass during a suspend, as a pairing code's expiry does. A clock that knows no sleep
    // answers its monotonic time.
    virtual double boottime() const { return monotonic(); }
    // Waits this long. A manual clock does not wait: it moves itself forward instead, so paced
    // work runs at once in tests and the pauses it took can be read back.
    virtual void sleep(double seconds) = 0;

    // True when time passes by itself, so that waiting for a moment of this clock means waiting
    // that long in real time. A clock that is moved by hand tells its observers instead.
    virtual bool movesByItself() const { return true; }
    // Calls `moved` after every move made by hand (none for a clock that moves by itself, which
    // then hands back no subscription). The call comes on the thread that moved the clock.
    virtual std::unique_ptr<Subscription> observeMoves(std::function<void()> moved);

    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
    double boottime() const override;
    void sleep(double seconds) override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1'700'000'000.0, double monoStart = 1000.0)
        : wall_(wallStart), mono_(monoStart), boot_(monoStart), observers_(std::make_shared<Observers>()) {}

    double now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    double monotonic() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    double boottime() const override {
        std::lock_guard lock(mutex_);
        return boot_;
    }
    void sleep(double seconds) override {
        if (seconds > 0) advance(seconds);
    }
    void advance(double seconds);
    void setNow(double wall);
    // The machine sleeps this long: the wall clock and the time since boot move on, the monotonic
    // clock (and with it every timer on it) stands still.
    void suspend(double seconds);

    bool movesByItself() const override { return false; }
    std::unique_ptr<Subscription> observeMoves(std::function<void()> moved) override;

private:
    // Observers are called under their own lock, never under the time lock, so an observer may
    // read the clock; removing one waits for a call under way.
    struct Observers {
        std::mutex mutex;
        std::map<uint64_t, std::function<void()>> byID;
        uint64_t nextID = 0;
    };
    class ObserverSubscription;

    void notifyMoved();

    mutable std::mutex mutex_;
    double wall_;
    double mono_;
    double boot_;
    std::shared_ptr<Observers> observers_;
};

}  // namespace tavlin
