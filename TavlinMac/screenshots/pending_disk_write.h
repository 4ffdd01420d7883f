#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavlin {

// One background write of a shot's file, cancellable until it commits. The body asks the probe at its
// checkpoints; a write cancelled before it started never runs its body.
class PendingDiskWrite {
  public:
    using Probe = std::function<bool()>;
    using Body = std::function<void(const Probe& isCancelled)>;

    explicit PendingDiskWrite(Body body);
    PendingDiskWrite(const PendingDiskWrite&) = delete;
    PendingDiskWrite& operator=(const PendingDiskWrite&) = delete;

    bool isCancelled() const;
    void cancel();

    // The work item: runs the body unless cancelled before it started. Once only.
    void run();
    // Returns when run() has finished, or at once when the write was cancelled before it started.
    void wait();

  private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    bool started_ = false;
    bool finished_ = false;
    Body body_;
};

}  // namespace tavlin
