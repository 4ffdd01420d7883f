#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TavlinMac/media_control/media_scrubber.h"
#include "tests/injection/engine_rig.h"
#include "tests/support/ax_tree_builder.h"

namespace tavlin {
namespace {

constexpr int32_t playerPID = 77;
// The tests move the clock a millisecond at a time: a delay shows within one step.
constexpr double stepTolerance = 0.0015;

struct Report {
    bool active;
    bool bar;
    float progress;
    bool operator==(const Report&) const = default;
};

// An engine over recording fakes whose front application is a player with a 1000-point timeline
// (inset 8) at 40 %; the pointer rests at (500, 300).
struct ScrubTest : ::testing::Test {
    ScrubTest() {
        rig.engine.reset();
        MediaSceneDetector::Dependencies scene{ax, rig.workspace, rig.clock, nullptr,
                                               InjectionEngine::ownPID()};
        scrubber = std::make_shared<MediaScrubber>(
            MediaScrubber::Dependencies{std::make_shared<MediaSceneDetector>(scene), nullptr});
        InjectionEngine::Dependencies deps;
        deps.poster = rig.poster;
        deps.displays = rig.displays;
        deps.session = rig.session;
        deps.workspace = rig.workspace;
        deps.clock = rig.clock;
        deps.mainThread = rig.mainThread;
        deps.hooks.keys = std::make_shared<RecordingKeys>(rig.hooks);
        deps.hooks.windowMedia = scrubber;
        rig.engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        scrubber->attach(rig.engine);
        rig.workspace->setFrontmost(RunningApplication{"org.videolan.vlc", "VLC", playerPID, true});
        addPlayer(100);
    }

    void addPlayer(double maxValue, double value = 40, int32_t pid = playerPID) {
        AXSpec bar{withFrame({{"AXRole", std::string("AXSlider")},
                              {"AXDescription", std::string("playback")},
                              {"AXMinValue", 0.0},
                              {"AXMaxValue", maxValue},
                              {"AXValue", value * maxValue / 100}},
                             {100, 740, 1000, 16}),
                   {},
                   {}};
        AXSpec window{withFrame({{"AXRole", std::string("AXWindow")}}, {0, 0, 1200, 800}), {bar}, {}};
        const AccessibilityElement app =
            buildAXTree(*ax, pid, {{{"AXRole", std::string("AXApplication")}}, {}, {}});
        ax->putAttribute(app, "AXFocusedWindow", buildAXTree(*ax, pid, window));
    }

    void phase(CVMediaScrubPhase p, double dx = 0, double precision = 1) {
        rig.engine->mediaScrub(
            p,
            [this](bool a, bool b, float v) {
                reports.push_back({a, b, v});
            },
            dx, precision);
    }
    // Lets `seconds` pass on the engine's clock a millisecond at a time.
    void run(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 1000)); ++i) {
            rig.engine->waitUntilIdle();
            rig.clock->advance(0.001);
        }
        rig.engine->waitUntilIdle();
    }
    std::vector<MouseEvent> mouse(EventType type) {
        std::vector<MouseEvent> out;
        for (const MouseEvent& e : rig.poster->mouseEvents())
            if (e.type == type) out.push_back(e);
        return out;
    }
    // When (clock seconds) the first event of `type` at or after index `from` was posted.
    double timeOf(EventType type, size_t nth = 0) {
        size_t seen = 0;
        for (const PostedEvent& p : rig.poster->events()) {
            const auto* m = std::get_if<MouseEvent>(&p.event);
            if (m && m->type == type && seen++ == nth) return p.at;
        }
        return -1;
    }
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const std::string& l : rig.hookLines())
            if (l.rfind("keyCombo", 0) == 0) out.push_back(l);
        return out;
    }

    EngineRig rig;
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<MediaScrubber> scrubber;
    std::vector<Report> reports;
};

constexpr double startX = 108 + 984 * 0.4;  // 501.6
constexpr double barY = 748;

TEST_F(ScrubTest, PhasesBeforeTheLookupAreQueuedThenReplayedOnTheThumb) {
    ax->holdMessages();
    phase(CVMediaScrubPhase::began);
    for (int i = 0; i < 3; ++i) phase(CVMediaScrubPhase::changed, 10, 1);
    phase(CVMediaScrubPhase::ended);
    rig.engine->mouseLane().drain();
    EXPECT_TRUE(mouse(EventType::leftMouseDown).empty());
    ax->releaseMessages();
    run(0.3);

    const std::vector<MouseEvent> down = mouse(EventType::leftMouseDown);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_NEAR(down[0].position.x, startX, 1e-9);
    EXPECT_EQ(down[0].position.y, barY);
    const std::vector<MouseEvent> drags = mouse(EventType::leftMouseDragged);
    ASSERT_EQ(drags.size(), 3u);
    const double gain = 984.0 / 205.0;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(drags[i].position.x, startX + (i + 1) * 10 * gain, 1e-9);
    const std::vector<MouseEvent> up = mouse(EventType::leftMouseUp);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].position, drags[2].position);
    EXPECT_EQ(up[0].eventNumber, down[0].eventNumber);
    // The pointer goes back where it was, 42 ms after the release.
    const MouseEvent last = rig.poster->mouseEvents().back();
    EXPECT_EQ(last.type, EventType::mouseMoved);
    EXPECT_EQ(last.position, (Point{500, 300}));
    EXPECT_NEAR(rig.poster->events().back().at - timeOf(EventType::leftMouseUp), 0.042, stepTolerance);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (Report{true, true, 0.4f}));
}

