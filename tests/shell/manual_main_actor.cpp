#include "tests/shell/manual_main_actor.h"

namespace tavlin {

namespace {

class ManualTimer final : public MainActor::Timer {
  public:
    void cancel() override { *cancelled = true; }
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

}  // namespace

ManualMainActor::ManualMainActor(std::shared_ptr<ManualClock> clock)
    : clock_(clock), scheduler_(clock, [this](ManualScheduler::Task task) {
          task();
          runPending();
      }) {}

void ManualMainActor::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    ++posts_;
}

std::shared_ptr<MainActor::Timer> ManualMainActor::postAfter(double seconds, Task task) {
    auto timer = std::make_shared<ManualTimer>();
    scheduler_.schedule(std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9)),
                        [cancelled = timer->cancelled, task = std::move(task)] {
                            if (!*cancelled) task();
                        });
    return timer;
}

void ManualMainActor::runPending() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
    }
}

void ManualMainActor::advance(double seconds) {
    runPending();
    scheduler_.advance(seconds);
    runPending();
}

}  // namespace tavlin
