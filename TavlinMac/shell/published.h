#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tavlin {

// One observable value. Every assignment notifies (also when the value did not change), so writers
// compare first wherever only changes should be seen. Main thread only; observers run inside set().
template <class T>
class Published {
  public:
    using Observer = std::function<void(const T&)>;

    explicit Published(T initial = T{}, std::function<void()> objectChanged = {})
        : value_(std::move(initial)), objectChanged_(std::move(objectChanged)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T value) {
        if (objectChanged_) objectChanged_();
        value_ = std::move(value);
        ++assignments_;
        // The observers subscribed before this assignment, in order. Each is held while it runs, so it
        // may end its own subscription; one ended by an earlier observer is not told any more (its
        // owner may be gone), and one subscribed meanwhile was given the value when it subscribed.
        const uint64_t lastID = nextID_ - 1;
        for (auto it = observers_.begin(); it != observers_.end() && it->first <= lastID;) {
            const uint64_t id = it->first;
            const std::shared_ptr<const Observer> observer = it->second;
            (*observer)(value_);
            it = observers_.upper_bound(id);
        }
    }
    // Assigns only when the value differs.
    bool setIfChanged(T value) {
        if (value == value_) return false;
        set(std::move(value));
        return true;
    }

    // The observer receives the current value at once, then every assignment. Returns a token for
    // unsubscribe().
    uint64_t subscribe(Observer observer) const {
        const uint64_t id = nextID_++;
        auto held = std::make_shared<const Observer>(std::move(observer));
        observers_.emplace(id, held);
        (*held)(value_);
        return id;
    }
    void unsubscribe(uint64_t id) const { observers_.erase(id); }
    // Calls `onChange` now and on every assignment; the returned function ends that.
    std::function<void()> follow(std::function<void()> onChange) const {
        const uint64_t id = subscribe([onChange = std::move(onChange)](const T&) { onChange(); });
        return [this, id] { unsubscribe(id); };
    }

    // Assignments so far (notices sent), for tests.
    uint64_t assignments() const { return assignments_; }

  private:
    T value_;
    std::function<void()> objectChanged_;
    // Subscribing is not a change of the value, so readers holding it const may subscribe.
    mutable std::map<uint64_t, std::shared_ptr<const Observer>> observers_;
    mutable uint64_t nextID_ = 1;
    uint64_t assignments_ = 0;
};

}  // namespace tavlin
