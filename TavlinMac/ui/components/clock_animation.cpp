#include "TavlinMac/ui/components/clock_animation.h"

#include "base/clock.h"

namespace tavlin {

ClockAnimation::ClockAnimation(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock)
    : actor_(std::move(actor)), clock_(std::move(clock)) {}

ClockAnimation::~ClockAnimation() {
    if (timer_) timer_->cancel();
}

void ClockAnimation::start(double seconds, QEasingCurve curve, std::function<void(double)> frame,
                           std::function<void()> done) {
    stop();
    curve_ = std::move(curve);
    frame_ = std::move(frame);
    done_ = std::move(done);
    seconds_ = seconds;
    startedAt_ = clock_->monotonic();
    running_ = true;
    if (seconds <= 0) {
        finish();
        return;
    }
    frame_(curve_.valueForProgress(0));
    schedule();
}

void ClockAnimation::finish() {
    if (!running_) return;
    running_ = false;
    if (timer_) timer_->cancel();
    timer_.reset();
    // Taken out first: `done` may end the owner, and with it this.
    auto frame = std::move(frame_);
    auto done = std::move(done_);
    frame_ = nullptr;
    done_ = nullptr;
    if (frame) frame(1.0);
    if (done) done();
}

void ClockAnimation::stop() {
    running_ = false;
    if (timer_) timer_->cancel();
    timer_.reset();
    frame_ = nullptr;
    done_ = nullptr;
}

void ClockAnimation::schedule() {
    timer_ = actor_->postAfter(frameInterval, [this] { tick(); });
}

void ClockAnimation::tick() {
    if (!running_) return;
    const double t = (clock_->monotonic() - startedAt_) / seconds_;
    // A frame due exactly at the end may land a rounding short of it.
    if (t >= 1 - 1e-9) {
        finish();
        return;
    }
    frame_(curve_.valueForProgress(t));
    if (running_) schedule();
}

}  // namespace tavlin
