#include "platform/session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/clock.h"

namespace tavlin {

namespace {

// What wakes the waiting thread: a lock report, or a move of a clock moved by hand.
struct LockWake {
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
};

}  // namespace

bool waitUntilScreenLocked(Session& session, Clock& clock, double seconds, double pollSeconds) {
    auto wake = std::make_shared<LockWake>();
    // Subscribed before the first question, so that a lock between the two is not missed.
    const SessionObserverID observer = session.addLockObserver([wake](bool locked) {
        std::lock_guard lock(wake->mutex);
        if (locked) wake->locked = true;
        wake->changed.notify_all();
    });
    const auto moves = clock.observeMoves([wake] {
        std::lock_guard lock(wake->mutex);
        wake->changed.notify_all();
    });
    const double deadline = clock.monotonic() + seconds;
    bool locked = false;
    while (!locked) {
        if (session.isScreenLocked()) {
            locked = true;
            break;
        }
        const double now = clock.monotonic();
        if (now >= deadline) break;
        const double next = std::min(deadline, now + std::max(pollSeconds, 0.001));
        std::unique_lock lock(wake->mutex);
        if (clock.movesByItself()) {
            wake->changed.wait_for(lock, std::chrono::duration<double>(next - now), [&] { return wake->locked; });
        } else {
            wake->changed.wait(lock, [&] { return wake->locked || clock.monotonic() >= next; });
        }
        locked = wake->locked;
    }
    session.removeLockObserver(observer);
    return locked;
}

}  // namespace tavlin
