#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "TavlinMac/injection/scroll_routing_state_machine.h"
#include "tests/injection/scroll_plan_printer.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = StandardScrollGestureMode;
using E = PlannedScrollEvent;

constexpr uint64_t ms = 1'000'000;

// Raw phases: began 1, changed 2, ended 4, cancelled 8; momentum begin 1, continue 2, end 3.
struct Sample {
    int64_t dx;
    int64_t dy;
    uint32_t phase;
    uint32_t momentum = 0;
};

// Feeds samples 10 ms apart on one surface and keeps the clock.
struct Router {
    ScrollRoutingStateMachine machine;
    uint64_t now = 1'000 * ms;
    CursorSurfaceKind surface = CursorSurfaceKind::standard;
    bool clickedOmni = false;
    bool globalVertical = false;

    ScrollPlan feed(Sample s, uint64_t after = 10 * ms) {
        now += after;
        return machine.route(s.dx, s.dy, s.phase, s.momentum, surface, now, clickedOmni, globalVertical);
    }
    ScrollPlan feedAll(std::initializer_list<Sample> samples) {
        ScrollPlan all;
        for (Sample s : samples) {
            const ScrollPlan plan = feed(s);
            all.insert(all.end(), plan.begin(), plan.end());
        }
        return all;
    }
};

TEST(ScrollRoutingStateMachine, UndecidedGestureLocksHorizontalAtFourteenAndVerticalReclaims) {
    Router r;
    EXPECT_THAT(r.feedAll({{3, 1, 1}, {4, 1, 2}, {5, 1, 2}}), IsEmpty());
    EXPECT_THAT(r.feed({3, 0, 2}), ElementsAre(E{15, 3, 0, 0}));
    EXPECT_EQ(r.machine.mode, Mode::horizontalFree);
    // Three vertical-looking samples, then a clearly horizontal one starts the count again.
    EXPECT_THAT(r.feedAll({{0, 10, 2}, {1, 9, 2}, {0, 8, 2}, {6, 2, 2}}),
                ElementsAre(E{0, 10, 0, 0}, E{1, 9, 0, 0}, E{0, 8, 0, 0}, E{6, 2, 0, 0}));
    // Four samples but only 35 px: not yet; the fifth takes the sum past 36.
    EXPECT_THAT(r.feedAll({{0, 9, 2}, {1, 9, 2}, {0, 9, 2}, {0, 8, 2}}),
                ElementsAre(E{0, 9, 0, 0}, E{1, 9, 0, 0}, E{0, 9, 0, 0}, E{0, 8, 0, 0}));
    EXPECT_THAT(r.feed({0, 12, 2}), ElementsAre(E{0, 12, 1, 0}));
    EXPECT_EQ(r.machine.mode, Mode::verticalPhased);
    EXPECT_FALSE(r.machine.emittedPhaselessInGesture);
    EXPECT_THAT(r.feed({0, 5, 2}), ElementsAre(E{0, 5, 2, 0}));

    // The lock happens at exactly 14 px of intent, not before.
    Router edge;
    EXPECT_THAT(edge.feedAll({{6, 1, 1}, {7, 0, 2}}), IsEmpty());
    EXPECT_THAT(edge.feed({1, 0, 2}), ElementsAre(E{14, 1, 0, 0}));
}

