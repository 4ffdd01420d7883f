#include "TavlinMac/catalogues/thumbnail_workers.h"

#include <atomic>
#include <future>

namespace tavlin {

struct ThumbnailWorkers::Pending {
    Job job;
    Completion completion;
    std::atomic<bool> answered{false};
    SerialQueue::Cancellable timer;

    void answer(std::optional<std::string> result) {
        if (answered.exchange(true)) return;
        Completion done = std::move(completion);
        if (done) done(std::move(result));
    }
};

ThumbnailWorkers::ThumbnailWorkers(std::string label, std::chrono::milliseconds timeout,
                                   std::shared_ptr<Clock> clock)
    : label_(std::move(label)), timeout_(timeout), clock_(std::move(clock)) {}

void ThumbnailWorkers::startLocked() {
    if (timeouts_) return;
    timeouts_ = std::make_unique<SerialQueue>(label_ + ".timeouts", clock_);
    for (size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { work(); });
}

ThumbnailWorkers::~ThumbnailWorkers() {
    stop();
}

void ThumbnailWorkers::submit(Job job, Completion completion) {
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    pending->completion = std::move(completion);
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && waiting_.size() < kMaxWaiting) {
            startLocked();
            // Set before the job can start, so that a worker finishing early finds the timer to cancel.
            pending->timer = timeouts_->asyncAfter(timeout_, [pending] { pending->answer(std::nullopt); });
            waiting_.push_back(pending);
            wake_.notify_one();
            return;
        }
    }
    pending->answer(std::nullopt);
}

std::optional<std::string> ThumbnailWorkers::run(Job job) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto result = answer->get_future();
    submit(std::move(job), [answer](std::optional<std::string> bytes) { answer->set_value(std::move(bytes)); });
    return result.get();
}

void ThumbnailWorkers::work() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            pending = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Answered already: its time ran out while it waited.
        if (pending->answered.load()) continue;
        std::optional<std::string> result = pending->job();
        pending->timer.cancel();
        pending->answer(std::move(result));
    }
}

void ThumbnailWorkers::stop() {
    std::call_once(stopped_, [this] { finish(); });
}

void ThumbnailWorkers::finish() {
    std::deque<std::shared_ptr<Pending>> unstarted;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        unstarted.swap(waiting_);
    }
    wake_.notify_all();
    for (auto& pending : unstarted) {
        pending->timer.cancel();
        pending->answer(std::nullopt);
    }
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    // The time-outs still queued answer nothing new: every job has answered.
    if (timeouts_) timeouts_->drain();
}

}  // namespace tavlin
