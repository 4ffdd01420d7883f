#include "TavlinMac/injection/scroll_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/injection/uptime.h"
#include "tests/injection/engine_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers every snapshot with the one set by the test and records the gesture probes it was asked for.
struct ScriptedProbe final : SurfaceProbe {
    CursorSurfaceSnapshot surfaceSnapshotForGesture(uint64_t, bool allowSync, Point) override {
        calls.withLock([&](std::vector<std::string>& c) { c.push_back(allowSync ? "sync" : "nosync"); });
        return snapshot.snapshot();
    }
    // Like the real probe, a miss reserves a background probe.
    QuickSurfaceSnapshot quickSurfaceSnapshot(uint64_t, Point point) override {
        const bool cached = fromCache.snapshot();
        if (!cached) {
            if (auto reserveProbe = reserve.snapshot()) reserveProbe(point);
        }
        return {snapshot.snapshot(), cached};
    }
    void attach(std::function<void(Point)> r) override {
        reserve.withLock([&](std::function<void(Point)>& slot) { slot = std::move(r); });
    }
    CursorSurfaceSnapshot cachedSurfaceSnapshot(uint64_t, Point) override {
        calls.withLock([&](std::vector<std::string>& c) { c.push_back("cached"); });
        return snapshot.snapshot();
    }
    void set(CursorSurfaceSnapshot s) {
        snapshot.withLock([&](CursorSurfaceSnapshot& v) { v = std::move(s); });
    }
    Guarded<CursorSurfaceSnapshot> snapshot;
    Guarded<bool> fromCache{true};
    Guarded<std::function<void(Point)>> reserve;
    Guarded<std::vector<std::string>> calls;
};

CursorSurfaceSnapshot webPage(int32_t pid = 42) {
    CursorSurfaceSnapshot s;
    s.pid = pid;
    s.isWebArea = true;
    return s;
}

CursorSurfaceSnapshot surfaceOf(CursorSurfaceKind kind) {
    CursorSurfaceSnapshot s;
    s.pid = 9;
    s.surface = kind;
    return s;
}

// The engine with its own scroll routing over a scripted probe.
struct ScrollRig {
    ScrollRig()
        : rig(false, {makeDisplay(1, {0, 0, 1920, 1080}, true)}, [this](InjectionEngine::Dependencies& deps) {
              deps.hooks.scroll = nullptr;
              deps.hooks.surfaceProbe = probe;
          }) {}

    // Each sample, then the time that passes before the next.
    void send(uint32_t phase, uint32_t momentum, double dx, double dy, double after = 0.016) {
        rig.engine->scroll(phase, momentum, dx, dy);
        rig.settle(after);
    }

    // The scroll events posted since the last call, as "P dx,dy s<phase> m<momentum>" or "L x,y".
    std::vector<std::string> scrolls() {
        rig.engine->waitUntilIdle();
        std::vector<std::string> out;
        for (const PostedEvent& posted : rig.poster->events()) {
            const auto* e = std::get_if<ScrollEvent>(&posted.event);
            if (e == nullptr) continue;
            std::string text = std::string(e->units == ScrollUnit::pixel ? "P " : "L ") +
                               std::to_string(e->wheel2) + "," + std::to_string(e->wheel1);
            if (e->scrollPhase) text += " s" + std::to_string(*e->scrollPhase);
            if (e->momentumPhase) text += " m" + std::to_string(*e->momentumPhase);
            out.push_back(text);
        }
        rig.poster->clear();
        return out;
    }
    std::vector<std::string> probeCalls() {
        rig.engine->waitUntilIdle();
        return probe->calls.withLock([](std::vector<std::string>& c) { return std::exchange(c, {}); });
    }
    ScrollAnchors anchors() {
        rig.engine->waitUntilIdle();
        return rig.engine->scrollAnchors();
    }

    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    EngineRig rig;
};

using namespace scroll_phase;
constexpr uint32_t mBegin = momentum_phase::begin;
constexpr uint32_t mContinue = momentum_phase::continued;
constexpr uint32_t mEnd = momentum_phase::end;

TEST(ScrollRouter, EntryRoundsClampsAndDropsEmptySamples) {
    ScrollRig s;
    s.send(none, 0, 1500.7, -2600);
    s.send(none, 0, 0, 0);
    s.send(none, 0, 0.4, -0.4);
    s.send(none, 0, nan, 3);
    s.send(none, 0, 2.5, -2.5);
    EXPECT_THAT(s.scrolls(), ElementsAre("P 1501,-2000", "P 3,-3"));
    // A sample of nothing that closes a gesture still goes through.
    s.send(began, 0, 0, -5);
    s.send(ended, 0, 0, 0);
    EXPECT_THAT(s.scrolls(), ElementsAre("P 0,-5 s1", "P 0,0 s4"));
}

