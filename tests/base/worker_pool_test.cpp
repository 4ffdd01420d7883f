#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// Holds the tasks that wait on it until it opens.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts, when it goes, whether the task that held it ran.
struct Witness {
    Witness(std::atomic<int>& ran, std::atomic<int>& dropped) : ran(&ran), droppedUnrun(&dropped) {}
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;
    ~Witness() {
        if (!didRun) droppedUnrun->fetch_add(1);
    }

    std::atomic<int>* ran;
    std::atomic<int>* droppedUnrun;
    bool didRun = false;
};

std::function<void()> witnessed(std::atomic<int>& ran, std::atomic<int>& dropped) {
    auto witness = std::make_shared<Witness>(ran, dropped);
    return [witness] {
        witness->didRun = true;
        witness->ran->fetch_add(1);
    };
}

TEST(WorkerPoolTest, TasksRunSideBySideUpToTheBoundAndTheRestWaitForAThread) {
    WorkerPool pool("test.pool", 3);
    Gate gate;
    std::latch allThreeRunning(3);
    std::atomic<int> started{0};
    for (int i = 0; i < 5; ++i) {
        pool.submit([&] {
            started.fetch_add(1);
            allThreeRunning.count_down();
            gate.wait();
        });
    }
    // Three at once, or this never returns.
    allThreeRunning.wait();
    // Every thread waits at the gate, so the last two cannot have started.
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(pool.threadCount(), 3u);
    gate.open();
    pool.waitForSubmitted();
    EXPECT_EQ(started.load(), 5);
    EXPECT_EQ(pool.threadCount(), 3u);
}

TEST(WorkerPoolTest, OneThreadRunsTheTasksInSubmissionOrder) {
    WorkerPool pool("test.gate", 1);
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) pool.submit([&order, i] { order.push_back(i); });
    pool.waitForSubmitted();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(WorkerPoolTest, StopDropsTheQueuedTasksWaitsForTheRunningOneAndTakesWorkAgainAfterwards) {
    WorkerPool pool("test.stop", 1);
    Gate gate;
    std::latch running(1);
    bool finished = false;
    pool.submit([&] {
        running.count_down();
        gate.wait();
        finished = true;
    });
    running.wait();
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    pool.submit(witnessed(ran, dropped));
    pool.submit(witnessed(ran, dropped));

    std::thread stopper([&] { pool.stop(); });
    // The queued tasks go first; the stop then waits for the one under way.
    EXPECT_TRUE(waitUntil([&] { return dropped.load() == 2; }));
    EXPECT_FALSE(finished);
    gate.open();
    stopper.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(pool.threadCount(), 0u);

    pool.submit(witnessed(ran, dropped));
    pool.waitForSubmitted();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(pool.threadCount(), 1u);
}

TEST(WorkerPoolTest, AStopThatDoesNotWaitLeavesTheRunningThreadToBeJoinedLater) {
    WorkerPool pool("test.nowait", 2);
    Gate gate;
    std::latch running(1);
    pool.submit([&] {
        running.count_down();
        gate.wait();
    });
    running.wait();
    pool.stop(WorkerPool::Wait::no);
    EXPECT_EQ(pool.threadCount(), 1u);

    // New work does not wait for the thread that is ending.
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_EQ(pool.threadCount(), 2u);

    gate.open();
    pool.stop();
    EXPECT_EQ(pool.threadCount(), 0u);
}

TEST(WorkerPoolTest, APoolDestroyedByItsOwnTaskLetsThatThreadEnd) {
    auto pool = std::make_shared<WorkerPool>("test.self", 2);
    std::promise<void> done;
    auto* holder = &pool;
    pool->submit([holder, &done] {
        holder->reset();
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_EQ(pool, nullptr);
}

TEST(WorkerPoolTest, ATaskThatThrowsIsLoggedAndTheThreadGoesOn) {
    WorkerPool pool("test.throw", 1);
    bool ranAfter = false;
    pool.submit([] { throw std::runtime_error("scripted failure"); });
    pool.submit([&] { ranAfter = true; });
    pool.waitForSubmitted();
    EXPECT_TRUE(ranAfter);
}

TEST(WorkerPoolTest, AfterShutdownWorkIsDroppedAndQueuedWorkHasRun) {
    WorkerPool pool("test.shutdown", 1);
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    for (int i = 0; i < 5; ++i) pool.submit(witnessed(ran, dropped));
    pool.shutdown();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(pool.threadCount(), 0u);
    pool.submit(witnessed(ran, dropped));
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace tavlin
