#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "TavlinMac/shell/published.h"
#include "base/main_actor.h"

namespace tavlin {

// Ends a subscription when it goes: a view's or slice's subscriptions end with it.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

  private:
    std::function<void()> cancel_;
};

// Follows a published value through `key`, handing the sink each key that differs from the one
// before (the first at once, on subscribing). The returned function ends the subscription.
template <class T, class Key, class Sink>
    requires std::is_invocable_v<Sink, const std::invoke_result_t<Key, const T&>&>
std::function<void()> followDistinct(const Published<T>& published, Key key, Sink sink) {
    using K = std::decay_t<std::invoke_result_t<Key, const T&>>;
    auto last = std::make_shared<std::optional<K>>();
    const uint64_t id = published.subscribe([last, key = std::move(key), sink = std::move(sink)](const T& value) {
        K next = key(value);
        if (*last && **last == next) return;
        *last = std::move(next);
        sink(**last);
    });
    return [&published, id] { published.unsubscribe(id); };
}

// As above for an action that needs no value.
template <class T, class Key>
std::function<void()> followDistinct(const Published<T>& published, Key key, std::function<void()> action) {
    return followDistinct(published, std::move(key),
                          [action = std::move(action)](const std::decay_t<std::invoke_result_t<Key, const T&>>&) {
                              action();
                          });
}

// Follows a published value itself, handing the sink each value that differs from the one before
// (the first at once). A repeat is recognised without copying it: fast values come thousands of
// times a second.
template <class T, class Sink>
    requires std::is_invocable_v<Sink, const T&>
std::function<void()> followChanges(const Published<T>& published, Sink sink) {
    auto last = std::make_shared<std::optional<T>>();
    const uint64_t id = published.subscribe([last, sink = std::move(sink)](const T& value) {
        if (*last && **last == value) return;
        *last = value;
        sink(**last);
    });
    return [&published, id] { published.unsubscribe(id); };
}

template <class T>
std::function<void()> followDistinct(const Published<T>& published, std::function<void()> action) {
    return followChanges(published, [action = std::move(action)](const T&) { action(); });
}

// Slows a fast value down on the main run loop, keeping the latest: the first value after a quiet
// interval goes out on the next turn, and of the values that come while an interval runs only the
// newest goes out when it ends (which starts the next interval). Destroying the throttle drops a
// pending value. Main thread.
template <class T>
class Throttle {
  public:
    Throttle(MainActor& actor, double seconds, std::function<void(const T&)> sink)
        : state_(std::make_shared<State>(State{actor, seconds, std::move(sink), std::nullopt, false, nullptr})) {}
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;
    ~Throttle() {
        if (state_->timer) state_->timer->cancel();
    }

    void push(const T& value) {
        state_->pending = value;
        if (state_->busy) return;
        state_->busy = true;
        state_->actor.post([weak = std::weak_ptr<State>(state_)] { deliver(weak); });
    }

  private:
    struct State {
        MainActor& actor;
        double seconds;
        std::function<void(const T&)> sink;
        std::optional<T> pending;
        bool busy = false;  // a value is on its way or an interval runs
        std::shared_ptr<MainActor::Timer> timer;
    };

    static void deliver(const std::weak_ptr<State>& weak) {
        auto state = weak.lock();
        if (!state) return;
        state->timer.reset();
        if (!state->pending) {
            state->busy = false;  // the interval ended quietly
            return;
        }
        T value = std::move(*state->pending);
        state->pending.reset();
        state->timer = state->actor.postAfter(state->seconds, [weak] { deliver(weak); });
        state->sink(value);
    }

    std::shared_ptr<State> state_;
};

// Follows a published value with repeats dropped and then throttled (see Throttle).
template <class T, class Sink>
Subscription followThrottled(const Published<T>& published, MainActor& actor, double seconds, Sink sink) {
    auto throttle = std::make_shared<Throttle<T>>(actor, seconds, std::move(sink));
    auto unsubscribe = followChanges(published, [throttle](const T& value) { throttle->push(value); });
    return Subscription([unsubscribe = std::move(unsubscribe), throttle]() mutable {
        unsubscribe();
        throttle.reset();
    });
}

}  // namespace tavlin
