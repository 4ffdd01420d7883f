// The whole input road on a real display: sealed packets from a simulated phone through the server's
// UDP path into the input engine and the X11 backends, and the engine's buttons seen by an X client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "TavlinMac/probes/injection_engine.h"
#include "kit/pointer_acceleration.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/phone_link.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

class X11InputPathTest : public XDisplayTest {
  protected:
    void TearDown() override {
        link.stop();
        engine.reset();
        XDisplayTest::TearDown();
    }

    void startEngine() {
        displays = std::make_shared<X11Displays>();
        poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
    }

    // The engine behind a running server, and a phone paired with it on loopback.
    void startServerAndPhone() {
        startEngine();
        ASSERT_TRUE(link.start(engine, "phone-x11"));
        phone = link.phone.get();
    }

    XPointerState waitForPointerNear(double wantX, double wantY) {
        return x.waitForPointer(
            [&](const XPointerState& p) { return std::abs(p.x - wantX) <= 1 && std::abs(p.y - wantY) <= 1; });
    }

    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<X11EventPoster> poster;
    std::shared_ptr<InjectionEngine> engine;
    PhoneLink link;
    SimulatedPhone* phone = nullptr;
};

TEST_F(X11InputPathTest, AMovePacketMovesThePointerByTheAcceleratedAmount) {
    startServerAndPhone();
    x.warp(400, 300);
    // 16 ms of finger travel: the speed is the distance over 1.92 frames.
    const double dx = 12, dy = -5;
    const double gain = CVPhysics::pointerGain(std::hypot(dx, dy) / (16 / 8.333333333333334));
    phone->sendPacket(CVPacket::move{float(dx), float(dy), 16});
    const auto p = waitForPointerNear(400 + gain * dx, 300 + gain * dy);
    EXPECT_NEAR(p.x, 400 + gain * dx, 1);
    EXPECT_NEAR(p.y, 300 + gain * dy, 1);
    EXPECT_GT(gain, 1.5);  // the curve, not the raw delta
}

TEST_F(X11InputPathTest, ABurstOfSmallMovesCarriesItsFractions) {
    startServerAndPhone();
    x.warp(400, 300);
    // Each move is a third of a pixel: read back as whole pixels every time, none would move at all.
    const double dx = 0.3, dy = 0.2;
    const double step = CVPhysics::pointerGain(std::hypot(dx, dy));
    constexpr int moves = 20;
    for (int i = 0; i < moves; ++i) phone->sendPacket(CVPacket::move{float(dx), float(dy), 8});
    const auto p = waitForPointerNear(400 + moves * step * dx, 300 + moves * step * dy);
    EXPECT_NEAR(p.x, 400 + moves * step * dx, 1);
    EXPECT_NEAR(p.y, 300 + moves * step * dy, 1);
    EXPECT_GT(p.x, 404);
}

TEST_F(X11InputPathTest, MotionPastAnEdgeStopsAtTheEdge) {
    startServerAndPhone();
    x.warp(1200, 700);
    phone->sendPacket(CVPacket::move{400, 300, 8});
    auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 1279 && s.y == 799; });
    EXPECT_EQ(p.x, 1279);
    EXPECT_EQ(p.y, 799);
    phone->sendPacket(CVPacket::move{-3000, -3000, 8});
    p = x.waitForPointer([](const XPointerState& s) { return s.x == 0 && s.y == 0; });
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(X11InputPathTest, AnAbsoluteMoveLandsInsideThePrimaryMonitorOnTheRight) {
    setTwoMonitorsPrimaryOnTheRight();
    startEngine();
    engine->gotoXY(true, 10, 10);
    engine->waitUntilIdle();
    const auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 650 && s.y == 10; });
    EXPECT_EQ(p.x, 650);
    EXPECT_EQ(p.y, 10);
    // The left monitor is reachable at negative global x.
    engine->gotoXY(true, -630, 20);
    engine->waitUntilIdle();
    EXPECT_EQ(x.waitForPointer([](const XPointerState& s) { return s.x == 10; }).x, 10);
}

TEST_F(X11InputPathTest, EngineClicksDragsAndReleaseAllReachTheClient) {
    startEngine();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(100, 100);

    engine->click(EngineMouseButton::left, 1, std::nullopt);
    client.waitForEvents(2);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 100,100", "RELEASE 1 at 100,100"));

    client.clear();
    engine->click(EngineMouseButton::left, 2, std::nullopt);
    client.waitForEvents(4);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 100,100", "RELEASE 1 at 100,100",
                                            "PRESS 1 at 100,100", "RELEASE 1 at 100,100"));

    client.clear();
    x.setCapsLocked(true);
    engine->buttonDown(EngineMouseButton::left);
    engine->moveRelative(0, 1.0, 1, 30, 10);
    auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 130 && s.y == 110; });
    EXPECT_TRUE(p.held(1)) << "mask " << p.mask;

    engine->releaseAll();
    engine->waitUntilIdle();
    p = x.waitForPointer([](const XPointerState& s) { return !s.anyButtonHeld(); });
    EXPECT_FALSE(p.anyButtonHeld()) << "mask " << p.mask;
    client.waitForEvents(2);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 100,100", "RELEASE 1 at 130,110"));
    EXPECT_TRUE(x.capsLocked());
}

// The buttons pressed among the first `count` events the client sees.
std::vector<unsigned> wheelPresses(XEventClient& client, size_t count) {
    std::vector<unsigned> presses;
    for (const auto& e : client.waitForEvents(count))
        if (e.kind == XInputRecord::Kind::buttonPress) presses.push_back(e.detail);
    return presses;
}

using Phase = CVScrollPhase;

TEST_F(X11InputPathTest, APhoneScrollGestureAndItsMomentumBecomeWheelClicks) {
    startServerAndPhone();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(200, 200);
    // 125 px of touch: three clicks up, the 5 px short of a fourth dropped at the end; then 45 px of
    // momentum: one more.
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::began, Phase::none});
    for (int i = 0; i < 5; ++i) phone->sendPacket(CVPacket::scroll{0, 25, Phase::changed, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::ended, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 30, Phase::none, Phase::began});
    phone->sendPacket(CVPacket::scroll{0, 15, Phase::none, Phase::changed});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::none, Phase::ended});
    EXPECT_THAT(wheelPresses(client, 8), ElementsAre(4u, 4u, 4u, 4u));
}

TEST_F(X11InputPathTest, SidewaysGesturesUseTheHorizontalButtonsAndTinyOnesNone) {
    startServerAndPhone();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(200, 200);
    // Shorter than a click, and a sample of nothing at all: no button.
    phone->sendPacket(CVPacket::scroll{0, -10, Phase::began, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, -10, Phase::changed, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::ended, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::none, Phase::none});
    // 85 px towards the right: two clicks of 7; then 40 px towards the left: one of 6.
    phone->sendPacket(CVPacket::scroll{-45, 0, Phase::began, Phase::none});
    phone->sendPacket(CVPacket::scroll{-40, 0, Phase::changed, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::ended, Phase::none});
    phone->sendPacket(CVPacket::scroll{40, 0, Phase::began, Phase::none});
    phone->sendPacket(CVPacket::scroll{0, 0, Phase::ended, Phase::none});
    EXPECT_THAT(wheelPresses(client, 6), ElementsAre(7u, 7u, 6u));
}

}  // namespace
}  // namespace tavlin
