#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "TavlinMac/probes/injection_engine.h"
#include "base/serial_queue.h"

namespace tavlin {
namespace {

// Work the lanes hand one another, round and round, is waited for to its last hop; a single drain of
// each lane would return while the hand-overs still go on.
TEST(EngineLanes, WaitingForIdleFollowsWorkTheLanesHandEachOther) {
    std::atomic<int> hops{0};
    std::atomic<bool> over{false};
    std::function<void(int)> hop;
    InjectionEngine engine(false);
    SerialQueue* lanes[] = {&engine.mouseLane(), &engine.keyLane(), &engine.accessibilityLane()};
    hop = [&](int left) {
        if (over) return;
        ++hops;
        if (left > 0) lanes[left % 3]->async([&hop, left] { hop(left - 1); });
    };
    engine.keyLane().async([&hop] { hop(299); });
    engine.waitUntilIdle();
    EXPECT_EQ(hops.load(), 300);
    // Should the wait have returned early, what is left of the chain ends here, before the lanes go.
    over = true;
}

}  // namespace
}  // namespace tavlin
