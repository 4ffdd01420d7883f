#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/injection/engine_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(EngineSession, LockAndUnlockFlipTheStateAndCallTheCallbackOnceEach) {
    EngineRig rig;
    std::vector<SessionSecurityState> reported;
    rig.engine->setOnSessionSecurityChanged([&](const SessionSecurityState& s) { reported.push_back(s); });
    EXPECT_EQ(rig.engine->sessionSecurityState(), (SessionSecurityState{false, false, false}));

    rig.session->setLocked(true);
    // On lock secure input is reported as on, without asking.
    EXPECT_THAT(reported, ElementsAre(SessionSecurityState{false, true, true}));
    EXPECT_EQ(rig.engine->sessionSecurityState(), (SessionSecurityState{false, true, false}));
    EXPECT_EQ(sessionMode(rig.engine->sessionSecurityState()), CVSessionMode::locked);

    rig.session->setSecureInput(true);
    rig.session->setLocked(false);
    EXPECT_THAT(reported, ElementsAre(SessionSecurityState{false, true, true},
                                      SessionSecurityState{false, false, true}));
    EXPECT_EQ(rig.engine->sessionSecurityState(), (SessionSecurityState{false, false, true}));
    EXPECT_TRUE(rig.engine->sessionSecurityState().isRestricted());

    rig.engine->setOnSessionSecurityChanged(nullptr);
    rig.session->setLocked(true);  // only the cached flag changes
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_TRUE(rig.engine->sessionSecurityState().isScreenLocked);
}

TEST(EngineSession, ACachedLockNeedsNoQueryAndAMissedLockIsStillSeen) {
    EngineRig rig;
    rig.session->setLocked(true);
    const int queries = rig.session->lockQueries();
    EXPECT_TRUE(rig.engine->sessionSecurityState().isScreenLocked);
    EXPECT_EQ(rig.session->lockQueries(), queries);

    rig.session->setLocked(false);
    rig.session->setLockedSilently(true);  // the notice went missing
    EXPECT_TRUE(rig.engine->sessionSecurityState().isScreenLocked);
    rig.session->setLockedSilently(false);  // the answer was not cached
    EXPECT_FALSE(rig.engine->sessionSecurityState().isScreenLocked);
}

TEST(EngineSession, AnEngineMadeWhileLockedStartsLocked) {
    auto session = std::make_shared<FakeSession>(true);
    InjectionEngine engine(false, {.session = session});
    const int queries = session->lockQueries();
    EXPECT_TRUE(engine.sessionSecurityState().isScreenLocked);
    EXPECT_EQ(session->lockQueries(), queries);
}

TEST(EngineSession, PreLoginEngineIsFullyRestrictedAndRegistersNothing) {
    EngineRig rig(true);
    EXPECT_TRUE(rig.engine->isPreLoginMode());
    EXPECT_EQ(rig.session->observerCount(), 0u);
    EXPECT_EQ(rig.session->lockQueries(), 0);
    int calls = 0;
    rig.engine->setOnSessionSecurityChanged([&](const SessionSecurityState&) { ++calls; });
    rig.session->setLocked(true);
    rig.session->setLocked(false);
    const SessionSecurityState state = rig.engine->sessionSecurityState();
    EXPECT_EQ(state, (SessionSecurityState{true, true, true}));
    EXPECT_EQ(sessionMode(state), CVSessionMode::preLogin);
    EXPECT_TRUE(state.isRestricted());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.session->lockQueries(), 0);
}

TEST(EngineSession, ReleasingTheEngineRemovesItsObservers) {
    EngineRig rig;
    EXPECT_EQ(rig.session->observerCount(), 1u);
    EXPECT_EQ(rig.displays->observerCount(), 1u);
    rig.engine->moveRelative(0, 1.0, 1, 5, 5);
    rig.engine.reset();  // queued work runs first
    EXPECT_EQ(rig.poster->mouseEvents().size(), 1u);
    EXPECT_EQ(rig.session->observerCount(), 0u);
    EXPECT_EQ(rig.displays->observerCount(), 0u);
    rig.session->setLocked(true);
}

TEST(EngineSession, AnEngineWithoutPlatformServicesPostsNothingAndUsesTheFallbackGeometry) {
    InjectionEngine engine(false);
    EXPECT_FALSE(engine.isAccessibilityTrusted());
    EXPECT_EQ(engine.sessionSecurityState(), (SessionSecurityState{}));
    EXPECT_EQ(engine.screenBounds().bounds, (Rect{0, 0, 1920, 1080}));
    engine.moveRelative(8, std::nullopt, 1, 5, 5);
    engine.click(EngineMouseButton::left, 1, std::nullopt);
    engine.releaseAll();
    EXPECT_EQ(engine.shakeCursor().outside, false);
}

TEST(EngineTypes, RawNamesMatchExactly) {
    EXPECT_EQ(engineMouseButtonFromRaw("middle"), EngineMouseButton::middle);
    EXPECT_EQ(engineMouseButtonFromRaw("left"), EngineMouseButton::left);
    for (const char* bad : {"Left", "", "center", "left "})
        EXPECT_EQ(engineMouseButtonFromRaw(bad), std::nullopt);
    EXPECT_EQ(windowControlActionFromRaw("fullwin"), WindowControlAction::fullwin);
    EXPECT_EQ(windowControlActionFromRaw("Close"), std::nullopt);
    for (auto b : {EngineMouseButton::left, EngineMouseButton::right, EngineMouseButton::middle})
        EXPECT_EQ(engineMouseButtonFromRaw(rawValue(b)), b);
}

TEST(EngineTypes, DefaultGainCurveRestsAtItsBaseForUnusableSpeeds) {
    for (double speed : {0.0, -3.0, std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_DOUBLE_EQ(InjectionEngine::defaultGainCurve(speed, true), 0.65);
    EXPECT_NEAR(InjectionEngine::defaultGainCurve(1e6, false), 8.5, 1e-9);
}

TEST(EngineMainThread, RunOnMainSyncGoesThroughTheEnginesDispatcher) {
    EngineRig rig;  // the rig's loop counts the test thread as the main thread
    EXPECT_EQ(rig.engine->runOnMainSync(0, [] { return 7; }), 7);
    std::thread lane([&] { EXPECT_EQ(rig.engine->runOnMainSync(0.05, [] { return 7; }), std::nullopt); });
    lane.join();  // nobody serves the loop: the lane times out
}

}  // namespace
}  // namespace tavlin
