#include "platform/x11/x11_global_key_monitor.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavlin {
namespace {

class X11GlobalKeyMonitorTest : public XDisplayTest {
  protected:
    void tap() {
        ::Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const KeyCode code = XKeysymToKeycode(display, XK_F9);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        XCloseDisplay(display);
    }
};

TEST_F(X11GlobalKeyMonitorTest, ReportsPressesWhileStartedOnly) {
    X11GlobalKeyMonitor monitor;
    std::atomic<int> presses{0};
    ASSERT_TRUE(monitor.start([&] { presses.fetch_add(1); }));
    tap();
    EXPECT_TRUE(waitUntil([&] { return presses.load() == 1; }));
    tap();
    EXPECT_TRUE(waitUntil([&] { return presses.load() == 2; }));
    monitor.stop();
    tap();
    // A press after the stop reaches nobody: a fresh monitor sees the next one and the old count stays.
    std::atomic<int> later{0};
    ASSERT_TRUE(monitor.start([&] { later.fetch_add(1); }));
    tap();
    EXPECT_TRUE(waitUntil([&] { return later.load() == 1; }));
    EXPECT_EQ(presses.load(), 2);
}

}  // namespace
}  // namespace tavlin
