#include "TavlinMac/screenshots/pending_disk_write.h"

namespace tavlin {

PendingDiskWrite::PendingDiskWrite(Body body) : body_(std::move(body)) {}

bool PendingDiskWrite::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void PendingDiskWrite::cancel() {
    Body unused;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (started_) return;
        finished_ = true;
        unused = std::move(body_);  // what it holds (an image) goes now, outside the lock
    }
    done_.notify_all();
}

void PendingDiskWrite::run() {
    Body body;
    {
        std::lock_guard lock(mutex_);
        if (started_ || finished_) return;
        started_ = true;
        body = std::move(body_);
    }
    body([this] { return isCancelled(); });
    body = nullptr;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
}

void PendingDiskWrite::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_; });
}

}  // namespace tavlin
