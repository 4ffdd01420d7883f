#include "TavlinMac/transport/http/file_work_executor.h"

namespace tavlin {

FileWorkExecutor::FileWorkExecutor(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

FileWorkExecutor::~FileWorkExecutor() {
    // Every job posted still runs: each one ends its own transfer's files, and a coroutine waiting
    // on one is resumed (or let go) through its own io_context, which outlives this executor.
    pool_.join();
}

void FileWorkExecutor::post(std::function<void()> job) {
    asio::post(pool_, std::move(job));
}

}  // namespace tavlin
