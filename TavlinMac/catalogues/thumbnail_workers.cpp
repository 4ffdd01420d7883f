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
    : label_(std::move(label)), timeout_(timeout), clock_(std::move(clock)), workers_(label_, int(kThreads)) {}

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
            if (!timeouts_) timeouts_ = std::make_unique<SerialQueue>(label_ + ".timeouts", clock_);
            // Set before the job can start, so that a worker finishing early finds the timer to cancel.
            pending->timer = timeouts_->asyncAfter(timeout_, [pending] { pending->answer(std::nullopt); });
            const auto entry = waiting_.insert(waiting_.end(), pending);
            workers_.submit([this, entry] { start(entry); });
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

void ThumbnailWorkers::start(Waiting::iterator entry) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        // Stopping: finish() took the waiting jobs and answers them.
        if (stopping_) return;
        pending = std::move(*entry);
        waiting_.erase(entry);
    }
    // Answered already: its time ran out while it waited.
    if (pending->answered.load()) return;
    std::optional<std::string> result = pending->job();
    pending->timer.cancel();
    pending->answer(std::move(result));
}

void ThumbnailWorkers::stop() {
    std::call_once(stopped_, [this] { finish(); });
}

void ThumbnailWorkers::finish() {
    Waiting unstarted;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        unstarted.swap(waiting_);
    }
    for (auto& pending : unstarted) {
        pending->timer.cancel();
        pending->answer(std::nullopt);
    }
    // Drops the queued starts and waits for the running jobs.
    workers_.stop();
    // The time-outs still queued answer nothing new: every job has answered.
    if (timeouts_) timeouts_->drain();
}

}  // namespace tavlin
