#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/injection/native_phased_scroll_tracker.h"
#include "tests/injection/scroll_plan_printer.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t t0 = 1'000 * ms;

TEST(NativePhasedScrollTracker, ChangedWithoutBeganOpensAndAGapClosesFirst) {
    NativePhasedScrollTracker tracker;
    EXPECT_THAT(tracker.plan(0, 0, 0, 0, t0), IsEmpty());
    EXPECT_EQ(tracker, NativePhasedScrollTracker{});  // not even the time moved

    EXPECT_THAT(tracker.plan(5, 0, 2, 0, t0), ElementsAre(PlannedScrollEvent{5, 0, 1, 0}));
    EXPECT_THAT(tracker.plan(3, 1, 2, 0, t0 + 10 * ms), ElementsAre(PlannedScrollEvent{3, 1, 2, 0}));
    EXPECT_THAT(tracker.plan(2, 0, 2, 0, t0 + 210 * ms),
                ElementsAre(PlannedScrollEvent{0, 0, 4, 0}, PlannedScrollEvent{2, 0, 1, 0}));
    // A zero phaseless sample keeps the time: 150 ms after the last real event is no gap.
    tracker.plan(0, 0, 0, 0, t0 + 300 * ms);
    EXPECT_THAT(tracker.plan(1, 0, 2, 0, t0 + 360 * ms), ElementsAre(PlannedScrollEvent{1, 0, 2, 0}));
}

TEST(NativePhasedScrollTracker, EndingsCarryNoDeltasAndOnlyCloseWhatIsOpen) {
    NativePhasedScrollTracker tracker;
    EXPECT_THAT(tracker.plan(7, 0, 4, 0, t0), IsEmpty());
    EXPECT_EQ(tracker.lastEventNs, t0);
    EXPECT_THAT(tracker.plan(0, 0, 128, 0, t0 + ms), IsEmpty());  // may-begin without movement
    EXPECT_THAT(tracker.plan(0, 4, 128, 0, t0 + 2 * ms), ElementsAre(PlannedScrollEvent{0, 4, 1, 0}));
    EXPECT_THAT(tracker.plan(7, 0, 4, 0, t0 + 3 * ms), ElementsAre(PlannedScrollEvent{0, 0, 4, 0}));
    EXPECT_THAT(tracker.plan(0, 3, 1, 0, t0 + 4 * ms), ElementsAre(PlannedScrollEvent{0, 3, 1, 0}));
    EXPECT_THAT(tracker.plan(9, 9, 8, 0, t0 + 5 * ms), ElementsAre(PlannedScrollEvent{0, 0, 8, 0}));
}

TEST(NativePhasedScrollTracker, MomentumFollowsTheTouchAndItsOwnState) {
    NativePhasedScrollTracker tracker;
    tracker.plan(0, 10, 1, 0, t0);
    // The incoming momentum value does not decide begin versus continue; the tracker does.
    EXPECT_THAT(tracker.plan(0, 6, 0, 2, t0 + 10 * ms),
                ElementsAre(PlannedScrollEvent{0, 0, 4, 0}, PlannedScrollEvent{0, 6, 0, 1}));
    EXPECT_THAT(tracker.plan(0, 4, 0, 1, t0 + 20 * ms), ElementsAre(PlannedScrollEvent{0, 4, 0, 2}));
    // A changed sample inside momentum ends the momentum and begins a fresh touch.
    EXPECT_THAT(tracker.plan(0, 2, 2, 0, t0 + 30 * ms),
                ElementsAre(PlannedScrollEvent{0, 0, 0, 3}, PlannedScrollEvent{0, 2, 1, 0}));
    EXPECT_THAT(tracker.plan(0, 0, 0, 3, t0 + 40 * ms), ElementsAre(PlannedScrollEvent{0, 0, 4, 0}));
    EXPECT_THAT(tracker.plan(0, 0, 0, 3, t0 + 50 * ms), IsEmpty());
    tracker.plan(0, 1, 0, 1, t0 + 60 * ms);
    EXPECT_THAT(tracker.plan(0, 0, 0, 3, t0 + 70 * ms), ElementsAre(PlannedScrollEvent{0, 0, 0, 3}));
}

TEST(NativePhasedScrollTracker, StaleMomentumOnlyClosesAndABackwardClockIsNoGap) {
    NativePhasedScrollTracker tracker;
    tracker.plan(0, 10, 1, 0, t0);
    tracker.plan(0, 5, 0, 1, t0 + 10 * ms);
    EXPECT_THAT(tracker.plan(0, 5, 0, 2, t0 + 170 * ms), ElementsAre(PlannedScrollEvent{0, 0, 0, 3}));
    EXPECT_EQ(tracker, (NativePhasedScrollTracker{false, false, t0 + 170 * ms}));

    tracker.plan(0, 10, 1, 0, t0 + 200 * ms);
    EXPECT_THAT(tracker.plan(0, 3, 2, 0, t0), ElementsAre(PlannedScrollEvent{0, 3, 2, 0}));
    EXPECT_THAT(tracker.closeOpenPhases(), ElementsAre(PlannedScrollEvent{0, 0, 4, 0}));
    EXPECT_THAT(tracker.closeOpenPhases(), IsEmpty());
    // A phaseless sample after a gap closes what a momentum left open.
    tracker.plan(0, 5, 0, 1, t0 + 10 * ms);
    EXPECT_THAT(tracker.plan(0, 2, 0, 0, t0 + 400 * ms),
                ElementsAre(PlannedScrollEvent{0, 0, 0, 3}, PlannedScrollEvent{0, 2, 0, 0}));
}

}  // namespace
}  // namespace tavlin
