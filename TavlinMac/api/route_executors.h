#pragma once

#include <cstddef>
#include <memory>

#include "TavlinMac/api/route_table.h"

namespace tavlin {

class WorkerPool;

// Where the route handlers run, as the rows take it. Handlers run side by side on the pool; work
// that must not overlap runs one request at a time behind a gate of its own, in arrival order.
struct RouteWork {
    WorkExecutor pool;
    // Captures, previews, crops and edits: the shot store's files.
    WorkExecutor shotStore;
    // Reads and writes of the system clipboard that are the whole of their request.
    WorkExecutor clipboard;
    // Window moves, resizes, closes and the other writes to a window.
    WorkExecutor windowWrites;

    // Everything on one executor (tests run the routes inline so).
    static RouteWork allOn(WorkExecutor executor) { return {executor, executor, executor, executor}; }
};

// The threads of the route handlers: a bounded pool and the three serial gates. Threads start as
// requests come in. The executors of work() hold these weakly: once they are gone, work handed to
// them is dropped and its request answered with an error.
class RouteExecutors {
  public:
    static constexpr size_t minPoolThreads = 4;
    static constexpr size_t maxPoolThreads = 16;
    // The pool's size for a machine of `hardwareThreads` (0: unknown): one thread per hardware thread,
    // at least minPoolThreads (handlers mostly wait on other services), at most maxPoolThreads.
    static size_t poolSize(unsigned hardwareThreads);

    // A pool of poolSize(the machine's hardware threads).
    RouteExecutors();
    explicit RouteExecutors(size_t poolThreads);
    // Drops the queued work and joins the threads, waiting for the work under way.
    ~RouteExecutors();
    RouteExecutors(const RouteExecutors&) = delete;
    RouteExecutors& operator=(const RouteExecutors&) = delete;

    RouteWork work() const;

    // Drops the queued work (each request is answered with an error) and ends the threads once their
    // work under way has finished; later work starts new threads. It waits for that work and joins
    // the threads, except on the main thread, whose own work a handler may be waiting for: there the
    // threads are joined at the next stop elsewhere or when the executors go.
    void stop();

    // Threads started and not yet joined, over the pool and the gates.
    size_t threadCount() const;

  private:
    std::shared_ptr<WorkerPool> pool_;
    std::shared_ptr<WorkerPool> shotStore_;
    std::shared_ptr<WorkerPool> clipboard_;
    std::shared_ptr<WorkerPool> windowWrites_;
};

}  // namespace tavlin
