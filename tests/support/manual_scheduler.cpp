#include "tests/support/manual_scheduler.h"


namespace tavlin {

namespace {
// Due times are sums of doubles; this much early still counts as due.
constexpr double kSlack = 1e-9;
}  // namespace

ManualScheduler::ManualScheduler(std::shared_ptr<ManualClock> clock, Runner runner)
    : clock_(std::move(clock)), runner_(std::move(runner)) {}

void ManualScheduler::schedule(std::chrono::nanoseconds delay, Task task) {
    const double due = clock_->monotonic() + std::chrono::duration<double>(delay).count();
    std::lock_guard lock(mutex_);
    tasks_.emplace(std::make_pair(due, next_++), std::move(task));
}

std::function<void(std::chrono::nanoseconds, ManualScheduler::Task)> ManualScheduler::dispatcher() {
    return [this](std::chrono::nanoseconds delay, Task task) { schedule(delay, std::move(task)); };
}

void ManualScheduler::advance(double seconds) {
    const double target = clock_->monotonic() + seconds;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty() || tasks_.begin()->first.first > target + kSlack) break;
            auto first = tasks_.begin();
            const double due = first->first.first;
            task = std::move(first->second);
            tasks_.erase(first);
            const double now = clock_->monotonic();
            if (due > now) clock_->advance(due - now);
        }
        runner_(std::move(task));
    }
    const double now = clock_->monotonic();
    if (target > now) clock_->advance(target - now);
}

double ManualScheduler::advanceUntil(const std::function<bool()>& done, double limit, double step) {
    double passed = 0;
    while (!done() && passed < limit) {
        advance(step);
        passed += step;
    }
    return passed;
}

std::size_t ManualScheduler::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace tavlin
