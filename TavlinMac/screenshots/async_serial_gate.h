#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace tavlin {

// A lock for work that waits without a thread: whoever asks is called back once it holds the gate,
// first come first served. A waiter can be cancelled while it waits; one that holds the gate must
// release it exactly once.
class AsyncSerialGate {
  public:
    using WaiterID = uint64_t;
    // true: the caller now holds the gate; false: the wait was cancelled and the gate is not held.
    using Granted = std::function<void(bool held)>;

    // `granted` runs at once on this thread when the gate is free, else on the thread that releases
    // it to this waiter (or that cancels the wait). No lock of the gate is held while it runs.
    WaiterID acquire(Granted granted);
    // Ends a wait with granted(false). A waiter that already holds the gate is not affected.
    void cancelWaiter(WaiterID id);
    // Ends every wait with granted(false).
    void cancelAllWaiters();
    // Passes the gate to the first waiter, or frees it.
    void release();

    bool isLocked() const;
    size_t waiterCount() const;

  private:
    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::pair<WaiterID, Granted>> waiters_;
    WaiterID nextID_ = 1;
};

}  // namespace tavlin
