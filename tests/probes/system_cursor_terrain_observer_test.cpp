#include "TavlinMac/probes/system_cursor_terrain_observer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/injection/engine_rig.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_cursor.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Attrs = std::map<std::string, AccessibilityValue>;

Attrs role(std::string name) {
    return {{"AXRole", std::move(name)}};
}

const CursorMetrics arrowCursor = cursorMetrics(16, 16, 0, 0, "left_ptr");
const CursorMetrics textCursor = cursorMetrics(16, 16, 0, 0, "xterm");
const CursorMetrics handCursor = cursorMetrics(16, 16, 0, 0, "hand2");
constexpr int32_t appPID = 77;

// The observer over a fake cursor, pointer, display and tree on a manual clock, its reports kept as
// "kind/edge" lines. The pointer starts in the middle of one 1920×1080 display under an arrow.
struct TerrainRig {
    // A timed tree spends each message's latency on the rig's clock.
    explicit TerrainRig(std::shared_ptr<Accessibility> tree = nullptr, bool timedTree = false) {
        if (timedTree) ax = std::make_shared<FakeAccessibility>(clock);
        SystemCursorTerrainObserver::Dependencies deps;
        deps.cursor = cursor;
        deps.poster = poster;
        deps.displays = displays;
        deps.accessibility = tree ? std::move(tree) : ax;
        deps.clock = clock;
        deps.ownPID = 4242;
        observer = std::make_unique<SystemCursorTerrainObserver>(std::move(deps));
    }

    void start() {
        observer->setOnTerrainChange([this](uint8_t kind, uint8_t edge) {
            reports.withLock([&](std::vector<std::string>& r) {
                r.push_back(std::to_string(kind) + "/" + std::to_string(edge));
            });
        });
        observer->setEnabled(true);
        observer->waitUntilIdle();
    }

    // One step of motion, then `ms` milliseconds pass (8 ms is one frame of a 120 Hz stream).
    void move(double dx, double dy, double ms = 8) {
        observer->noteMotion(dx, dy);
        observer->waitUntilIdle();
        pass(ms);
    }
    void pass(double ms) {
        clock->advance(ms / 1000);
        observer->waitUntilIdle();
    }
    std::vector<std::string> told() {
        observer->waitUntilIdle();
        return reports.snapshot();
    }
    void forget() {
        reports.withLock([](std::vector<std::string>& r) { r.clear(); });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>(arrowCursor);
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>(clock, Point{960, 540});
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    Guarded<std::vector<std::string>> reports;
    std::unique_ptr<SystemCursorTerrainObserver> observer;
};

TEST(CursorTerrainObserver, DisabledOrWithoutACallbackNothingIsProbed) {
    TerrainRig rig;
    rig.cursor->setCurrent(textCursor);
    rig.observer->setOnTerrainChange([](uint8_t, uint8_t) { ADD_FAILURE() << "told while off"; });
    for (int i = 0; i < 20; ++i) rig.move(5, 0);
    rig.pass(100);
    EXPECT_EQ(rig.cursor->reads(), 0);
    EXPECT_EQ(rig.poster->pointerReads(), 0);

    // Enabled, but the callback removed.
    rig.observer->setOnTerrainChange(nullptr);
    rig.observer->setEnabled(true);
    for (int i = 0; i < 20; ++i) rig.move(5, 0);
    rig.pass(100);
    EXPECT_EQ(rig.cursor->reads(), 0);
    EXPECT_EQ(rig.poster->pointerReads(), 0);
}

TEST(CursorTerrainObserver, AFastBurstOnlyFollowsEdgesUntilOneSettleProbe) {
    TerrainRig rig;
    rig.start();
    rig.cursor->setCurrent(textCursor);
    // 25 moves of 40 points, 8 ms apart: a fast probe every 75 ms at most, none looking at the cursor.
    for (int i = 0; i < 25; ++i) rig.move(40, 0);
    EXPECT_THAT(rig.told(), IsEmpty());
    EXPECT_EQ(rig.cursor->reads(), 0);
    const int probes = rig.poster->pointerReads();
    EXPECT_GE(probes, 2);
    EXPECT_LE(probes, 3);  // 200 ms of motion
    // 48 ms after the last move (8 ms have passed already) one slow probe settles the kind.
    rig.pass(39);
    EXPECT_THAT(rig.told(), IsEmpty());
    rig.pass(1);
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));
    EXPECT_EQ(rig.cursor->reads(), 1);
    rig.pass(500);
    EXPECT_EQ(rig.cursor->reads(), 1);
    EXPECT_EQ(rig.poster->pointerReads(), probes + 1);
}