TEST(ScrollRouter, NativeGestureAndMomentumKeepTheirPhases) {
    ScrollRig s;
    s.send(began, 0, 0, -4);
    s.send(changed, 0, 1, -9);
    s.send(ended, 0, 0, 0);
    s.send(none, mBegin, 0, -20);
    s.send(none, mContinue, 0, -10);
    s.send(none, mEnd, 0, 0);
    EXPECT_THAT(s.scrolls(),
                ElementsAre("P 0,-4 s1", "P 1,-9 s2", "P 0,0 s4", "P 0,-20 m1", "P 0,-10 m2", "P 0,0 m3"));
    EXPECT_EQ(s.probeCalls(), std::vector<std::string>{"sync"});
}

TEST(ScrollRouter, WebPageLocksVerticalWithPhasesAndHorizontalWithout) {
    ScrollRig s;
    s.probe->set(webPage());
    s.send(began, 0, 0, -6);
    s.send(changed, 0, 0, -8);
    s.send(ended, 0, 0, 0);
    const auto vertical = s.scrolls();
    ASSERT_FALSE(vertical.empty());
    for (const std::string& line : vertical) EXPECT_NE(line.find(" s"), std::string::npos) << line;

    s.rig.settle(1);
    s.send(began, 0, 10, 0);
    s.send(changed, 0, 12, 1);
    s.send(changed, 0, 12, 0);
    s.send(ended, 0, 0, 0);
    const auto horizontal = s.scrolls();
    ASSERT_FALSE(horizontal.empty());
    bool movedSideways = false;
    for (const std::string& line : horizontal) {
        if (line.find(" s") != std::string::npos) continue;
        movedSideways = movedSideways || line.rfind("P 12,", 0) == 0;
    }
    EXPECT_TRUE(movedSideways) << ::testing::PrintToString(horizontal);
}

TEST(ScrollRouter, LineWheelApplicationsGetWholeLines) {
    ScrollRig s;
    CursorSurfaceSnapshot x11;
    x11.bundleID = "org.xquartz.x11";
    s.probe->set(x11);
    s.send(began, 0, 0, 10);
    s.send(changed, 0, 0, 10);
    EXPECT_THAT(s.scrolls(), IsEmpty());
    s.send(changed, 0, 0, 10);
    EXPECT_THAT(s.scrolls(), ElementsAre("L 0,1"));
}

TEST(ScrollRouter, RoutesFollowTheSurfaceAndProfile) {
    CursorSurfaceSnapshot nested = surfaceOf(CursorSurfaceKind::nestedTable);
    CursorSurfaceSnapshot x11;
    x11.bundleID = "org.xquartz.x11";
    x11.surface = CursorSurfaceKind::nestedTable;
    CursorSurfaceSnapshot mapOverLines = x11;
    mapOverLines.surface = CursorSurfaceKind::nativeMap;
    const std::vector<std::pair<CursorSurfaceSnapshot, ActiveScrollRoute>> cases = {
        {CursorSurfaceSnapshot{}, ActiveScrollRoute::nativePhased2D},
        {surfaceOf(CursorSurfaceKind::nativeMap), ActiveScrollRoute::nativeMap360},
        {surfaceOf(CursorSurfaceKind::webCanvas), ActiveScrollRoute::webCanvas360},
        {nested, ActiveScrollRoute::webProtected},
        {webPage(), ActiveScrollRoute::webProtected},
        {x11, ActiveScrollRoute::discreteLineWheel},
        {mapOverLines, ActiveScrollRoute::nativeMap360},
    };
    for (const auto& [snapshot, route] : cases)
        EXPECT_EQ(ScrollRouter::scrollRoute(snapshot), route)
            << snapshot.bundleID << " " << rawValue(snapshot.surface);
}

TEST(ScrollRouter, FreeSurfacesScrollBothAxesAtOnce) {
    for (CursorSurfaceKind kind : {CursorSurfaceKind::nativeMap, CursorSurfaceKind::webCanvas}) {
        ScrollRig s;
        s.probe->set(surfaceOf(kind));
        s.send(began, 0, 7, -5);
        s.send(changed, 0, 9, -11);
        const auto lines = s.scrolls();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("P 9,-11", 0) == 0; }))
            << ::testing::PrintToString(lines) << rawValue(kind) << ::testing::PrintToString(lines);
    }
}

