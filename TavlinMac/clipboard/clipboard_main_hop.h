#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/main_thread.h"

namespace tavlin {

// The clipboard's bounded way to the GUI thread. A block that has not started when its caller gives
// up never starts; one already running gets a short grace, after which its result is dropped. Blocks
// never run inside one another: a block that finds another running on the GUI thread (a nested
// event loop while a slow owner delivers) waits until that one has finished.
class ClipboardMainHop {
  public:
    static constexpr double minimumTimeout = 0.05;
    static constexpr double defaultTimeout = 4.0;
    static constexpr double maximumGrace = 0.5;

    // The work may outlive the caller (a block still running when the grace ends), so it must own
    // what it uses. Without a dispatcher, or with `inline` set, every block runs at once on the caller's
    // thread. Time-outs and the grace are measured on `clock`.
    ClipboardMainHop(std::shared_ptr<MainThreadDispatcher> dispatcher, bool runInline,
                     std::shared_ptr<Clock> clock = Clock::system())
        : dispatcher_(std::move(dispatcher)),
          inline_(runInline || !dispatcher_),
          gate_(std::make_shared<Gate>()),
          clock_(std::move(clock)) {}

    // Below the floor a time-out waits the floor; one that is infinite or not a number waits the default.
    static double effectiveTimeout(double timeout) {
        if (!std::isfinite(timeout)) return defaultTimeout;
        return timeout < minimumTimeout ? minimumTimeout : timeout;
    }

    template <class Fn, class R = std::invoke_result_t<Fn&>>
    std::optional<R> perform(double timeout, Fn work) {
        if (inline_ || dispatcher_->isMainThread()) return work();

        struct State {
            std::mutex mutex;
            std::condition_variable done;
            bool claimed = false;
            std::optional<R> result;
        };
        auto state = std::make_shared<State>();
        auto block = std::make_shared<std::function<void()>>();
        *block = [state, gate = gate_, dispatcher = std::weak_ptr(dispatcher_), block = std::weak_ptr(block),
                  work = std::move(work)]() mutable {
            {
                std::lock_guard lock(state->mutex);
                if (state->claimed) return;
            }
            if (gate->running) {
                // Keeps the block alive until the running one hands it back to the queue.
                if (auto self = block.lock()) gate->deferred.push_back(self);
                return;
            }
            {
                std::lock_guard lock(state->mutex);
                if (state->claimed) return;
                state->claimed = true;
            }
            gate->running = true;
            R value = work();
            gate->running = false;
            {
                std::lock_guard lock(state->mutex);
                state->result.emplace(std::move(value));
            }
            state->done.notify_all();
            releaseDeferred(*gate, dispatcher.lock());
        };
        dispatcher_->post([block] { (*block)(); });

        const double seconds = effectiveTimeout(timeout);
        // A clock moved by hand wakes the waits below when it moves; subscribed outside the state's
        // lock, since removing it waits for a call that may be taking that lock.
        const auto moves = clock_->observeMoves([state] {
            std::lock_guard lock(state->mutex);
            state->done.notify_all();
        });
        std::unique_lock lock(state->mutex);
        if (waitForResult(lock, *state, seconds)) return std::move(state->result);
        if (!state->claimed) {
            state->claimed = true;
            return std::nullopt;
        }
        if (waitForResult(lock, *state, std::min(seconds, maximumGrace))) return std::move(state->result);
        return std::nullopt;
    }

  private:
    // Whether the state has a result within `seconds` of the clock.
    template <class State>
    bool waitForResult(std::unique_lock<std::mutex>& lock, State& state, double seconds) {
        const auto ready = [&] { return state.result.has_value(); };
        if (clock_->movesByItself()) {
            using namespace std::chrono;
            const auto wait = duration_cast<steady_clock::duration>(duration<double>(seconds));
            return state.done.wait_until(lock, steady_clock::now() + wait, ready);
        }
        const double deadline = clock_->monotonic() + seconds;
        state.done.wait(lock, [&] { return ready() || clock_->monotonic() >= deadline; });
        return ready();
    }

    // GUI-thread only.
    struct Gate {
        bool running = false;
        std::vector<std::shared_ptr<std::function<void()>>> deferred;
    };

    static void releaseDeferred(Gate& gate, const std::shared_ptr<MainThreadDispatcher>& dispatcher) {
        auto deferred = std::move(gate.deferred);
        gate.deferred.clear();
        if (!dispatcher) return;
        for (auto& block : deferred) dispatcher->post([block] { (*block)(); });
    }

    std::shared_ptr<MainThreadDispatcher> dispatcher_;
    bool inline_;
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace tavlin