TEST(ScrollRoutingStateMachine, VerticalDecisionsHoldAndEscapeSideways) {
    Router r;
    EXPECT_THAT(r.feed({0, -10, 1}), ElementsAre(E{0, -10, 1, 0}));
    EXPECT_THAT(r.feed({1, -8, 2}), ElementsAre(E{0, -8, 2, 0}));
    // Sideways samples build intent (and drop their horizontal part) until 22 turns the gesture.
    EXPECT_THAT(r.feedAll({{10, 1, 2}, {10, 1, 2}}), ElementsAre(E{0, 1, 2, 0}, E{0, 1, 2, 0}));
    EXPECT_THAT(r.feed({5, 0, 2}), ElementsAre(E{0, 0, 4, 0}, E{25, 0, 0, 0}));
    EXPECT_EQ(r.machine.mode, Mode::horizontalFree);
    EXPECT_FALSE(r.machine.verticalTouchPhaseOpen);

    // (10, 17) is not clearly vertical (17 < 18) but the held vertical movement wins at once.
    Router held;
    EXPECT_THAT(held.feed({10, 17, 1}), ElementsAre(E{0, 17, 1, 0}));
    EXPECT_EQ(held.machine.mode, Mode::verticalPhased);
    // Small mixed samples are held until the vertical part is large enough to win.
    Router small;
    EXPECT_THAT(small.feedAll({{2, 3, 1}}), IsEmpty());
    EXPECT_THAT(small.feed({2, 3, 2}), ElementsAre(E{0, 6, 1, 0}));
}

TEST(ScrollRoutingStateMachine, EndingsCloseWhatEachModeOpened) {
    struct Case {
        std::initializer_list<Sample> gesture;
        uint32_t ending;
        ScrollPlan closing;
        Mode after;
        bool awaiting;
    };
    const Case cases[] = {
        {{{0, 10, 1}}, 4, {E{0, 0, 4, 0}}, Mode::verticalPhased, true},
        {{{0, 10, 1}}, 8, {E{0, 0, 8, 0}}, Mode::idle, false},
        {{{20, 0, 1}}, 4, {E{0, 0, 4, 0}}, Mode::horizontalFree, true},
        {{{20, 0, 1}}, 8, {E{0, 0, 0, 3}}, Mode::idle, false},
        {{{3, 1, 1}}, 4, {}, Mode::idle, false},
    };
    for (const Case& c : cases) {
        Router r;
        r.feedAll(c.gesture);
        SCOPED_TRACE(c.ending);
        EXPECT_EQ(r.feed({5, 5, c.ending}), c.closing);
        EXPECT_EQ(r.machine.mode, c.after);
        EXPECT_EQ(r.machine.awaitingMomentumAfterTouchEnd, c.awaiting);
    }
}

TEST(ScrollRoutingStateMachine, MomentumFollowsTheDecidedAxis) {
    Router vertical;
    vertical.feedAll({{0, 10, 1}, {0, 0, 4}});
    EXPECT_THAT(vertical.feedAll({{4, -20, 0, 1}, {3, -10, 0, 2}, {0, 0, 0, 3}}),
                ElementsAre(E{0, -20, 0, 1}, E{0, -10, 0, 2}, E{0, 0, 0, 3}));
    ScrollRoutingStateMachine settled;
    settled.lastEventNs = vertical.now;
    EXPECT_EQ(vertical.machine, settled);

    Router free;
    free.feedAll({{20, 0, 1}, {0, 0, 4}});
    EXPECT_THAT(free.feedAll({{8, 1, 0, 1}, {5, 0, 0, 3}}),
                ElementsAre(E{8, 1, 0, 0}, E{5, 0, 0, 0}, E{0, 0, 0, 3}));
    EXPECT_EQ(free.machine.mode, Mode::idle);

    // A changed sample while momentum runs starts a new gesture after closing the old one.
    Router again;
    again.feedAll({{0, 10, 1}, {0, 0, 4}, {0, 5, 0, 1}});
    EXPECT_THAT(again.feed({0, 7, 2}), ElementsAre(E{0, 0, 0, 3}, E{0, 7, 1, 0}));
}

