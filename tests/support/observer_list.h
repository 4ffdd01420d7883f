#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tavlin {

// Callbacks registered by id, called outside the list's lock; shared by the fakes that report changes.
template <class... Args>
class ObserverList {
  public:
    using Callback = std::function<void(Args...)>;

    uint64_t add(Callback callback) {
        std::lock_guard lock(mutex_);
        const uint64_t id = nextID_++;
        callbacks_.emplace(id, std::move(callback));
        return id;
    }
    void remove(uint64_t id) {
        std::lock_guard lock(mutex_);
        callbacks_.erase(id);
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return callbacks_.size();
    }
    void notify(Args... args) const {
        std::vector<Callback> copies;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, callback] : callbacks_) copies.push_back(callback);
        }
        for (const Callback& callback : copies) callback(args...);
    }

  private:
    mutable std::mutex mutex_;
    std::map<uint64_t, Callback> callbacks_;
    uint64_t nextID_ = 1;
};

}  // namespace tavlin