TEST_F(ScrubTest, ACancelBeforeTheLookupAbortsAndIgnoresTheLateResult) {
    ax->holdMessages();
    phase(CVMediaScrubPhase::began);
    phase(CVMediaScrubPhase::cancelled);
    rig.engine->mouseLane().drain();
    const std::vector<MouseEvent> moved = rig.poster->mouseEvents();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].type, EventType::mouseMoved);
    EXPECT_EQ(moved[0].position, (Point{500, 300}));
    ax->releaseMessages();
    run(0.5);
    EXPECT_EQ(rig.poster->mouseEvents().size(), 1u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScrubTest, ACancelledDragGoesBackReleasesAfter18msAndRestoresAfter42ms) {
    phase(CVMediaScrubPhase::began);
    run(0.3);
    ASSERT_EQ(mouse(EventType::leftMouseDown).size(), 1u);
    phase(CVMediaScrubPhase::changed, 300 / (984.0 / 205.0), 1);
    run(0.01);
    EXPECT_NEAR(mouse(EventType::leftMouseDragged).back().position.x, startX + 300, 1e-9);
    phase(CVMediaScrubPhase::cancelled);
    run(0.1);
    const std::vector<MouseEvent> drags = mouse(EventType::leftMouseDragged);
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_NEAR(drags[1].position.x, startX, 1e-9);
    const std::vector<MouseEvent> up = mouse(EventType::leftMouseUp);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_NEAR(up[0].position.x, startX, 1e-9);
    EXPECT_NEAR(timeOf(EventType::leftMouseUp) - timeOf(EventType::leftMouseDragged, 1), 0.018,
                stepTolerance);
    EXPECT_EQ(rig.poster->mouseEvents().back().position, (Point{500, 300}));
    EXPECT_NEAR(rig.poster->events().back().at - timeOf(EventType::leftMouseUp), 0.042, stepTolerance);
    EXPECT_FALSE(scrubber->scrubCancelPending());
}

TEST_F(ScrubTest, NoRestoreAfterTheUserMovedThePointer) {
    phase(CVMediaScrubPhase::began);
    run(0.3);
    phase(CVMediaScrubPhase::changed, 20, 1);
    phase(CVMediaScrubPhase::ended);
    run(0.01);
    ASSERT_EQ(mouse(EventType::leftMouseUp).size(), 1u);
    rig.engine->moveRelative(0, 1.0, 1, 30, 0);
    run(0.1);
    for (const MouseEvent& e : rig.poster->mouseEvents()) EXPECT_NE(e.position, (Point{500, 300}));
}

TEST_F(ScrubTest, TheWatchdogReleasesAHeldThumbAfterEightSilentSeconds) {
    phase(CVMediaScrubPhase::began);
    run(0.3);
    rig.clock->advance(7.5);
    rig.engine->waitUntilIdle();
    phase(CVMediaScrubPhase::changed, 5, 1);  // keeps the session alive
    rig.engine->waitUntilIdle();
    rig.clock->advance(7.9);
    rig.engine->waitUntilIdle();
    EXPECT_TRUE(mouse(EventType::leftMouseUp).empty());
    rig.clock->advance(0.2);
    rig.engine->waitUntilIdle();
    EXPECT_EQ(mouse(EventType::leftMouseUp).size(), 1u);
}

TEST_F(ScrubTest, At64QueuedDeltasLaterOnesAreDropped) {
    ax->holdMessages();
    phase(CVMediaScrubPhase::began);
    for (int i = 0; i < 70; ++i) phase(CVMediaScrubPhase::changed, 1, 1);
    phase(CVMediaScrubPhase::ended);
    rig.engine->mouseLane().drain();
    ax->releaseMessages();
    run(0.3);
    EXPECT_EQ(mouse(EventType::leftMouseDragged).size(), 64u);
    EXPECT_NEAR(mouse(EventType::leftMouseUp)[0].position.x, startX + 64 * (984.0 / 205.0), 1e-6);
}

