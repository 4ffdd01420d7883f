#include <gtest/gtest.h>
#include <unistd.h>

#include <variant>
#include <vector>

#include "base/clock.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/support/x11/x_display_test.h"

// Xlib's macros clash with GoogleTest's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

namespace tavlin {
namespace {

// Plain coloured squares that name a process as their owner.
class OwnedSquares {
  public:
    OwnedSquares() : display_(XOpenDisplay(nullptr)) {}
    ~OwnedSquares() {
        if (!display_) return;
        for (::Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }
    void paint(int x, int y, int size, unsigned long colour, long pid) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = colour;
        const ::Window w = XCreateWindow(display_, DefaultRootWindow(display_), x, y, unsigned(size), unsigned(size), 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                         &attributes);
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(display_, w);
        XSync(display_, False);
        windows_.push_back(w);
    }
    bool ok() const { return display_ != nullptr; }
    ::Window last() const { return windows_.back(); }

  private:
    ::Display* display_;
    std::vector<::Window> windows_;
};

class ScreenCaptureExclusionTest : public XDisplayTest {
  protected:
    uint32_t pixel(std::optional<int32_t> excluded, int x, int y) {
        const auto displays = std::make_shared<X11Displays>();
        X11ScreenCapture capture(displays);
        const DisplayInfo main = displays->activeDisplays().front();
        const CaptureDisplay target{main.id, int(main.bounds.width), int(main.bounds.height)};
        auto result = capture.captureImage(target, excluded, target.width, target.height);
        const auto* image = std::get_if<ScreenImage>(&result);
        if (!image) return 0;
        return reinterpret_cast<const uint32_t*>(image->data() + size_t(y) * image->bytesPerLine)[x] & 0xffffff;
    }
};

TEST_F(ScreenCaptureExclusionTest, CapturesLeaveTheExcludedProcessesWindowsOut) {
    OwnedSquares squares;
    ASSERT_TRUE(squares.ok());
    const long other = getpid() + 100000;
    squares.paint(200, 200, 100, 0x0000ff, other);
    squares.paint(220, 220, 40, 0xff0000, getpid());  // ours, over the other's

    EXPECT_EQ(pixel(std::nullopt, 230, 230), 0xff0000u);
    EXPECT_EQ(pixel(getpid(), 230, 230), 0x0000ffu);
    EXPECT_EQ(pixel(getpid(), 290, 290), 0x0000ffu);
    // Another process excluded: ours stays in the picture.
    EXPECT_EQ(pixel(int32_t(other + 1), 230, 230), 0xff0000u);
}

// Whether another client can name the window's off-screen pixmap, which only a redirected window has.
bool redirectedForOthers(::Window window) {
    ::Display* other = XOpenDisplay(nullptr);
    if (!other) return false;
    static int errors = 0;
    errors = 0;
    XSync(other, False);
    const auto previous = XSetErrorHandler([](::Display*, XErrorEvent*) {
        ++errors;
        return 0;
    });
    const Pixmap pixmap = XCompositeNameWindowPixmap(other, window);
    XSync(other, False);
    const bool named = errors == 0;
    if (named) XFreePixmap(other, pixmap);
    XSync(other, False);
    XSetErrorHandler(previous);
    XCloseDisplay(other);
    return named;
}

TEST_F(ScreenCaptureExclusionTest, TheRedirectionAScreenshotNeedsEndsAfterAnIdleAndWithTheCapture) {
    OwnedSquares squares;
    ASSERT_TRUE(squares.ok());
    squares.paint(200, 200, 100, 0x0000ff, getpid() + 100000);
    const ::Window others = squares.last();
    squares.paint(220, 220, 40, 0xff0000, getpid());
    // On a display without a compositing manager nothing else redirects the windows.
    ASSERT_FALSE(redirectedForOthers(others));

    const auto displays = std::make_shared<X11Displays>();
    const DisplayInfo main = displays->activeDisplays().front();
    const CaptureDisplay target{main.id, int(main.bounds.width), int(main.bounds.height)};
    const auto clock = std::make_shared<ManualClock>();
    const double idle = X11ScreenCapture::redirectIdleSeconds;
    auto capture = std::make_unique<X11ScreenCapture>(displays, clock);
    auto leaveUsOut = [&] {
        EXPECT_TRUE(std::holds_alternative<ScreenImage>(
            capture->captureImage(target, getpid(), target.width, target.height)));
    };
    auto after = [&](double seconds) {
        clock->advance(seconds);
        capture->settleIdleChecks();
        return redirectedForOthers(others);
    };

    // A capture that shows our windows needs no redirection.
    ASSERT_TRUE(std::holds_alternative<ScreenImage>(capture->captureImage(target, std::nullopt, 64, 64)));
    EXPECT_FALSE(redirectedForOthers(others));

    leaveUsOut();
    EXPECT_TRUE(redirectedForOthers(others));
    EXPECT_TRUE(after(idle * 0.75));
    // Another capture, then region reads such as an eyedropper session makes, each within the idle.
    leaveUsOut();
    EXPECT_TRUE(after(idle * 0.75));
    for (int read = 0; read < 4; ++read) {
        ASSERT_TRUE(std::holds_alternative<ScreenImage>(capture->captureRegion(Rect{250, 250, 1, 1})));
        EXPECT_TRUE(after(idle * 0.75)) << "read " << read;
    }
    EXPECT_FALSE(after(idle * 0.5)) << "still redirected a whole idle after the last capture";

    // The next capture redirects again and still leaves us out; the capture's end undoes it at once.
    const auto shot = capture->captureImage(target, getpid(), target.width, target.height);
    const auto* image = std::get_if<ScreenImage>(&shot);
    ASSERT_TRUE(image);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image->data() + 230 * image->bytesPerLine)[230] & 0xffffff, 0x0000ffu);
    EXPECT_TRUE(redirectedForOthers(others));
    capture.reset();
    EXPECT_FALSE(redirectedForOthers(others));
}

}  // namespace
}  // namespace tavlin