TEST(CursorTerrainObserver, FastMotionIntoAnEdgeIsToldAtOnce) {
    TerrainRig rig;
    rig.start();
    rig.poster->setPointer(Point{0, 540});
    rig.move(-40, 0);
    EXPECT_THAT(rig.told(), ElementsAre("0/1"));
    // The settle probe finds the arrow and the same edge: nothing more.
    rig.pass(100);
    EXPECT_THAT(rig.told(), ElementsAre("0/1"));
    // Out of the band: edge 0 at once, on the first probe.
    rig.poster->setPointer(Point{300, 540});
    rig.move(40, 0);
    EXPECT_THAT(rig.told(), ElementsAre("0/1", "0/0"));
    // Into the top left corner.
    rig.pass(200);
    rig.poster->setPointer(Point{0, 0});
    rig.move(-40, -40);
    EXPECT_THAT(rig.told(), ElementsAre("0/1", "0/0", "0/5"));
}

TEST(CursorTerrainObserver, SlowProbesTellAKindOnceAndTheArrowAtOnce) {
    TerrainRig rig;
    rig.start();
    rig.cursor->setCurrent(textCursor);
    rig.move(20, 0);  // neither fast nor slow: the cursor is looked at
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));
    for (int i = 0; i < 30; ++i) rig.move(3, 0);
    rig.pass(100);
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));

    // A hand long after the iBeam: told on the next probe; then the arrow at once.
    rig.cursor->setCurrent(handCursor);
    rig.move(3, 0, 0);
    EXPECT_THAT(rig.told(), ElementsAre("1/0", "2/0"));
    rig.cursor->setCurrent(arrowCursor);
    rig.pass(75);
    rig.move(20, 0, 0);
    EXPECT_THAT(rig.told(), ElementsAre("1/0", "2/0", "0/0"));
}

TEST(CursorTerrainObserver, ASecondKindWithin85MsWaitsForALaterProbe) {
    TerrainRig rig;
    rig.start();
    rig.cursor->setCurrent(textCursor);
    rig.move(20, 0, 75);
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));
    rig.cursor->setCurrent(handCursor);
    rig.move(20, 0, 0);  // 75 ms after the iBeam
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));
    rig.pass(75);
    rig.move(20, 0, 0);
    EXPECT_THAT(rig.told(), ElementsAre("1/0", "2/0"));
}

TEST(CursorTerrainObserver, AnArrowAtRestAsksTheTreeUnderThePointer) {
    TerrainRig rig;
    // A link in a page on the left half, plain text of a page on the right half.
    rig.ax->addChain(appPID, {role("AXStaticText"), role("AXLink"), role("AXGroup"), role("AXWebArea")},
                     {0, 0, 960, 1080});
    rig.ax->addChain(appPID, {role("AXStaticText"), role("AXWebArea"), role("AXWindow")},
                     {960, 0, 960, 1080});
    rig.start();
    rig.poster->setPointer(Point{400, 300});
    rig.move(3, 0);
    EXPECT_THAT(rig.told(), ElementsAre("2/0"));  // the link, one level up
    rig.pass(100);                                // the settle probe: the tree was asked just now
    rig.pass(200);
    // Plain text: the walk stops at the web area and the arrow comes back.
    rig.poster->setPointer(Point{1400, 300});
    rig.move(3, 0);
    EXPECT_THAT(rig.told(), ElementsAre("2/0", "0/0"));
    // Each element asked was given the short time-out.
    const auto leaf = rig.ax->elementAtPoint({1400, 300}, 1);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(rig.ax->messagingTimeout(*leaf), SystemCursorTerrainObserver::accessibilityTimeout);
}

