#include "TavlinMac/transport/http/file_work_executor.h"

namespace tavlin {

FileWorkExecutor::FileWorkExecutor(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

FileWorkExecutor::~FileWorkExecutor() {
    // Every job posted still runs: each one ends its own transfer's files, and a coroutine waiting
    // on one is resumed (or let go) through its own io_context, which outlives this executor.
    pool_.join();
}

void FileWorkExecutor::post(std::function<void()> job) {
    jobPosted();
    asio::post(pool_, [this, job = std::move(job)] {
        job();
        jobDone();
    });
}

void FileWorkExecutor::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

void FileWorkExecutor::jobPosted() {
    std::lock_guard lock(mutex_);
    ++pending_;
}

void FileWorkExecutor::jobDone() {
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
}

}  // namespace tavlin
