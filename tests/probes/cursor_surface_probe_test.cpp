#include "TavlinMac/probes/cursor_surface_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/probes/injection_engine.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/forwarding_accessibility.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Attrs = std::map<std::string, AccessibilityValue>;
using Kind = CursorSurfaceKind;

Attrs node(std::string role, std::string title = "") {
    Attrs attrs{{"AXRole", std::move(role)}};
    if (!title.empty()) attrs["AXTitle"] = std::move(title);
    return attrs;
}

constexpr int32_t browserPID = 42;
const RunningApplication chrome{"com.google.chrome", "Chrome", browserPID};

// Most messages one node of the walk costs: eight reads, the URL of a web area and the parent.
constexpr int messagesPerNode = 10;

// A drawing canvas in a browser page everywhere on screen.
AccessibilityElement addCanvasPage(FakeAccessibility& ax) {
    return ax.addChain(browserPID, {node("AXGroup"), node("AXCanvas"), node("AXWebArea", "Draw"),
                                    node("AXWindow", "Draw - Chrome"), node("AXApplication", "Chrome")});
}

// An ordinary page, placed over whatever was there.
void addPlainPage(FakeAccessibility& ax) {
    ax.addChain(browserPID, {node("AXStaticText"), node("AXWebArea", "News"), node("AXWindow", "News")});
}

struct ProbeRig {
    explicit ProbeRig(bool preLogin = false) {
        CursorSurfaceProbe::Dependencies deps;
        deps.accessibility = ax;
        deps.workspace = workspace;
        deps.clock = clock;
        deps.windowList = [this] { return windows; };
        deps.ownWindowActiveStamp = [this] { return ownStamp; };
        deps.ownPID = ownPID;
        deps.preLoginMode = preLogin;
        probe = std::make_unique<CursorSurfaceProbe>(std::move(deps));
        probe->attach([this](Point p) {
            std::lock_guard lock(mutex);
            reserved.push_back(p);
        });
    }

    uint64_t now() const { return uptimeNs(*clock); }
    std::vector<Point> reservations() {
        std::lock_guard lock(mutex);
        return reserved;
    }

    static constexpr int32_t ownPID = 9000;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>(clock);
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>(chrome);
    std::optional<std::vector<ScreenWindow>> windows;
    uint64_t ownStamp = 0;
    std::unique_ptr<CursorSurfaceProbe> probe;
    std::mutex mutex;
    std::vector<Point> reserved;
};

const Point origin{400, 400};

TEST(CursorSurfaceProbe, BackgroundProbeFillsTheSnapshotFromTheTree) {
    ProbeRig rig;
    const AccessibilityElement leaf = addCanvasPage(*rig.ax);
    rig.probe->probe(origin);
    const CursorSurfaceSnapshot cached = rig.probe->cachedSurfaceSnapshot(rig.now(), origin);
    EXPECT_EQ(cached, (CursorSurfaceSnapshot{Kind::webCanvas, browserPID, "com.google.chrome", "Chrome",
                                             "Draw - Chrome", false, true}));
    EXPECT_EQ(rig.ax->messagingTimeout(leaf), CursorSurfaceProbe::backgroundTimeout);
    EXPECT_THAT(rig.reservations(), IsEmpty());
}

TEST(CursorSurfaceProbe, TheLatestSnapshotComesWithItsStampWherever) {
    ProbeRig rig;
    EXPECT_EQ(rig.probe->latestSurfaceSnapshot().updatedNs, 0u);
    addCanvasPage(*rig.ax);
    rig.probe->probe(origin);
    const uint64_t stamp = rig.now();
    rig.clock->advance(10);
    const TimedSurfaceSnapshot latest = rig.probe->latestSurfaceSnapshot();
    EXPECT_EQ(latest.updatedNs, stamp);
    EXPECT_EQ(latest.snapshot.surface, Kind::webCanvas);
    EXPECT_EQ(latest.snapshot.pid, browserPID);
}

