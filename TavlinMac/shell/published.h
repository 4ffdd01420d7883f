#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
        // A copy, so an observer may subscribe or unsubscribe while being told.
        auto observers = observers_;
        for (auto& [id, observer] : observers) observer(value_);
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
        observers_.emplace(id, observer);
        observer(value_);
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
    mutable std::map<uint64_t, Observer> observers_;
    mutable uint64_t nextID_ = 1;
    uint64_t assignments_ = 0;
};

}  // namespace tavlin
