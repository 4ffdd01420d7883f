#include <gtest/gtest.h>
#include <unistd.h>

#include <variant>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/support/x11/x_display_test.h"

// Xlib's macros clash with GoogleTest's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

}  // namespace
}  // namespace tavlin