TEST(CursorSurfaceProbe, GestureCacheHitsWithin2500msAnd160PointsOfTheSameApplication) {
    struct Case {
        const char* name;
        double seconds;
        double offset;
        std::optional<RunningApplication> front;
        bool hit;
    };
    const RunningApplication other{"org.example.editor", "Editor", 7};
    const std::vector<Case> cases = {
        {"young and near", 2.4, 150, chrome, true},
        {"exactly at the radius", 0, 160, chrome, true},
        {"too old", 2.5, 0, chrome, false},
        {"too far", 0, 161, chrome, false},
        {"another application in front", 0, 0, other, false},
        {"no application in front", 0, 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        addCanvasPage(*rig.ax);
        rig.probe->probe(origin);
        addPlainPage(*rig.ax);  // what a fresh walk would find now
        rig.workspace->setFrontmost(c.front);
        rig.clock->advance(c.seconds);
        const int messagesBefore = rig.ax->messageCount();
        const Point at{origin.x + c.offset, origin.y};

        const CursorSurfaceSnapshot snapshot = rig.probe->surfaceSnapshotForGesture(rig.now(), true, at);

        EXPECT_EQ(snapshot.surface, c.hit ? Kind::webCanvas : Kind::standard);
        EXPECT_EQ(rig.ax->messageCount() == messagesBefore, c.hit);
        // A hit refreshes in the background; a miss probes briefly now and deeply after.
        EXPECT_THAT(rig.reservations(), ElementsAre(at));
        if (!c.hit) {
            EXPECT_EQ(rig.probe->cachedSurfaceSnapshot(rig.now(), at).windowTitle, "News");
        }
    }
}

TEST(CursorSurfaceProbe, GestureCacheMissesWhenTheClockIsBehindTheEntry) {
    ProbeRig rig;
    addCanvasPage(*rig.ax);
    rig.probe->probe(origin);
    addPlainPage(*rig.ax);
    EXPECT_EQ(rig.probe->surfaceSnapshotForGesture(rig.now() - 1, true, origin).surface, Kind::standard);
}

TEST(CursorSurfaceProbe, QuickAndCheapPathsUseEntriesWithin3sAnd180Points) {
    struct Case {
        double seconds;
        double offset;
        bool fromCache;
    };
    for (const Case& c : {Case{2.9, 179, true}, Case{3.0, 0, false}, Case{0, 181, false}}) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s, " << c.offset << " pt");
        ProbeRig rig;
        addCanvasPage(*rig.ax);
        rig.probe->probe(origin);
        rig.clock->advance(c.seconds);
        const int messagesBefore = rig.ax->messageCount();
        const Point at{origin.x, origin.y + c.offset};
        const CursorSurfaceSnapshot fallback{Kind::standard, browserPID, "com.google.chrome", "Chrome", "",
                                             false,          false};

        const CursorSurfaceSnapshot cheap = rig.probe->cachedSurfaceSnapshot(rig.now(), at);
        EXPECT_THAT(rig.reservations(), IsEmpty());
        const QuickSurfaceSnapshot quick = rig.probe->quickSurfaceSnapshot(rig.now(), at);
        EXPECT_THAT(rig.reservations(), ElementsAre(at));

        EXPECT_EQ(quick.fromCache, c.fromCache);
        EXPECT_EQ(quick.snapshot, cheap);
        EXPECT_EQ(cheap.surface, c.fromCache ? Kind::webCanvas : Kind::standard);
        if (!c.fromCache) {
            EXPECT_EQ(cheap, fallback);
        }
        EXPECT_EQ(rig.ax->messageCount(), messagesBefore);
    }
}

