#pragma once

#include <functional>
#include <memory>

namespace tavlin {

// The main thread's run loop as the coordinator uses it: work posted from any thread, timers on the
// injected clock. The GUI process runs it on Qt's event loop; tests drive it by hand.
class MainActor {
  public:
    using Task = std::function<void()>;

    // A pending timer; cancel() keeps its task from running (harmless after it ran).
    class Timer {
      public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    virtual ~MainActor() = default;

    // Runs the task on the main thread after what is already queued. Any thread.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread once `seconds` have passed, give or take a few per cent so
    // that the loop can batch its wake-ups. Main thread.
    virtual std::shared_ptr<Timer> postAfter(double seconds, Task task) = 0;
    // As postAfter, to the millisecond: for a deadline someone can see pass, such as a code's expiry.
    // Both count monotonic time, which stands still while the machine sleeps.
    virtual std::shared_ptr<Timer> postAfterPrecisely(double seconds, Task task) {
        return postAfter(seconds, std::move(task));
    }
    virtual bool isMainThread() const = 0;
};

}  // namespace tavlin
