#include "TavlinMac/injection/magnify_gesture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "tests/injection/key_actions_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint32_t began = 1;
constexpr uint32_t changed = 2;
constexpr uint32_t ended = 4;
constexpr uint32_t cancelled = 8;

struct Sample {
    uint32_t phase;
    double delta;
    double secondsBefore = 0;
};

void feed(KeyActionsRig& rig, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        rig.rig.settle(s.secondsBefore);
        rig.engine().magnify(s.phase, s.delta);
    }
    rig.rig.settle();
}

std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

TEST(MagnifyGesture, PinchSamplesAccumulateIntoSingleSteps) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::vector<std::string> combos;
        int snapshots;
    };
    const std::vector<Case> cases = {
        {"three small samples step on the third; the excess is dropped",
         {{began, 0.05}, {changed, 0.05}, {changed, 0.05}, {changed, 0.13}},
         {"keyCombo zoom:in 1"},
         1},
        {"a large sample makes one step", {{began, 0.3}}, {"keyCombo zoom:in 1"}, 1},
        {"exactly minus the threshold zooms out", {{began, -0.14}}, {"keyCombo zoom:out 1"}, 1},
        {"just under the threshold does nothing", {{began, 0.13999}}, {}, 1},
        {"the first sample ever starts a pinch without a began phase",
         {{changed, 0.2}},
         {"keyCombo zoom:in 1"},
         1},
        {"an ended pinch forgets its sum", {{began, 0.1}, {ended, 0}, {changed, 0.1}}, {}, 2},
        {"a cancelled sample still steps, then forgets",
         {{began, 0.1}, {cancelled, 0.1}, {changed, 0.1}},
         {"keyCombo zoom:in 1"},
         2},
        {"a began phase restarts the sum", {{began, 0.1}, {began, 0.1}}, {}, 2},
        {"a pause over 160 ms starts a new pinch", {{began, 0.1}, {changed, 0.1, 0.161}}, {}, 2},
        {"a pause of exactly 160 ms keeps the pinch",
         {{began, 0.1}, {changed, 0.1, 0.160}},
         {"keyCombo zoom:in 1"},
         1},
        {"steps in both directions within one pinch",
         {{began, 0.2}, {changed, -0.1}, {changed, -0.1}, {changed, -0.05}},
         {"keyCombo zoom:in 1", "keyCombo zoom:out 1"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyActionsRig rig;
        feed(rig, c.samples);
        const std::vector<std::string> hooks = rig.hookLines();
        EXPECT_THAT(only(hooks, "keyCombo"), ElementsAreArray(c.combos));
        EXPECT_EQ(only(hooks, "gestureSnapshot").size(), static_cast<size_t>(c.snapshots));
    }
}

TEST(MagnifyGesture, TheSurfaceIsTakenOnceAtTheFreshPointerPosition) {
    KeyActionsRig rig;
    rig.rig.poster->setPointer(Point{640, 200});
    feed(rig, {{began, 0.05}, {changed, 0.05}, {changed, 0.05}});
    EXPECT_THAT(only(rig.hookLines(), "gestureSnapshot"), ElementsAre("gestureSnapshot 640.0 200.0 sync"));
}

TEST(MagnifyGesture, EachSurfaceReceivesItsOwnKindOfStep) {
    using Kind = CursorSurfaceKind;
    struct Case {
        Kind surface;
        bool scrollZoom;
        double delta;
        std::vector<std::string> combos;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {Kind::standard, false, 0.2, {"keyCombo zoom:in 1"}, {}},
        {Kind::nestedTable, false, -0.2, {"keyCombo zoom:out 1"}, {}},
        {Kind::nativeMap, false, 0.2, {}, {"SCROLL PIXEL w=120,0,0 cont=1 pd=120,0 fp=12.0,0.0"}},
        {Kind::nativeMap, true, -0.2, {}, {"SCROLL PIXEL w=-120,0,0 cont=1 pd=-120,0 fp=-12.0,0.0"}},
        {Kind::webCanvas,
         false,
         0.2,
         {},
         {"SCROLL PIXEL w=80,0,0 cont=1 pd=80,0 fp=8.0,0.0 flags=0x40000 tap=session"}},
        {Kind::webCanvas,
         false,
         -0.2,
         {},
         {"SCROLL PIXEL w=-80,0,0 cont=1 pd=-80,0 fp=-8.0,0.0 flags=0x40000 tap=session"}},
        {Kind::webCanvas, true, 0.2, {"keyCombo zoom:in 1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.surface) + (c.scrollZoom ? " with scroll zoom" : ""));
        KeyActionsRig rig;
        rig.probe->gesture.withLock([&](CursorSurfaceSnapshot& s) { s.surface = c.surface; });
        rig.setScrollZoom(c.scrollZoom);
        feed(rig, {{began, c.delta}});
        EXPECT_THAT(only(rig.hookLines(), "keyCombo"), ElementsAreArray(c.combos));
        EXPECT_THAT(rig.events(), ElementsAreArray(c.events));
    }
}

TEST(MagnifyGesture, ReleasingAllInputForgetsThePinch) {
    KeyActionsRig rig;
    feed(rig, {{began, 0.1}});
    rig.engine().releaseAll();
    feed(rig, {{changed, 0.1}});
    const std::vector<std::string> hooks = rig.hookLines();
    EXPECT_THAT(only(hooks, "keyCombo"), IsEmpty());
    EXPECT_EQ(only(hooks, "gestureSnapshot").size(), 2u);
}

TEST(MagnifyGesture, ScrollingStillReachesTheScrollRouter) {
    KeyActionsRig rig;
    rig.engine().scroll(0, 0, 0, -30);
    EXPECT_THAT(only(rig.events(), "SCROLL"), ::testing::Not(IsEmpty()));
}

TEST(MagnifyGesture, ZoomStepsBecomeOneRepeatedCombination) {
    struct Case {
        int steps;
        std::vector<std::string> combos;
    };
    const std::vector<Case> cases = {
        {25, {"keyCombo zoom:in 8"}},       {3, {"keyCombo zoom:in 3"}},
        {-1, {"keyCombo zoom:out 1"}},      {0, {}},
        {INT_MIN, {"keyCombo zoom:out 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        KeyActionsRig rig;
        rig.engine().zoom(c.steps);
        EXPECT_THAT(rig.hookLines(), ElementsAreArray(c.combos));
    }
}

TEST(MagnifyGesture, WheelStepsAreClampedAndPaced) {
    struct Case {
        int count;
        uint64_t flags;
        size_t posted;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{3, EventFlags::command, 3}, Case{20, EventFlags::option, 8}}) {
        SCOPED_TRACE(c.count);
        KeyActionsRig rig;
        const double start = rig.rig.clock->monotonic();
        rig.engine().postZoomWheelSteps(90, c.flags, c.count);
        const std::vector<PostedEvent> events = rig.rig.poster->events();
        ASSERT_EQ(events.size(), c.posted);
        for (size_t i = 0; i < events.size(); ++i) {
            const auto& wheel = std::get<ScrollEvent>(events[i].event);
            EXPECT_EQ(wheel.tap, c.flags != 0 ? EventTap::session : EventTap::hid);
            EXPECT_EQ(wheel.flags, c.flags);
            EXPECT_NEAR(events[i].at - start, 0.014 * static_cast<double>(i), 1e-9);
        }
        // No pause after the last step.
        EXPECT_NEAR(rig.rig.clock->monotonic() - start, 0.014 * static_cast<double>(c.posted - 1), 1e-9);
    }
}

}  // namespace
}  // namespace tavlin
