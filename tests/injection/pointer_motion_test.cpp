#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/pointer_acceleration.h"
#include "tests/injection/engine_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PointerMotion, MovePacketFollowsTheCurveWithItsFrameFactor) {
    struct Case {
        uint16_t dtMs;
        double frameFactor;
    };
    // 8 ms is exactly one frame; short moves stop at the floor.
    for (const Case& c : {Case{8, 1.0}, Case{9, 9 / 8.333333333333334}, Case{1, 0.35}, Case{2, 0.35},
                          Case{3, 0.36}, Case{16, 16 / 8.333333333333334}}) {
        SCOPED_TRACE(c.dtMs);
        EngineRig rig;
        rig.engine->handlePacket(CVPacket::move{6, -2, c.dtMs});
        rig.settle();
        const double gain = CVPhysics::pointerGain(std::hypot(6.0, -2.0) / c.frameFactor);
        const auto events = rig.poster->mouseEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NEAR(events[0].position.x, 500 + 6 * gain, 1e-9);
        EXPECT_NEAR(events[0].position.y, 300 - 2 * gain, 1e-9);
        EXPECT_EQ(events[0].deltaX, std::llround(6 * gain));
    }
    EXPECT_DOUBLE_EQ(9 / 8.333333333333334, 1.08);
}

TEST(PointerMotion, GivenGainReplacesTheCurveAndOtherwiseTheGainFunctionGetsSpeedPerSample) {
    EngineRig rig;
    std::vector<std::pair<double, bool>> asked;
    rig.engine->setGainProvider([&](double speed, bool dragging) {
        asked.emplace_back(speed, dragging);
        return 2.0;
    });
    rig.engine->moveRelative(0, 1.6, 1, 100, 0);  // whatever the speed: exactly 1.6 times
    rig.settle(0.01);
    EXPECT_EQ(rig.poster->mouseEvents().back().position.x, 660);

    for (double unusable : {0.0, -1.0, nan, inf}) rig.engine->moveRelative(0, unusable, 1, 3, 4);
    rig.engine->moveRelative(0, std::nullopt, 4, 3, 4);
    rig.engine->moveRelative(0, std::nullopt, 0, 3, 4);
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, std::nullopt, 2, 3, 4);
    rig.settle();
    ASSERT_EQ(asked.size(), 7u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(asked[i], std::make_pair(5.0, false));
    EXPECT_EQ(asked[4], std::make_pair(1.25, false));
    EXPECT_EQ(asked[5], std::make_pair(5.0, false));
    EXPECT_EQ(asked[6], std::make_pair(2.5, true));
}

TEST(PointerMotion, SubPointRemaindersCarryIntoTheDeltaFields) {
    EngineRig rig;
    for (int i = 0; i < 3; ++i) rig.engine->moveRelative(0, 1.0, 1, 0.4, 0);
    EXPECT_THAT(rig.lines(), ElementsAre("WARP 500.4 300.0", "MOUSE MOVE 500.4 300.0",
                                         "MOUSE MOVE 500.8 300.0 d=1,0", "MOUSE MOVE 501.2 300.0"));
}

TEST(PointerMotion, WarpsOnlyWhenTheCursorIsStaleAndNothingIsHeld) {
    EngineRig rig;
    auto warpsAfter = [&](double idleSeconds) {
        rig.settle(idleSeconds);
        rig.poster->clear();
        rig.engine->moveRelative(0, 1.0, 1, 1, 0);
        const auto lines = rig.lines();
        return !lines.empty() && lines.front().starts_with("WARP");
    };
    EXPECT_TRUE(warpsAfter(0));     // first move: nothing cached
    EXPECT_FALSE(warpsAfter(0.1));  // within 250 ms
    EXPECT_TRUE(warpsAfter(0.3));   // after 300 ms of rest
    rig.engine->buttonDown(EngineMouseButton::left);
    EXPECT_FALSE(warpsAfter(0.3));  // held: dragged events only
    rig.engine->buttonUp(EngineMouseButton::left);
    // A front application that wants relative motion is never warped.
    rig.workspace->setFrontmost(RunningApplication{"org.example.Game", "Game", 77});
    rig.profiles->relative = true;
    warpsAfter(1.1);  // refreshes the preference off the lane; whether this move saw it is open
    EXPECT_FALSE(warpsAfter(0.3));
}

TEST(PointerMotion, StaleCursorIsReadFromTheSystemAndABurstBuildsOnTheEnginesOwnTarget) {
    EngineRig rig;
    rig.engine->moveRelative(0, 1.0, 1, 10, 0);
    rig.settle(0.1);
    rig.poster->setPointer(Point{50, 50});  // the system moved it meanwhile: ignored within 250 ms
    rig.engine->moveRelative(0, 1.0, 1, 10, 0);
    rig.settle(0.3);
    rig.engine->moveRelative(0, 1.0, 1, 10, 0);
    rig.settle();
    ASSERT_EQ(rig.poster->mouseEvents().size(), 3u);
    EXPECT_EQ(rig.poster->mouseEvents()[1].position, (Point{520, 300}));
    EXPECT_EQ(rig.poster->mouseEvents()[2].position,
              (Point{530, 300}));  // read back from the warp, not 50,50
}

