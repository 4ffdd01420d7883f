#include "TavlinMac/ui/state/published_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

struct Loop {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualMainActor actor{clock};
};

TEST(FollowDistinct, HandsOnOnlyKeysThatDiffer) {
    Published<std::vector<int>> list;
    std::vector<size_t> sizes;
    auto end = followDistinct(
        list, [](const std::vector<int>& v) { return v.size(); }, [&](size_t n) { sizes.push_back(n); });
    list.set({1});
    list.set({2});  // same size: dropped
    list.set({1, 2});
    list.set({1, 2});
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 1, 2}));
    end();
    list.set({});
    EXPECT_EQ(sizes.size(), 3u);
}

TEST(Throttle, FirstValueOnTheNextTurnThenTheNewestPerInterval) {
    Loop loop;
    std::vector<int> out;
    Throttle<int> throttle(loop.actor, 1.5, [&](const int& v) { out.push_back(v); });

    // Ten values within one second: the first on the next turn, the newest when the interval ends.
    throttle.push(1);
    EXPECT_TRUE(out.empty());
    loop.actor.runPending();
    EXPECT_EQ(out, (std::vector<int>{1}));
    for (int v = 2; v <= 10; ++v) {
        loop.actor.advance(0.1);
        throttle.push(v);
    }
    EXPECT_EQ(out, (std::vector<int>{1}));
    loop.actor.advance(0.6);
    EXPECT_EQ(out, (std::vector<int>{1, 10}));

    // A quiet interval ends the throttling: the next value goes out on the next turn again.
    loop.actor.advance(1.5);
    EXPECT_EQ(out, (std::vector<int>{1, 10}));
    loop.actor.advance(5);
    throttle.push(11);
    loop.actor.runPending();
    EXPECT_EQ(out, (std::vector<int>{1, 10, 11}));
}

TEST(Throttle, DestroyedThrottleDropsWhatIsPending) {
    Loop loop;
    std::vector<int> out;
    {
        Throttle<int> throttle(loop.actor, 1.0, [&](const int& v) { out.push_back(v); });
        throttle.push(1);
    }
    loop.actor.runPending();
    {
        Throttle<int> throttle(loop.actor, 1.0, [&](const int& v) { out.push_back(v); });
        throttle.push(2);
        loop.actor.runPending();
        throttle.push(3);
    }
    loop.actor.advance(2);
    EXPECT_EQ(out, (std::vector<int>{2}));
}

TEST(FollowThrottled, RepeatsDroppedAndTheSinkEndsWithTheSubscription) {
    Loop loop;
    Published<std::string> front{"Files"};
    std::vector<std::string> out;
    {
        Subscription s = followThrottled(front, loop.actor, 1.5, [&](const std::string& v) { out.push_back(v); });
        loop.actor.runPending();
        front.set("Files");  // a repeat is not throttled at all
        loop.actor.advance(2);
        front.set("Terminal");
        loop.actor.runPending();
        front.set("Editor");
        EXPECT_EQ(out, (std::vector<std::string>{"Files", "Terminal"}));
    }
    loop.actor.advance(2);
    front.set("Browser");
    loop.actor.runPending();
    EXPECT_EQ(out, (std::vector<std::string>{"Files", "Terminal"}));
}

}  // namespace
}  // namespace tavlin
