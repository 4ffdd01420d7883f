// The shield and the spotlight as real windows on a display with a window manager and a compositor.
#include <algorithm>
#include <variant>

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/desktop_overlays.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/qt/qt_own_windows.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_global_key_monitor.h"
#include "platform/x11/x11_screen_capture.h"
#include "platform/x11/x11_workspace.h"
#include "tests/overlays/overlay_fakes.h"
#include "tests/support/x11/x_test_display.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include "tests/overlays/overlay_screen.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Qt's X platform plugin opens a D-Bus connection through libdbus, which keeps an allocation for the
// life of the process that nobody frees at exit, by design of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace tavlin {
namespace {

class OverlayWindowsTest : public TwoMonitorOverlayTest {
  protected:
    // A window the window manager manages, of the client's colour; returns once the manager has taken it.
    ::Window managedClient(int x, int y, int size) {
        const ::Window w = clientWindow(x, y, size, false);
        XStoreName(display, w, "Editor");
        XSizeHints hints{};
        hints.flags = USPosition | USSize;  // placed where asked, not where the manager finds room
        hints.x = x;
        hints.y = y;
        hints.width = size;
        hints.height = size;
        XSetWMNormalHints(display, w, &hints);
        XMapWindow(display, w);
        XSync(display, False);
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        EXPECT_TRUE(waitFor([&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, w, wmState, 0, 2, False, AnyPropertyType, &type, &format, &items, &after, &data);
            if (data) XFree(data);
            return items > 0;
        })) << "the window manager never took the window";
        return w;
    }

    // The root's child that holds a window: the window itself, or the frame the window manager put it in.
    ::Window topLevelOf(::Window w) {
        for (;;) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, w, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
    }

    // Whether every mapped window of this process is stacked above those top-level windows.
    bool ownWindowsAbove(const std::vector<::Window>& others) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        int highestOther = -1, lowestOwn = int(count);
        for (unsigned i = 0; i < count; ++i) {  // bottom to top
            if (std::find(others.begin(), others.end(), children[i]) != others.end()) highestOther = int(i);
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data);
            if (items == 1 && *reinterpret_cast<long*>(data) == getpid()) lowestOwn = std::min(lowestOwn, int(i));
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return highestOther >= 0 && lowestOwn < int(count) && lowestOwn > highestOther;
    }

    void tapKey() {
        const KeyCode code = XKeysymToKeycode(display, XK_F9);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }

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

TEST_F(OverlayWindowsTest, AClientActivatedUnderTheWindowManagerOrMappedPastItStaysCovered) {
    const ::Window editor = managedClient(200, 200, 400);
    ASSERT_TRUE(waitFor([&] { return clientColoured(screenPixel(300, 300)); }));
    // The program's wiring: the shield raised again whenever the window stack may have changed.
    auto workspace = std::make_shared<X11Workspace>(main);
    auto shield = makePrivacyShield({std::make_shared<RecordingSystemAudio>(), nullptr, displays, main, workspace});
    shield->show(false);
    ASSERT_TRUE(waitFor([&] { return dark(screenPixel(300, 300)); }));

    monitors->sendRootMessage("_NET_ACTIVE_WINDOW", {2, 0, 0}, editor);
    ASSERT_TRUE(waitFor([&] { return monitors->activeWindow() == editor; }));
    // A window mapped past the window manager, as a menu is, lands on top of the stack.
    const ::Window popup = client(1000, 300, 200);
    EXPECT_TRUE(waitFor([&] { return ownWindowsAbove({topLevelOf(editor), popup}); }));
    EXPECT_TRUE(waitFor([&] { return dark(screenPixel(300, 300)) && dark(screenPixel(1100, 400)); }));
    shield->hide();
}

TEST_F(OverlayWindowsTest, ADoubleClickOnAnyMonitorDismissesTheShield) {
    auto surface = std::make_shared<QtShieldSurface>([d = displays] { return d->compositing(); });
    auto shield = PrivacyShield::create(
        {std::make_shared<RecordingSystemAudio>(), surface, nullptr, displays, main, Clock::system()});
    shield->show(false);
    ASSERT_TRUE(waitFor([&] { return dark(screenPixel(500, 300)) && dark(screenPixel(1440 + 500, 300)); }));
    // On the monitor without the ring: every panel takes the clicks.
    click(1440 + 500, 300);
    click(1440 + 500, 300);
    EXPECT_TRUE(waitFor([&] { return !shield->isActive(); }));
    EXPECT_TRUE(waitFor([&] { return clientColoured(screenPixel(1440 + 500, 300)); }));
}

}  // namespace
}  // namespace tavlin
