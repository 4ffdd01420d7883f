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
    // Runs the task on the main thread once `seconds` have passed. Main thread.
    virtual std::shared_ptr<Timer> postAfter(double seconds, Task task) = 0;
    virtual bool isMainThread() const = 0;
};

}  // namespace tavlin
