// The overlay windows on a display without a compositing manager: opaque, and shaped so that what
// must stay visible shows through holes in them.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/x11/x11_displays.h"
#include "tests/overlays/overlay_fakes.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include "tests/overlays/overlay_screen.h"

// Qt's X platform plugin opens a D-Bus connection through libdbus, which keeps an allocation for the
// life of the process that nobody frees at exit, by design of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace tavlin {
namespace {

class ShapedOverlaysTest : public OverlayScreenTest {
  protected:
    static void SetUpTestSuite() {
        const char* bare = std::getenv("DISPLAY");
        ASSERT_TRUE(bare && *bare) << "scripts/test-env.sh starts the x11 display";
        startQt(bare);
    }
    static void TearDownTestSuite() { stopQt(); }

    void SetUp() override {
        OverlayScreenTest::SetUp();
        displays = std::make_shared<X11Displays>();
        ASSERT_FALSE(displays->compositing()) << "the x11 display runs no compositing manager";
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        centre = screen.center();
        // The other program's window around the screen's centre.
        client(centre.x() - 300, centre.y() - 300, 600);
        ASSERT_TRUE(waitFor([&] { return clientColoured(screenPixel(centre.x(), centre.y())); }));
    }

    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<QtMainActor> main = std::make_shared<QtMainActor>();
    QPoint centre;
};

TEST_F(ShapedOverlaysTest, TheSpotlightIsASurroundWithTheCircleCutOutAndTheLaserARoundWindow) {
    auto spotlight = std::make_shared<PresenterSpotlight>(
        std::make_shared<QtSpotlightSurface>([d = displays] { return d->compositing(); }), main);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const double radius = std::clamp(std::min(screen.width(), screen.height()) * 0.13, 90.0, 155.0);
    spotlight->update(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    // The client itself inside the circle, not a clear colour painted over it; solid dimming outside.
    EXPECT_TRUE(waitFor([&] {
        return clientColoured(screenPixel(centre.x() + int(radius * 0.6), centre.y())) &&
               dark(screenPixel(centre.x() + int(radius) + 60, centre.y()));
    }));

    spotlight->update(CVPresenterPointerMode::laser, 0.5f, 0.5f);
    // The dot's window is round: its bounding square's corners still show the client.
    const int corner = int(std::floor(52 / 2 * 0.9));
    Rgb dot{};
    EXPECT_TRUE(waitFor([&] {
        dot = screenPixel(centre.x(), centre.y() + 8);
        return dot.r > 200 && dot.r > dot.g + 50 && clientColoured(screenPixel(centre.x() + corner, centre.y() + corner)) &&
               clientColoured(screenPixel(centre.x() + int(radius), centre.y()));
    })) << dot.r << "," << dot.g << "," << dot.b;
    spotlight->hide();
}

TEST_F(ShapedOverlaysTest, TheShieldVeilIsOpaque) {
    auto surface = std::make_shared<QtShieldSurface>([d = displays] { return d->compositing(); });
    ASSERT_TRUE(surface->canCover());
    auto shield = PrivacyShield::create(
        {std::make_shared<RecordingSystemAudio>(), surface, nullptr, displays, main, Clock::system()});
    shield->show(false);
    // Away from the ring: the veil alone, with nothing of the client mixed in.
    EXPECT_TRUE(waitFor([&] { return dark(screenPixel(centre.x() + 200, centre.y() + 200)); }));
    const Rgb veil = screenPixel(centre.x() + 200, centre.y() + 200);
    EXPECT_LT(veil.g, 20) << "the client shows through";
    shield->hide();
    EXPECT_TRUE(waitFor([&] { return clientColoured(screenPixel(centre.x() + 200, centre.y() + 200)); }));
}

}  // namespace
}  // namespace tavlin