TEST(CursorSurfaceProbe, GestureMissWithoutSyncOrAtTheLoginWindowTakesTheQuickPath) {
    for (const auto& [preLogin, allowSync] : {std::pair{false, false}, std::pair{true, true}}) {
        ProbeRig rig(preLogin);
        addCanvasPage(*rig.ax);
        const CursorSurfaceSnapshot snapshot =
            rig.probe->surfaceSnapshotForGesture(rig.now(), allowSync, origin);
        EXPECT_EQ(snapshot.surface, Kind::standard);
        EXPECT_EQ(snapshot.pid, browserPID);
        EXPECT_EQ(rig.ax->messageCount(), 0);
        EXPECT_THAT(rig.reservations(), ElementsAre(origin));
    }
}

// However slowly the application under the pointer answers, a gesture start waits no longer than
// the short probe's bounds: at most eight nodes, each message cut off after 18 ms.
TEST(CursorSurfaceProbe, StalledTreeHoldsAGestureStartOnlyWithinTheShortBounds) {
    struct Case {
        const char* name;
        double latency;
        bool deep;
    };
    const double syncBound =
        CursorSurfaceProbe::syncTimeout * (1 + CursorSurfaceProbe::syncDepth * messagesPerNode);
    for (const Case& c : {Case{"answers just in time", 0.017, true}, Case{"stalls every call", 5.0, false}}) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        std::vector<Attrs> deepChain(20, node("AXGroup"));
        rig.ax->addChain(browserPID, deepChain);
        rig.ax->setLatency(c.latency);
        const double start = rig.clock->monotonic();

        const CursorSurfaceSnapshot snapshot = rig.probe->surfaceSnapshotForGesture(rig.now(), true, origin);

        const double waited = rig.clock->monotonic() - start;
        EXPECT_LE(waited, syncBound + 1e-9);
        EXPECT_LE(waited, rig.ax->messageCount() * CursorSurfaceProbe::syncTimeout + 1e-9);
        EXPECT_LE(rig.ax->messageCount(), 1 + CursorSurfaceProbe::syncDepth * messagesPerNode);
        if (c.deep) {
            EXPECT_GT(rig.ax->messageCount(), (CursorSurfaceProbe::syncDepth - 1) * messagesPerNode);
        }
        EXPECT_EQ(snapshot.surface, Kind::standard);
        EXPECT_EQ(snapshot.bundleID, "com.google.chrome");
    }
}

TEST(CursorSurfaceProbe, StalledTreeHoldsABackgroundProbeWithinItsBounds) {
    ProbeRig rig;
    rig.ax->addChain(browserPID, std::vector<Attrs>(40, node("AXGroup")));
    rig.ax->setLatency(0.119);
    const double start = rig.clock->monotonic();
    rig.probe->probe(origin);
    const double bound =
        CursorSurfaceProbe::backgroundTimeout * (1 + CursorSurfaceProbe::backgroundDepth * messagesPerNode);
    EXPECT_LE(rig.clock->monotonic() - start, bound + 1e-9);
    EXPECT_LE(rig.ax->messageCount(), 1 + CursorSurfaceProbe::backgroundDepth * messagesPerNode);
}

