#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/serial_queue.h"
#include "base/worker_pool.h"

namespace tavlin {

// Makes a catalogue's thumbnails on a few threads of its own, so that a slow or hostile picture holds
// neither the route's thread nor the other requests for longer than the time-out. Each job answers
// exactly once: with its result, or with nothing when its time-out comes first (a late result is
// dropped), when too many wait, or when the workers stop. A job whose time ran out before it started
// is not started. stop() answers the waiting jobs with nothing and waits for the running ones.
class ThumbnailWorkers {
  public:
    using Job = std::function<std::optional<std::string>()>;
    using Completion = std::function<void(std::optional<std::string>)>;

    static constexpr size_t kThreads = 2;
    static constexpr size_t kMaxWaiting = 32;
    static constexpr std::chrono::milliseconds kTimeout{5000};

    explicit ThumbnailWorkers(std::string label, std::chrono::milliseconds timeout = kTimeout,
                              std::shared_ptr<Clock> clock = Clock::system());
    ~ThumbnailWorkers();
    ThumbnailWorkers(const ThumbnailWorkers&) = delete;
    ThumbnailWorkers& operator=(const ThumbnailWorkers&) = delete;

    // The completion runs on a worker, on the time-out's thread, or at once on the caller's.
    void submit(Job job, Completion completion);
    // The same, waiting for the answer.
    std::optional<std::string> run(Job job);
    void stop();

  private:
    struct Pending;
    using Waiting = std::list<std::shared_ptr<Pending>>;
    void start(Waiting::iterator entry);
    void finish();

    std::string label_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    // The jobs submitted and not yet started, answered with nothing if the workers stop first.
    Waiting waiting_;
    bool stopping_ = false;
    std::once_flag stopped_;
    // Fires the time-outs; its own thread, so that they come while every worker is busy. Made with
    // the first job (as the pool's threads are): a catalogue that makes no thumbnail has no thread,
    // and a process may fork while it holds the catalogue.
    std::unique_ptr<SerialQueue> timeouts_;
    WorkerPool workers_;
};

}  // namespace tavlin
