#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "base/guarded.h"
#include "base/main_actor.h"

namespace tavlin {

// Hands values from any thread to the main thread without ever queueing more than one task for
// them: one value waits, and one drain is queued while it does. A phone that sends faster than the
// main thread draws replaces the waiting value unseen instead of growing the main thread's queue.
// `Extra` is state that must change under the same lock as the waiting value (a generation, the
// state the main thread is bringing about).
template <class T, class Extra = bool>
class MainThreadMailbox {
  public:
    struct Box {
        std::optional<T> waiting;
        Extra extra{};
    };

    // Any thread. `edit` sets what waits, under the lock; when a value waits afterwards and no
    // drain is queued, `drain` is posted to the main thread.
    template <class Edit>
    void put(MainActor& actor, Edit&& edit, std::function<void()> drain) {
        const bool post = state_.withLock([&](State& s) {
            std::forward<Edit>(edit)(s.box);
            if (!s.box.waiting || s.queuedDrains > 0) return false;
            ++s.queuedDrains;
            return true;
        });
        if (post) actor.post(std::move(drain));
    }

    // Main thread, from the drain: the drain is no longer queued, and the waiting value, if any, is
    // taken out of the box. `keep(value, extra)` runs under the lock and may refuse it.
    template <class Keep>
    std::optional<T> take(Keep&& keep) {
        return state_.withLock([&](State& s) {
            if (s.queuedDrains > 0) --s.queuedDrains;
            std::optional<T> taken = std::move(s.box.waiting);
            s.box.waiting.reset();
            if (taken && !std::forward<Keep>(keep)(std::as_const(*taken), s.box.extra)) taken.reset();
            return taken;
        });
    }
    std::optional<T> take() {
        return take([](const T&, Extra&) { return true; });
    }

    // Any thread: reads or changes the box without touching the queued drain.
    template <class Fn>
    decltype(auto) withBox(Fn&& fn) {
        return state_.withLock([&](State& s) -> decltype(auto) { return std::forward<Fn>(fn)(s.box); });
    }

    // Main-thread tasks queued for this mailbox and not yet run: never more than one.
    size_t pendingWork() const {
        return state_.withLock([](const State& s) { return s.queuedDrains; });
    }

  private:
    struct State {
        Box box;
        size_t queuedDrains = 0;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
