#include <gtest/gtest.h>

#include <atomic>

#include "platform/x11/x11_displays.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"

// Xlib's macros clash with GoogleTest's names: its headers come last.
#include <X11/Xlib.h>

namespace tavlin {
namespace {

class X11DisplaysCompositingTest : public XDisplayTest {};

// A compositing manager announces itself by owning the screen's _NET_WM_CM_S<n> selection.
TEST_F(X11DisplaysCompositingTest, ReportsTheCompositorSelectionAndItsChanges) {
    X11Displays displays;
    std::atomic<int> changes{0};
    const auto id = displays.addChangeObserver([&] { changes.fetch_add(1); });
    EXPECT_FALSE(displays.compositing());

    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    XSetSelectionOwner(display, XInternAtom(display, name.c_str(), False), owner, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(waitUntil([&] { return changes.load() >= 1; }));
    EXPECT_TRUE(displays.compositing());

    const int before = changes.load();
    XCloseDisplay(display);
    EXPECT_TRUE(waitUntil([&] { return changes.load() > before; }));
    EXPECT_FALSE(displays.compositing());
    displays.removeChangeObserver(id);
}

}  // namespace
}  // namespace tavlin