TEST(ScrollRoutingStateMachine, StaleMomentumOnlyCloses) {
    Router vertical;
    vertical.feedAll({{0, 10, 1}, {0, 0, 4}, {0, 5, 0, 1}});
    EXPECT_THAT(vertical.feed({0, 5, 0, 2}, 160 * ms), ElementsAre(E{0, 0, 0, 3}));
    EXPECT_EQ(vertical.machine.mode, Mode::idle);

    Router omni;
    omni.clickedOmni = true;
    EXPECT_THAT(omni.feedAll({{5, 5, 1}, {0, 0, 4}}), ElementsAre(E{5, 5, 0, 0}, E{0, 0, 4, 0}));
    EXPECT_THAT(omni.feed({3, 3, 0, 1}, 300 * ms), ElementsAre(E{0, 0, 0, 3}));
    EXPECT_THAT(omni.machine.reset(), IsEmpty());
}

TEST(ScrollRoutingStateMachine, SurfacesAndRequestsChooseTheRoute) {
    Router canvas;
    canvas.surface = CursorSurfaceKind::webCanvas;
    EXPECT_THAT(canvas.feedAll({{3, 4, 1}, {0, 0, 4}, {2, 2, 0, 2}}),
                ElementsAre(E{3, 4, 0, 0}, E{2, 2, 0, 0}));

    // Moving onto a map closes the vertical gesture in progress and passes phases through.
    Router map;
    map.feed({0, 10, 1});
    map.surface = CursorSurfaceKind::nativeMap;
    EXPECT_THAT(map.feedAll({{3, 4, 2}, {0, 0, 4}}),
                ElementsAre(E{0, 0, 4, 0}, E{3, 4, 2, 0}, E{0, 0, 4, 0}));

    Router table;
    table.surface = CursorSurfaceKind::nestedTable;
    EXPECT_THAT(table.feedAll({{40, 5, 1}, {40, 0, 2}, {30, -3, 2}}),
                ElementsAre(E{0, 5, 1, 0}, E{0, -3, 2, 0}));

    Router omni;
    omni.clickedOmni = true;
    EXPECT_THAT(omni.feedAll({{3, 1, 1}, {0, 9, 2}}), ElementsAre(E{3, 1, 0, 0}, E{0, 9, 0, 0}));
    EXPECT_THAT(omni.machine.reset(), ElementsAre(E{0, 0, 0, 3}));
    EXPECT_EQ(omni.machine, ScrollRoutingStateMachine{});
}

TEST(ScrollRoutingStateMachine, PhaselessSamplesKeepOneAxisUnlessMixed) {
    struct Case {
        Sample sample;
        bool globalVertical;
        ScrollPlan plan;
    };
    const Case cases[] = {
        {{0, 0, 0}, false, {}},
        {{0, 7, 0}, false, {E{0, 7, 0, 0}}},
        {{7, 0, 0}, false, {E{7, 0, 0, 0}}},
        {{5, 9, 0}, false, {E{0, 9, 0, 0}}},
        {{5, 8, 0}, false, {E{5, 8, 0, 0}}},
        {{5, 8, 0}, true, {E{0, 8, 0, 0}}},
        {{7, 0, 0}, true, {}},
    };
    for (const Case& c : cases) {
        Router r;
        r.globalVertical = c.globalVertical;
        EXPECT_EQ(r.feed(c.sample), c.plan) << c.sample.dx << "," << c.sample.dy << " " << c.globalVertical;
    }
    // A phaseless sample after a pause closes the gesture that was left open.
    Router r;
    r.feed({0, 10, 1});
    EXPECT_THAT(r.feed({0, 4, 0}, 200 * ms), ElementsAre(E{0, 0, 4, 0}, E{0, 4, 0, 0}));
    EXPECT_EQ(r.machine.mode, Mode::idle);
}

TEST(ScrollRoutingStateMachine, DeltasStayWithinTheirBound) {
    Router r;
    EXPECT_THAT(r.feedAll({{1, INT64_MAX, 1}, {0, INT64_MIN, 2}}),
                ElementsAre(E{0, 2000, 1, 0}, E{0, -2000, 2, 0}));
    Router wide;
    EXPECT_THAT(wide.feed({-5000, 3, 1}), ElementsAre(E{-2000, 3, 0, 0}));
}

}  // namespace
}  // namespace tavlin
