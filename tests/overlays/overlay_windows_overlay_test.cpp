// The shield and the spotlight as real windows on a display with a window manager and a compositor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <variant>

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/qt/qt_own_windows.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_global_key_monitor.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/overlays/overlay_fakes.h"
#include "tests/support/x11/x_test_display.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Qt's X platform plugin opens a D-Bus connection through libdbus, which keeps an allocation for the
// life of the process that nobody frees at exit, by design of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace tavlin {
namespace {

constexpr unsigned long clientColour = 0x20c040;

struct Rgb {
    int r, g, b;
};

class OverlayWindowsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* overlayDisplay = std::getenv("TAVLIN_OVERLAY_DISPLAY");
        ASSERT_TRUE(overlayDisplay) << "scripts/test-env.sh starts the overlay display";
        ::setenv("DISPLAY", overlayDisplay, 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        monitors = new XTestDisplay();
        monitors->setMonitors({{"TAVLIN-LEFT", {0, 0, 1440, 900}, true}, {"TAVLIN-RIGHT", {1440, 0, 1440, 900}, false}});
        static int argc = 1;
        static char name[] = "overlay_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        monitors->clearMonitors();
        delete monitors;
    }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // The other program's window: one square on each monitor, under everything that comes later.
        client(420, 250, 600);
        client(1440 + 420, 250, 600);
        displays = std::make_shared<X11Displays>();
        ASSERT_TRUE(waitFor([&] { return displays->compositing(); })) << "xcompmgr runs on the overlay display";
    }
    void TearDown() override {
        for (::Window w : windows) XDestroyWindow(display, w);
        XCloseDisplay(display);
    }

    void client(int x, int y, int size) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = clientColour;
        const ::Window w = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(size), unsigned(size), 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        long pid = getpid() + 100000;
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(display, w);
        XSync(display, False);
        windows.push_back(w);
    }

    Rgb screenPixel(int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms) return false;
            QTest::qWait(20);
        }
        return true;
    }

    void tapKey() {
        const KeyCode code = XKeysymToKeycode(display, XK_F9);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }

    static bool dark(Rgb c) { return c.r >= 0 && c.r < 50 && c.g < 50 && c.b < 50; }
    static bool clientColoured(Rgb c) { return c.r == 0x20 && c.g == 0xc0 && c.b == 0x40; }

    static inline XTestDisplay* monitors = nullptr;
    static inline QApplication* app = nullptr;
    ::Display* display = nullptr;
    std::vector<::Window> windows;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<QtMainActor> main = std::make_shared<QtMainActor>();
};

TEST_F(OverlayWindowsTest, TheShieldVeilsEveryMonitorLeavesCapturesClearAndGoesOnTwoKeyPresses) {
    auto surface = std::make_shared<QtShieldSurface>([d = displays] { return d->compositing(); });
    ASSERT_TRUE(surface->canCover());
    auto shield = PrivacyShield::create({std::make_shared<RecordingSystemAudio>(), surface,
                                         std::make_shared<X11GlobalKeyMonitor>(), displays, main, Clock::system()});
    ASSERT_TRUE(waitFor([&] { return clientColoured(screenPixel(500, 300)); }));
    shield->show(false);
    EXPECT_TRUE(waitFor([&] { return dark(screenPixel(500, 300)) && dark(screenPixel(1440 + 500, 300)); }))
        << "the client shows through on a monitor";
    // The ring around the primary monitor's centre is lighter than the veil beside it.
    EXPECT_TRUE(waitFor([&] {
        int ring = 0;
        for (int x = 720 + 21; x <= 720 + 27; ++x) ring = std::max(ring, screenPixel(x, 450).b);
        return ring > screenPixel(720 + 60, 450).b + 8;
    }));
    // Never picked as a window to close or minimise.
    QtOwnWindows own;
    EXPECT_FALSE(own.perform(OwnWindowCommand::close, [] {}));

    // A capture that leaves this program out shows the client.
    X11ScreenCapture capture(displays);
    const DisplayInfo left = displays->activeDisplays().front();
    auto shot = capture.captureImage({left.id, 1440, 900}, getpid(), 1440, 900);
    ASSERT_TRUE(std::holds_alternative<ScreenImage>(shot));
    const auto& image = std::get<ScreenImage>(shot);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.data() + 300 * image.bytesPerLine)[500] & 0xffffff,
              clientColour);

    tapKey();
    QTest::qWait(100);
    tapKey();
    EXPECT_TRUE(waitFor([&] { return !shield->isActive(); }));
    EXPECT_TRUE(waitFor([&] { return clientColoured(screenPixel(500, 300)); }));
}

TEST_F(OverlayWindowsTest, TheSpotlightDimsOutsideItsCircleAndTheLaserSitsAtTheTop) {
    auto spotlight = std::make_shared<PresenterSpotlight>(
        std::make_shared<QtSpotlightSurface>([d = displays] { return d->compositing(); }), main);
    spotlight->update(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    EXPECT_TRUE(waitFor([&] {
        const Rgb outside = screenPixel(720 + 150, 450);
        return clientColoured(screenPixel(720 + 100, 450)) && outside.g < 0xc0 * 0.7 && outside.g > 0;
    }));
    spotlight->update(CVPresenterPointerMode::laser, 0.5f, 0.0f);
    Rgb halo{};
    EXPECT_TRUE(waitFor([&] {
        // The halo beside the near-white core: red over the black screen.
        halo = screenPixel(720 + 10, 1);
        return halo.r > 120 && halo.r > halo.g + 50 && halo.r > halo.b + 50;
    })) << halo.r << "," << halo.g << "," << halo.b;
    EXPECT_TRUE(clientColoured(screenPixel(720 + 150, 450)));
    spotlight->hide();
}

}  // namespace
}  // namespace tavlin