TEST(CursorTerrainObserver, TheTreeIsAskedOnlyWhenItCanAnswer) {
    struct Case {
        const char* what;
        std::vector<std::string> roles;  // leaf first
        bool trusted;
        int32_t pid;
        const char* told;
    };
    const Case cases[] = {
        {"a link three levels up is too far",
         {"AXStaticText", "AXGroup", "AXGroup", "AXLink"},
         true,
         appPID,
         "-"},
        {"a text field", {"AXTextField"}, true, appPID, "1/0"},
        {"a splitter", {"AXGroup", "AXSplitter"}, true, appPID, "3/0"},
        {"a window stops the walk", {"AXWindow", "AXButton"}, true, appPID, "-"},
        {"no trust", {"AXButton"}, false, appPID, "-"},
        {"our own element", {"AXButton"}, true, 4242, "-"},
    };
    for (const Case& c : cases) {
        TerrainRig rig;
        std::vector<Attrs> chain;
        for (const std::string& r : c.roles) chain.push_back(role(r));
        rig.ax->addChain(c.pid, chain);
        rig.ax->setTrusted(c.trusted);
        rig.start();
        rig.move(2, 2);
        rig.pass(100);
        const std::vector<std::string> told = rig.told();
        EXPECT_EQ(told.empty() ? "-" : told.front(), c.told) << c.what;
        EXPECT_LE(told.size(), 1u) << c.what;
    }
}

TEST(CursorTerrainObserver, EachElementOfTheWalkGetsFiftyMilliseconds) {
    struct Case {
        double latency;
        const char* told;
    };
    // The hit test may take the usual quarter second; a role read slower than 50 ms reads as nothing.
    for (const Case& c : {Case{0.04, "2/0"}, Case{0.06, "-"}}) {
        TerrainRig rig(nullptr, true);
        rig.ax->addChain(appPID, {role("AXLink")});
        rig.ax->setLatency(c.latency);
        rig.start();
        rig.move(2, 2);
        const std::vector<std::string> told = rig.told();
        EXPECT_EQ(told.empty() ? "-" : told.front(), c.told) << c.latency;
    }
}

TEST(CursorTerrainObserver, DisablingForgetsWhatWasToldAndDropsThePendingSettle) {
    TerrainRig rig;
    rig.start();
    rig.cursor->setCurrent(textCursor);
    rig.move(40, 0);
    rig.observer->setEnabled(false);
    rig.pass(100);
    EXPECT_THAT(rig.told(), IsEmpty());
    EXPECT_EQ(rig.cursor->reads(), 0);

    rig.observer->setEnabled(true);
    rig.move(20, 0, 100);
    EXPECT_THAT(rig.told(), ElementsAre("1/0"));
    // Off and on again: the iBeam is news once more.
    rig.observer->setEnabled(false);
    rig.observer->setEnabled(true);
    rig.move(20, 0, 100);
    EXPECT_THAT(rig.told(), ElementsAre("1/0", "1/0"));
}

TEST(CursorTerrainObserver, DisplayChangesMoveTheEdges) {
    TerrainRig rig;
    rig.start();
    rig.poster->setPointer(Point{1279, 400});
    rig.move(40, 0, 200);
    EXPECT_THAT(rig.told(), IsEmpty());
    rig.displays->setDisplays({makeDisplay(1, {0, 0, 1280, 800}, true)});
    rig.displays->emitChange();
    rig.move(40, 0, 200);
    EXPECT_THAT(rig.told(), ElementsAre("0/2"));
}

