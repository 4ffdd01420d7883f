#include "base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsInOrderAndSyncWaits) {
    SerialQueue q("com.oxenfold.tavlin.test");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); });
    q.sync([&] { order.push_back(100); });
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(q.syncResult([] { return 42; }), 42);
    // sync from inside the queue runs inline instead of deadlocking
    q.sync([&] { q.sync([&] { order.push_back(101); }); });
    EXPECT_EQ(order.back(), 101);
}

TEST(SerialQueue, DelayedTasksComeDueOnTheQueuesClockInDueOrderAndCanBeCancelled) {
    auto clock = std::make_shared<ManualClock>();
    SerialQueue q("delays", clock);
    std::vector<int> ran;  // touched on the queue only; read after a drain
    auto cancelled = q.asyncAfter(20ms, [&] { ran.push_back(20); });
    q.asyncAfter(30ms, [&] { ran.push_back(30); });
    q.asyncAfter(10ms, [&] { ran.push_back(10); });
    q.asyncAfter(1ns, [&] { ran.push_back(0); });
    cancelled.cancel();

    // However much real time passes, nothing is due until the clock moves.
    q.drain();
    EXPECT_TRUE(ran.empty());

    // Work submitted after the move runs after what came due with it.
    clock->advance(0.015);
    q.drain();
    EXPECT_EQ(ran, (std::vector<int>{0, 10}));

    // Sleeping on a manual clock moves it too.
    clock->sleep(1);
    q.drain();
    EXPECT_EQ(ran, (std::vector<int>{0, 10, 30}));
}

TEST(SerialQueue, ADelayedTaskScheduledFromTheQueueWakesItWhenDue) {
    auto clock = std::make_shared<ManualClock>();
    SerialQueue q("nested", clock);
    std::vector<int> ran;
    q.async([&] {
        q.asyncAfter(5s, [&] { ran.push_back(2); });
        ran.push_back(1);
    });
    q.drain();
    EXPECT_EQ(ran, std::vector<int>{1});
    clock->advance(5);
    q.drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, OnTheSystemClockDelayedTasksRunByThemselves) {
    SerialQueue q("system");
    std::promise<void> done;
    q.asyncAfter(1ms, [&] { done.set_value(); });
    // A guard against a hang, not a measurement.
    EXPECT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
}

TEST(SerialQueue, ATaskMayDestroyItsOwnQueue) {
    // Told when the queue's thread has ended, after everything it did once the task returned.
    struct AtThreadExit {
        std::promise<void>* ended;
        ~AtThreadExit() { ended->set_value(); }
    };
    std::promise<void> ended;
    auto* q = new SerialQueue("self-ending");
    q->async([q, &ended] {
        thread_local AtThreadExit atExit{&ended};
        (void)atExit;
        delete q;
    });
    EXPECT_EQ(ended.get_future().wait_for(30s), std::future_status::ready);
}

TEST(Guarded, SnapshotAndUpdate) {
    Guarded<std::vector<int>> g;
    g.withLock([](auto& v) { v.push_back(1); });
    auto copy = g.snapshot();
    g.withLock([](auto& v) { v.push_back(2); });
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(g.withLock([](const auto& v) { return v.size(); }), 2u);
}

}  // namespace
}  // namespace tavlin