TEST(CursorSurfaceProbe, OwnWindowSkipsTheTree) {
    struct Case {
        const char* name;
        std::vector<ScreenWindow> windows;
        Point point;
        bool ownStampNow;
        bool own;
    };
    const Rect frame{100, 100, 200, 100};
    const std::vector<Case> cases = {
        {"inside the 32-point margin", {{ProbeRig::ownPID, frame}}, {70, 70}, false, true},
        {"outside the margin", {{ProbeRig::ownPID, frame}}, {67, 67}, false, false},
        {"another process's window", {{browserPID, frame}}, {150, 150}, false, false},
        {"a window one point wide", {{ProbeRig::ownPID, {100, 100, 1, 100}}}, {100, 150}, false, false},
        {"just stamped active", {}, {0, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        addCanvasPage(*rig.ax);
        rig.windows = c.windows;
        if (c.ownStampNow) rig.ownStamp = rig.now();
        EXPECT_EQ(rig.probe->isPointOverOwnWindow(c.point), c.own);
        const CursorSurfaceSnapshot snapshot = rig.probe->resolveCursorSurface(c.point, 16, 0.12);
        EXPECT_EQ(snapshot.surface, c.own ? Kind::standard : Kind::webCanvas);
        EXPECT_EQ(snapshot.pid, browserPID);
    }
}

TEST(CursorSurfaceProbe, OwnWindowStampLastsOneSecond) {
    ProbeRig rig;
    rig.ownStamp = rig.now();
    rig.clock->advance(0.999);
    EXPECT_TRUE(rig.probe->isPointOverOwnWindow(origin));
    rig.clock->advance(0.001);
    EXPECT_FALSE(rig.probe->isPointOverOwnWindow(origin));
}

TEST(CursorSurfaceProbe, UntrustedTreeGivesTheFrontApplicationsStandardSurface) {
    ProbeRig rig;
    addCanvasPage(*rig.ax);
    rig.ax->setTrusted(false);
    EXPECT_EQ(
        rig.probe->resolveCursorSurface(origin, 16, 0.12),
        (CursorSurfaceSnapshot{Kind::standard, browserPID, "com.google.chrome", "Chrome", "", false, false}));
}

// Holds the first hit test until released, so requests can pile up behind a running probe.
class GatedAccessibility final : public ForwardingAccessibility {
  public:
    explicit GatedAccessibility(std::shared_ptr<Accessibility> inner) : ForwardingAccessibility(std::move(inner)) {}

    std::future<void> entered() { return entered_.get_future(); }
    void release() { release_.set_value(); }
    std::vector<Point> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(point);
            first = asked_.size() == 1;
        }
        if (first) {
            entered_.set_value();
            // A failure guard only: the test releases the gate as soon as it has queued its requests.
            released_.wait_for(std::chrono::seconds(30));
        }
        return inner_->elementAtPoint(point, timeout);
    }

  private:
    std::mutex mutex_;
    std::vector<Point> asked_;
    std::promise<void> entered_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

TEST(CursorSurfaceProbe, RequestsDuringAProbeCoalesceIntoTheNewestPoint) {
    auto clock = std::make_shared<ManualClock>();
    auto tree = std::make_shared<FakeAccessibility>(clock);
    addCanvasPage(*tree);
    auto gate = std::make_shared<GatedAccessibility>(tree);
    std::future<void> entered = gate->entered();
    InjectionEngine::Dependencies deps;
    deps.accessibility = gate;
    deps.workspace = std::make_shared<FakeWorkspace>(chrome);
    deps.clock = clock;
    InjectionEngine engine(false, std::move(deps));
    const uint64_t now = uptimeNs(*clock);

    engine.quickSurfaceSnapshot(now, {10, 10});
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    engine.quickSurfaceSnapshot(now, {600, 600});
    engine.quickSurfaceSnapshot(now, {900, 900});
    gate->release();
    engine.waitUntilIdle();

    EXPECT_THAT(gate->asked(), ElementsAre(Point{10, 10}, Point{900, 900}));
    EXPECT_EQ(engine.cachedSurfaceSnapshot(uptimeNs(*clock), {900, 900}).surface, Kind::webCanvas);
}

TEST(CursorSurfaceProbe, EngineWithoutATreeSeesTheStandardSurfaceOfTheFrontApplication) {
    auto clock = std::make_shared<ManualClock>();
    InjectionEngine::Dependencies deps;
    deps.workspace = std::make_shared<FakeWorkspace>(chrome);
    deps.clock = clock;
    InjectionEngine engine(false, std::move(deps));
    const CursorSurfaceSnapshot expected{Kind::standard, browserPID, "com.google.chrome", "Chrome", "",
                                         false,          false};

    EXPECT_EQ(engine.surfaceSnapshotForGesture(uptimeNs(*clock), true, origin), expected);
    engine.waitUntilIdle();
    EXPECT_EQ(engine.quickSurfaceSnapshot(uptimeNs(*clock), origin).snapshot, expected);
    engine.waitUntilIdle();
}

}  // namespace
}  // namespace tavlin
