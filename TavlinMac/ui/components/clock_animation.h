#pragma once

#include <QEasingCurve>
#include <functional>
#include <memory>

#include "base/main_actor.h"

namespace tavlin {

class Clock;

// A change shown over a span of the main actor's clock: `frame` receives the eased progress, 0 … 1,
// at once and then about sixty times a second until the span has passed, then `done` runs. Being on
// the injected clock, tests step through it frame by frame. Main thread.
class ClockAnimation {
  public:
    static constexpr double frameInterval = 1.0 / 60;

    ClockAnimation(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock);
    ~ClockAnimation();
    ClockAnimation(const ClockAnimation&) = delete;
    ClockAnimation& operator=(const ClockAnimation&) = delete;

    // A running animation is stopped first, without its `done`. A span of 0 or less shows the end at
    // once. `done` may destroy this.
    void start(double seconds, QEasingCurve curve, std::function<void(double)> frame, std::function<void()> done = {});
    // Shows the end now and runs `done`.
    void finish();
    // Stops where it is; `done` does not run.
    void stop();
    bool running() const { return running_; }

  private:
    void schedule();
    void tick();

    std::shared_ptr<MainActor> actor_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<MainActor::Timer> timer_;
    QEasingCurve curve_;
    std::function<void(double)> frame_;
    std::function<void()> done_;
    double startedAt_ = 0;
    double seconds_ = 0;
    bool running_ = false;
};

}  // namespace tavlin
