#include "TavlinMac/screenshots/async_serial_gate.h"

#include <vector>

namespace tavlin {

AsyncSerialGate::WaiterID AsyncSerialGate::acquire(Granted granted) {
    WaiterID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        if (locked_) {
            waiters_.emplace_back(id, std::move(granted));
            return id;
        }
        locked_ = true;
    }
    if (granted) granted(true);
    return id;
}

void AsyncSerialGate::cancelWaiter(WaiterID id) {
    Granted cancelled;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->first == id) {
                cancelled = std::move(it->second);
                waiters_.erase(it);
                break;
            }
        }
    }
    if (cancelled) cancelled(false);
}

void AsyncSerialGate::cancelAllWaiters() {
    std::deque<std::pair<WaiterID, Granted>> cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled.swap(waiters_);
    }
    for (auto& [id, granted] : cancelled) {
        if (granted) granted(false);
    }
}

void AsyncSerialGate::release() {
    Granted next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        next = std::move(waiters_.front().second);
        waiters_.pop_front();
    }
    // The gate stays locked: it passes to that waiter.
    if (next) next(true);
}

bool AsyncSerialGate::isLocked() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

size_t AsyncSerialGate::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace tavlin
