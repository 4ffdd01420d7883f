// The XRandR gamma backend, and the brightness service over the X11 backends, against the Xvfb display
// of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "TavlinMac/api/platform_display_brightness_service.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/x11/x11_display_gamma.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/fake_display_gamma.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/x11/x_crtc_gamma.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

// Every test starts from, and leaves, a known ramp on the screen's CRTC: the server's own is not
// something to rely on.
class X11DisplayGammaTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        const auto crtcs = XCrtcGamma::activeCrtcs();
        ASSERT_EQ(crtcs.size(), 1u);
        crtc = crtcs.front();
        const int size = XCrtcGamma::size(crtc);
        ASSERT_GT(size, 1) << "the X server keeps no gamma ramp for its CRTC";
        profile = linearRamp(static_cast<size_t>(size), 60000);
        XCrtcGamma::write(crtc, profile);
        ASSERT_EQ(XCrtcGamma::read(crtc), profile);
    }
    void TearDown() override {
        if (crtc) XCrtcGamma::write(crtc, profile);
        XDisplayTest::TearDown();
    }

    uint32_t crtc = 0;
    GammaRamp profile;
};

TEST_F(X11DisplayGammaTest, TheScreensOutputIsDrivenByACrtcWhoseRampReadsAndSets) {
    X11Displays displays;
    X11DisplayGamma gamma;
    ASSERT_TRUE(gamma.available());
    const auto main = displays.mainDisplay();
    ASSERT_TRUE(main);
    const auto outputs = gamma.outputs(main->id);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].table, crtc);
    EXPECT_FALSE(isBuiltInPanel(outputs));

    EXPECT_EQ(gamma.ramp(crtc), profile);
    const GammaRamp half = linearRamp(profile.size(), 32768);
    EXPECT_TRUE(gamma.setRamp(crtc, half));
    EXPECT_EQ(XCrtcGamma::read(crtc), half);

    // A ramp of another size, or a table that is not there, is refused and changes nothing.
    EXPECT_FALSE(gamma.setRamp(crtc, linearRamp(profile.size() / 2)));
    EXPECT_FALSE(gamma.setRamp(0, half));
    EXPECT_FALSE(gamma.setRamp(crtc + 1000, half));
    EXPECT_EQ(XCrtcGamma::read(crtc), half);
    EXPECT_FALSE(gamma.ramp(0));
    EXPECT_FALSE(gamma.ramp(crtc + 1000));
    EXPECT_TRUE(gamma.outputs(main->id + 12345).empty());
    EXPECT_TRUE(gamma.outputs(0).empty());
}

TEST_F(X11DisplayGammaTest, AVirtualMonitorOnTheScreensOutputHasItsCrtc) {
    setTwoMonitorsPrimaryOnTheRight();
    X11Displays displays;
    X11DisplayGamma gamma;
    const auto list = displays.activeDisplays();
    ASSERT_EQ(list.size(), 2u);
    // The first monitor set takes the screen's output; the other one has none.
    for (const DisplayInfo& display : list) {
        const auto outputs = gamma.outputs(display.id);
        if (display.name == "TAVLIN-LEFT") {
            ASSERT_EQ(outputs.size(), 1u);
            EXPECT_EQ(outputs[0].table, crtc);
        } else {
            EXPECT_TRUE(outputs.empty()) << display.name;
        }
    }
}

TEST_F(X11DisplayGammaTest, BrightnessDimsTheExternalOutputUntilTheServerStops) {
    auto displays = std::make_shared<X11Displays>();
    auto poster = std::make_shared<X11EventPoster>(displays);
    auto gamma = std::make_shared<X11DisplayGamma>();
    auto brightness = std::make_shared<PlatformDisplayBrightnessService>(
        PlatformDisplayBrightnessService::Dependencies{displays, poster, gamma, nullptr, std::nullopt});
    x.warp(400, 300);
    x.waitForPointer([](const XPointerState& p) { return p.x == 400 && p.y == 300; });

    FakeNetworkServices fakes;
    auto services = fakes.services();
    services.displayBrightnessService = brightness;
    auto server = NetworkServer::create(std::move(services));
    ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());

    const auto result = brightness->adjust(0, 0.5);
    EXPECT_EQ(result.scalar, 0.5);
    EXPECT_FALSE(result.isBuiltIn);
    const auto dimmed = XCrtcGamma::read(crtc);
    ASSERT_TRUE(dimmed);
    EXPECT_EQ(dimmed->red.front(), 0);
    EXPECT_EQ(dimmed->red.back(), 41287);  // a ceiling of 0.63
    EXPECT_EQ(*dimmed, PlatformDisplayBrightnessService::dimmedRamp(profile.size(), 0.63f));

    // Further down, then the stop: the ramp from before the first dimming is back.
    brightness->adjust(-3, std::nullopt);
    EXPECT_LT(XCrtcGamma::read(crtc)->red.back(), 41287);
    server->stop();
    EXPECT_EQ(XCrtcGamma::read(crtc), profile);
    EXPECT_FALSE(brightness->softwareDimActive());
}

TEST_F(X11DisplayGammaTest, AMonitorChangeGivesADimmedDisplayItsRampBack) {
    auto displays = std::make_shared<X11Displays>();
    auto poster = std::make_shared<X11EventPoster>(displays);
    auto gamma = std::make_shared<X11DisplayGamma>();
    PlatformDisplayBrightnessService brightness({displays, poster, gamma, nullptr, std::nullopt});
    brightness.adjust(-4, std::nullopt);
    ASSERT_TRUE(brightness.softwareDimActive());
    ASSERT_NE(XCrtcGamma::read(crtc), profile);

    // Reports go out in the order of registration, one at a time: once this later observer hears of
    // the change, the service has acted on it.
    std::promise<void> reported;
    std::once_flag once;
    const auto observer =
        displays->addChangeObserver([&] { std::call_once(once, [&] { reported.set_value(); }); });
    setTwoMonitorsPrimaryOnTheRight();
    ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    displays->removeChangeObserver(observer);
    EXPECT_FALSE(brightness.softwareDimActive());
    EXPECT_EQ(XCrtcGamma::read(crtc), profile);
}

}  // namespace
}  // namespace tavlin