TEST_F(ScrubTest, WithoutATreeTheArrowKeysSeekAndACancelUndoesAtMostTwelve) {
    ax->setTrusted(false);
    struct Case {
        std::vector<double> deltas;
        bool cancel;
        std::vector<std::string> keys;
    } cases[] = {
        {{12, 12}, false, {"keyCombo right 1"}},
        {{20, 20, 20, 20, 20},
         true,
         {"keyCombo right 1", "keyCombo right 1", "keyCombo right 1", "keyCombo right 1", "keyCombo right 1",
          "keyCombo left 5"}},
        // Two presses' worth in one stroke go out as one combination pressed twice.
        {{-45}, true, {"keyCombo left 2", "keyCombo right 2"}},
        {{-45, -15}, false, {"keyCombo left 2", "keyCombo left 1"}},
    };
    for (const Case& c : cases) {
        rig.hooks->clear();
        reports.clear();
        phase(CVMediaScrubPhase::began);
        for (double d : c.deltas) phase(CVMediaScrubPhase::changed, d, 1);
        phase(c.cancel ? CVMediaScrubPhase::cancelled : CVMediaScrubPhase::ended);
        EXPECT_EQ(keys(), c.keys);
        EXPECT_EQ(reports, (std::vector<Report>{{true, false, -1.0f}}));
    }
    rig.hooks->clear();
    phase(CVMediaScrubPhase::began);
    for (int i = 0; i < 30; ++i) phase(CVMediaScrubPhase::changed, 20, 1);
    phase(CVMediaScrubPhase::cancelled);
    EXPECT_EQ(keys().back(), "keyCombo left 12");
    EXPECT_TRUE(rig.poster->mouseEvents().empty());
}

TEST_F(ScrubTest, HugeStrokesPressTheArrowKeysABoundedNumberOfTimesAndTheLaneComesBack) {
    ax->setTrusted(false);
    for (const double dx : {1e300, -1e300, 1e6, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(dx);
        rig.hooks->clear();
        phase(CVMediaScrubPhase::began);
        for (int i = 0; i < 3; ++i) phase(CVMediaScrubPhase::changed, dx, 1.5);
        phase(CVMediaScrubPhase::cancelled);
        const std::string way = dx > 0 ? "right" : "left";
        const std::string back = dx > 0 ? "left" : "right";
        EXPECT_EQ(keys(), (std::vector<std::string>{"keyCombo " + way + " 12", "keyCombo " + way + " 12",
                                                    "keyCombo " + way + " 12", "keyCombo " + back + " 12"}));
    }
    // The mouse lane is free: the pointer still moves.
    rig.engine->gotoXY(true, 40, 60);
    rig.engine->waitUntilIdle();
    ASSERT_FALSE(mouse(EventType::mouseMoved).empty());
    EXPECT_EQ(mouse(EventType::mouseMoved).back().position, (Point{40, 60}));
}

TEST_F(ScrubTest, QuickFlickJumpsByTheValueRange) {
    struct Case {
        double maxValue;
        bool forward;
        double expected;
    } cases[] = {{120, true, 0.5 + 5.0 / 120},
                 {20, true, 0.5 + 2.4 / 20},
                 {1, false, 0.42},
                 {20, false, 0.5 - 2.4 / 20}};
    int32_t pid = 100;
    for (const Case& c : cases) {
        rig.poster->clear();
        reports.clear();
        addPlayer(c.maxValue, 50, ++pid);
        rig.workspace->setFrontmost(
            RunningApplication{"com.apple.quicktimeplayerx", "QuickTime Player", pid, true});
        phase(CVMediaScrubPhase::quickFlick, c.forward ? 1 : -1);
        run(0.3);
        const std::vector<MouseEvent> down = mouse(EventType::leftMouseDown);
        const std::vector<MouseEvent> up = mouse(EventType::leftMouseUp);
        ASSERT_EQ(down.size(), 1u);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_NEAR(down[0].position.x, 108 + 984 * c.expected, 1e-6) << c.maxValue;
        EXPECT_EQ(up[0].position, down[0].position);
        EXPECT_NEAR(timeOf(EventType::leftMouseUp) - timeOf(EventType::leftMouseDown), 0.018, stepTolerance);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NEAR(reports[0].progress, c.expected, 1e-6);
        EXPECT_EQ(rig.poster->mouseEvents().back().type, EventType::mouseMoved);
    }
    // Another application in front: one arrow key, no tree work.
    rig.poster->clear();
    rig.workspace->setFrontmost(RunningApplication{"org.videolan.vlc", "VLC", playerPID, true});
    const int messages = ax->messageCount();
    phase(CVMediaScrubPhase::quickFlick, -3);
    run(0.2);
    EXPECT_EQ(keys(), std::vector<std::string>{"keyCombo left 1"});
    EXPECT_EQ(ax->messageCount(), messages);
    EXPECT_TRUE(rig.poster->mouseEvents().empty());
}

}  // namespace
}  // namespace tavlin
