#pragma once

// What the tests of real overlay windows share: a Qt application on a test display, windows of another
// program in a known colour, the screen's pixels, and waits that keep Qt's event loop running.
// Include it after Qt's headers: Xlib's macros clash with their names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "tests/support/x11/x_test_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavlin {

// The colour of the other program's windows.
inline constexpr unsigned long clientColour = 0x20c040;

struct Rgb {
    int r, g, b;
};

class OverlayScreenTest : public ::testing::Test {
  protected:
    // Points this program, and the one Qt application it makes, at that display.
    static void startQt(const std::string& displayName) {
        ::setenv("DISPLAY", displayName.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "overlay_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void stopQt() {
        delete app;
        app = nullptr;
    }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (!display) return;
        for (::Window w : windows) XDestroyWindow(display, w);
        XCloseDisplay(display);
    }

    // A window of another program: a square of the client's colour, not mapped yet. Past the window
    // manager, or for it to manage.
    ::Window clientWindow(int x, int y, int size, bool pastWindowManager) {
        XSetWindowAttributes a{};
        a.override_redirect = pastWindowManager ? True : False;
        a.background_pixel = clientColour;
        const ::Window w = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(size), unsigned(size), 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        long pid = getpid() + 100000;
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        windows.push_back(w);
        return w;
    }

    // Another program's window mapped on top of the stack past any window manager.
    ::Window client(int x, int y, int size) {
        const ::Window w = clientWindow(x, y, size, true);
        XMapRaised(display, w);
        XSync(display, False);
        return w;
    }

    Rgb screenPixel(int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }

    // Runs Qt's event loop until the condition holds; false when it still does not after the bound.
    static bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms) return false;
            QTest::qWait(20);
        }
        return true;
    }

    static bool dark(Rgb c) { return c.r >= 0 && c.r < 50 && c.g < 50 && c.b < 50; }
    static bool clientColoured(Rgb c) { return c.r == 0x20 && c.g == 0xc0 && c.b == 0x40; }

    static inline QApplication* app = nullptr;
    ::Display* display = nullptr;
    std::vector<::Window> windows;
};

// The overlay display as two 1440×900 monitors side by side, the left one primary, with one Qt
// application on it, the other program's square on each monitor, and the compositing manager running.
class TwoMonitorOverlayTest : public OverlayScreenTest {
  protected:
    static void SetUpTestSuite() {
        const char* overlayDisplay = std::getenv("TAVLIN_OVERLAY_DISPLAY");
        ASSERT_TRUE(overlayDisplay) << "scripts/test-env.sh starts the overlay display";
        ::setenv("DISPLAY", overlayDisplay, 1);
        monitors = new XTestDisplay();
        monitors->setMonitors({{"TAVLIN-LEFT", {0, 0, 1440, 900}, true}, {"TAVLIN-RIGHT", {1440, 0, 1440, 900}, false}});
        startQt(overlayDisplay);
    }
    static void TearDownTestSuite() {
        stopQt();
        monitors->clearMonitors();
        delete monitors;
    }

    void SetUp() override {
        OverlayScreenTest::SetUp();
        // Under everything that comes later.
        client(420, 250, 600);
        client(1440 + 420, 250, 600);
        displays = std::make_shared<X11Displays>();
        ASSERT_TRUE(waitFor([&] { return displays->compositing(); })) << "xcompmgr runs on the overlay display";
    }

    static inline XTestDisplay* monitors = nullptr;
    std::shared_ptr<X11Displays> displays;
};

}  // namespace tavlin