TEST(PointerMotion, DroppedMovesPostNothingAndChangeNothing) {
    EngineRig rig;
    for (auto [dx, dy] : {std::pair{0.0, 0.0}, {nan, 1.0}, {1.0, inf}})
        rig.engine->moveRelative(8, std::nullopt, 1, dx, dy);
    rig.engine->gotoXY(true, nan, 3);
    EXPECT_THAT(rig.lines(), IsEmpty());
    EXPECT_EQ(rig.poster->pointerReads(), 0);

    rig.windowMedia->cancelPending = true;  // a scrub is closing
    rig.engine->moveRelative(8, std::nullopt, 1, 5, 5);
    EXPECT_THAT(rig.lines(), IsEmpty());
}

TEST(PointerMotion, MotionPastAnEdgeStopsThereWhileTheDeltaKeepsItsSize) {
    EngineRig rig;
    rig.poster->setPointer(Point{1900, 500});
    rig.engine->moveRelative(0, 1.0, 1, 100, 0);
    rig.engine->moveRelative(0, 1.0, 1, 1e9, -1e9);  // bounded to 100000 before anything else
    EXPECT_THAT(rig.lines(), ElementsAre("WARP 1919.5 500.0", "MOUSE MOVE 1919.5 500.0 d=100,0",
                                         "MOUSE MOVE 1919.5 0.0 d=100000,-100000"));
}

TEST(PointerMotion, AbsoluteMoveWarpsAndResetsTheRemainders) {
    EngineRig rig;
    rig.engine->moveRelative(0, 1.0, 1, 0.4, 0);
    rig.engine->gotoXY(false, 10, 20);
    rig.engine->gotoXY(true, 5000, 5000);
    rig.engine->moveRelative(0, 1.0, 1, 0.3, 0);  // with the old 0.4 left over it would make a point
    EXPECT_THAT(rig.lines(),
                ElementsAre("WARP 500.4 300.0", "MOUSE MOVE 500.4 300.0", "WARP 10.0 20.0",
                            "WARP 1919.5 1079.5", "MOUSE MOVE 1919.5 1079.5", "MOUSE MOVE 1919.8 1079.5"));
}

TEST(PointerMotion, SurfaceProbesAreAskedAtMostEvery400msAndNeverAtTheLoginWindow) {
    for (bool preLogin : {false, true}) {
        SCOPED_TRACE(preLogin);
        EngineRig rig(preLogin);
        for (double gap : {0.0, 0.1, 0.35}) {
            rig.settle(gap);
            rig.engine->moveRelative(0, 1.0, 1, 10, 0);
        }
        const auto probes = rig.hookLines();
        std::vector<std::string> only;
        for (const auto& line : probes)
            if (line.starts_with("probe")) only.push_back(line);
        if (preLogin) {
            EXPECT_THAT(only, IsEmpty());
        } else {
            EXPECT_THAT(only, ElementsAre("probe 510.0 300.0", "probe 530.0 300.0"));
        }
    }
}

TEST(PointerMotion, ScrollAnchorsExpireByDistanceAgeAndApplication) {
    EngineRig rig;
    rig.engine->moveRelative(0, 1.0, 1, 1, 0);  // pointer at 501,300
    rig.settle();
    const uint64_t t0 = static_cast<uint64_t>(rig.clock->monotonic() * 1e9);
    auto place = [&](uint64_t stamp) {
        rig.settle();
        rig.engine->scrollAnchors() = {ScopedScrollAnchor{7, {501, 300}, stamp},
                                       ScopedScrollAnchor{7, {501, 300}, stamp}};
    };
    auto present = [&] {
        rig.settle();
        const ScrollAnchors& a = rig.engine->scrollAnchors();
        return std::pair{a.clickedOmniAnchor.has_value(), a.postClickGlobalLatch.has_value()};
    };

    place(t0);
    rig.engine->moveRelative(0, 1.0, 1, 200, 0);  // 200 points away: beyond the latch only
    EXPECT_EQ(present(), std::pair(true, false));
    rig.engine->moveRelative(0, 1.0, 1, 100, 0);  // 300 points away
    EXPECT_EQ(present(), std::pair(false, false));

    place(t0);
    rig.engine->expireScrollAnchors(7, t0 + 30'000'000'000, {501, 300});  // exactly 30 s: kept
    EXPECT_EQ(present(), std::pair(true, true));
    rig.engine->expireScrollAnchors(8, t0, {501, 300});  // another application
    EXPECT_EQ(present(), std::pair(false, false));
    place(t0);
    rig.engine->expireScrollAnchors(0, t0 + 30'000'000'001, {501, 300});
    EXPECT_EQ(present(), std::pair(false, false));
    place(t0 + 60'000'000'000);  // stamped in the future
    rig.engine->expireScrollAnchors(0, t0, {501, 300});
    EXPECT_EQ(present(), std::pair(true, true));
}

}  // namespace
}  // namespace tavlin
