#include "base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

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

TEST(SerialQueue, DelayedTasksRunLaterAndCanBeCancelled) {
    SerialQueue q("delays");
    std::atomic<int> ran{0};
    auto cancelled = q.asyncAfter(20ms, [&] { ran += 10; });
    q.asyncAfter(10ms, [&] { ran += 1; });
    cancelled.cancel();
    std::this_thread::sleep_for(60ms);
    q.drain();
    EXPECT_EQ(ran.load(), 1);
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