// A tree whose every hit test waits until the test lets it go.
class StalledAccessibility final : public Accessibility {
  public:
    bool isTrusted() override { return true; }
    std::optional<AccessibilityElement> elementAtPoint(Point, double) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return std::nullopt;
    }
    void waitForCaller() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::optional<AccessibilityElement> applicationElement(int32_t) override { return std::nullopt; }
    std::optional<int32_t> pid(AccessibilityElement) override { return std::nullopt; }
    void setMessagingTimeout(AccessibilityElement, double) override {}
    std::optional<AccessibilityValue> attribute(AccessibilityElement, const std::string&) override {
        return std::nullopt;
    }
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement, const std::string&,
                                                             const AccessibilityValue&) override {
        return std::nullopt;
    }
    bool isAttributeSettable(AccessibilityElement, const std::string&) override { return false; }
    bool setAttribute(AccessibilityElement, const std::string&, const AccessibilityValue&) override {
        return false;
    }
    std::vector<std::string> actionNames(AccessibilityElement) override { return {}; }
    bool performAction(AccessibilityElement, const std::string&) override { return false; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

TEST(CursorTerrainObserver, AStalledTreeHoldsUpNeitherMotionNorCursorProbes) {
    auto tree = std::make_shared<StalledAccessibility>();
    TerrainRig rig(tree);
    rig.start();
    rig.observer->noteMotion(2, 0);
    tree->waitForCaller();
    // The accessibility lane is stuck; motion and cursor probes go on. (waitUntilIdle would wait for
    // that lane, so these steps wait on the reports themselves.)
    // The first probe may still be finishing, so a step can find it in flight: steps go on, 100 ms
    // apart, until one is probed.
    rig.cursor->setCurrent(textCursor);
    EXPECT_TRUE(waitUntil([&] {
        rig.clock->advance(0.1);
        rig.observer->noteMotion(20, 0);
        return rig.reports.snapshot().size() == 1;
    }));
    EXPECT_THAT(rig.reports.snapshot(), ElementsAre("1/0"));
    // Its late "nothing found" then brings the arrow back, as the tree said (until a later probe of
    // a step above sees the text cursor again).
    tree->release();
    rig.observer->waitUntilIdle();
    const std::vector<std::string> told = rig.reports.snapshot();
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[1], "0/0");
}

TEST(CursorTerrainObserver, MovePacketsThroughTheEngineReachTheObserver) {
    auto cursor = std::make_shared<FakeCursor>(textCursor);
    Guarded<std::vector<std::string>> told;
    std::shared_ptr<SystemCursorTerrainObserver> observer;
    EngineRig rig(false, {makeDisplay(1, {0, 0, 1920, 1080}, true)},
                  [&](InjectionEngine::Dependencies& deps) {
                      SystemCursorTerrainObserver::Dependencies terrain;
                      terrain.cursor = cursor;
                      terrain.poster = deps.poster;
                      terrain.displays = deps.displays;
                      terrain.clock = deps.clock;
                      observer = std::make_shared<SystemCursorTerrainObserver>(std::move(terrain));
                      deps.hooks.motion = observer;
                  });
    observer->setOnTerrainChange([&](uint8_t kind, uint8_t edge) {
        told.withLock([&](auto& t) { t.push_back(std::to_string(kind) + "/" + std::to_string(edge)); });
    });
    observer->setEnabled(true);
    rig.engine->handlePacket(CVPacket::move{-3000, 0, 8});
    rig.settle(0.048);
    observer->waitUntilIdle();
    rig.engine->waitUntilIdle();
    // The pointer ended on the left edge under the text cursor. Whether the first probe saw the
    // pointer before or after the move decides whether the edge came with the kind or before it.
    const std::vector<std::string> lines = told.snapshot();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 2), "1/");
    EXPECT_THAT(lines, ::testing::Contains(::testing::EndsWith("/1")));
}

}  // namespace
}  // namespace tavlin