TEST(ScrollRouter, WatchdogClosesAGestureThatStopsWithoutEnding) {
    ScrollRig s;
    s.send(began, 0, 0, -4, 0);
    s.send(changed, 0, 0, -6, 0.219);
    EXPECT_THAT(s.scrolls(), ElementsAre("P 0,-4 s1", "P 0,-6 s2"));
    s.rig.settle(0.002);
    EXPECT_THAT(s.scrolls(), ElementsAre("P 0,0 s4"));
    // Momentum that stops is closed the same way, once.
    s.send(began, 0, 0, -4);
    s.send(ended, 0, 0, 0);
    s.send(none, mBegin, 0, -30, 0.221);
    s.rig.settle(1);
    EXPECT_THAT(s.scrolls(), ElementsAre("P 0,-4 s1", "P 0,0 s4", "P 0,-30 m1", "P 0,0 m3"));
}

TEST(ScrollRouter, GapsDecideWhenTheTargetIsReadAgain) {
    ScrollRig s;
    s.send(began, 0, 0, -4, 0.159);
    s.send(changed, 0, 0, -4, 0.161);
    EXPECT_EQ(s.probeCalls(), std::vector<std::string>{"sync"});
    // 160 ms after the last sample a changed counts as a new gesture and reads the surface again,
    // and a different surface switches the route after closing the old one.
    s.probe->set(webPage());
    s.send(changed, 0, 0, -4, 0.1);
    EXPECT_EQ(s.probeCalls(), std::vector<std::string>{"sync"});
    EXPECT_EQ(s.scrolls().at(2), "P 0,0 s4");

    // A phaseless sample inside a running gesture keeps the route; once the gesture is over it reads
    // the target again, from the cache while the last read is younger than 250 ms.
    s.send(none, 0, 0, -3, 0.3);
    EXPECT_THAT(s.probeCalls(), IsEmpty());
    s.send(none, 0, 0, -3, 0.1);
    EXPECT_EQ(s.probeCalls(), std::vector<std::string>{"nosync"});
    s.send(none, 0, 0, -3, 0);
    EXPECT_EQ(s.probeCalls(), std::vector<std::string>{"cached"});
}

TEST(ScrollRouter, ClickAnchorFreesOneGestureThenTheLatchHoldsVertical) {
    ScrollRig s;
    s.probe->set(webPage(42));
    s.rig.engine->click(EngineMouseButton::left, 1, std::nullopt);
    ASSERT_TRUE(s.anchors().clickedOmniAnchor.has_value());
    EXPECT_EQ(s.anchors().clickedOmniAnchor->pid, 42);
    s.rig.poster->clear();

    s.send(began, 0, 10, -10);
    s.send(changed, 0, 12, -3);
    s.send(ended, 0, 0, 0, 1);
    const auto free = s.scrolls();
    EXPECT_NE(std::find(free.begin(), free.end(), "P 12,-3"), free.end()) << ::testing::PrintToString(free);
    const ScrollAnchors afterFree = s.anchors();
    EXPECT_FALSE(afterFree.clickedOmniAnchor.has_value());
    ASSERT_TRUE(afterFree.postClickGlobalLatch.has_value());
    EXPECT_EQ(afterFree.postClickGlobalLatch->pid, 42);

    // Within the latch a sideways gesture posts no sideways movement.
    auto sideways = [&] {
        s.send(began, 0, 20, 0);
        s.send(changed, 0, 20, 0);
        s.send(ended, 0, 0, 0, 1);
        bool any = false;
        for (const std::string& line : s.scrolls()) any = any || line.rfind("P 20,", 0) == 0;
        return any;
    };
    EXPECT_FALSE(sideways());
    s.rig.engine->gotoXY(true, 500, 300 + 181);
    EXPECT_TRUE(sideways());
    EXPECT_FALSE(s.anchors().postClickGlobalLatch.has_value());
}

TEST(ScrollRouter, LatchEndsAfterThirtySeconds) {
    ScrollRig s;
    s.probe->set(webPage(42));
    s.rig.engine->waitUntilIdle();
    s.rig.engine->scrollAnchors().postClickGlobalLatch =
        ScopedScrollAnchor{42, {500, 300}, uptimeNs(*s.rig.clock)};
    s.rig.settle(31);
    s.send(began, 0, 20, 0);
    s.send(changed, 0, 20, 0);
    EXPECT_FALSE(s.anchors().postClickGlobalLatch.has_value());
}

TEST(ScrollRouter, ABackgroundProbeResolvesTheProvisionalAnchorOfAClick) {
    for (bool web : {true, false}) {
        ScrollRig s;
        s.probe->fromCache.withLock([](bool& b) { b = false; });
        s.probe->set(web ? webPage(42) : surfaceOf(CursorSurfaceKind::standard));
        s.rig.engine->click(EngineMouseButton::left, 1, std::nullopt);
        const std::optional<ScopedScrollAnchor> anchor = s.anchors().clickedOmniAnchor;
        if (web) {
            ASSERT_TRUE(anchor.has_value());
            EXPECT_EQ(anchor->pid, 42);
        } else {
            EXPECT_FALSE(anchor.has_value());
        }
    }
}

}  // namespace
}  // namespace tavlin
