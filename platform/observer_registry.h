#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavlin {

// Callbacks registered by id for a backend's change reports. Reports go out one at a time, outside the
// registry's own lock; once remove() returns, the callback is not running and will not run again
// (a callback may remove itself, or another one, while it runs).
template <class... Args>
class ObserverRegistry {
  public:
    using Callback = std::function<void(Args...)>;

    uint64_t add(Callback callback) {
        std::lock_guard lock(mutex_);
        const uint64_t id = nextID_++;
        callbacks_.emplace(id, std::move(callback));
        return id;
    }

    void remove(uint64_t id) {
        if (deliveringThread() == std::this_thread::get_id()) {
            std::lock_guard lock(mutex_);
            callbacks_.erase(id);
            return;
        }
        // Waits for a report in progress, so the callback is not running once this returns.
        std::lock_guard delivery(deliveryMutex_);
        std::lock_guard lock(mutex_);
        callbacks_.erase(id);
    }

    void notify(Args... args) {
        std::lock_guard delivery(deliveryMutex_);
        std::vector<uint64_t> ids;
        {
            std::lock_guard lock(mutex_);
            delivering_ = std::this_thread::get_id();
            for (const auto& entry : callbacks_) ids.push_back(entry.first);
        }
        for (uint64_t id : ids) {
            Callback callback;
            {
                std::lock_guard lock(mutex_);
                const auto found = callbacks_.find(id);
                if (found == callbacks_.end()) continue;  // removed by an earlier callback
                callback = found->second;
            }
            callback(args...);
        }
        std::lock_guard lock(mutex_);
        delivering_ = {};
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return callbacks_.size();
    }

  private:
    std::thread::id deliveringThread() const {
        std::lock_guard lock(mutex_);
        return delivering_;
    }

    mutable std::mutex mutex_;
    std::mutex deliveryMutex_;
    std::map<uint64_t, Callback> callbacks_;
    uint64_t nextID_ = 1;
    std::thread::id delivering_;
};

}  // namespace tavlin
