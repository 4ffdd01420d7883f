// The selection frame as a real window on the display with a compositor: dims over another program's
// window, the light inner border, the badge, annotations, moves by drag updates, and hiding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <variant>

#include "TavlinMac/overlays/qt/qt_frame_surface.h"
#include "TavlinMac/overlays/selection_frame.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/support/x11/x_test_display.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The leak suppression for libdbus that Qt's X plugin needs is defined once in this program, beside the
// shield's tests.

namespace tavlin {
namespace {

constexpr unsigned long clientColour = 0x20c040;

struct Rgb {
    int r, g, b;
};

bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

LiveOverlayAnnotation drawing(std::string kind, std::vector<std::vector<double>> points) {
    LiveOverlayAnnotation a;
    a.kind = std::move(kind);
    a.color = {1, 0, 0, 1};
    a.lineWidth = 0.005;
    a.points = std::move(points);
    return a;
}

TEST(FrameWindow, ShowsDimsBorderBadgeAndAnnotationsMovesAndHides) {
    const char* overlayDisplay = std::getenv("TAVLIN_OVERLAY_DISPLAY");
    ASSERT_TRUE(overlayDisplay) << "scripts/test-env.sh starts the overlay display";
    ::setenv("DISPLAY", overlayDisplay, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    XTestDisplay monitors;
    monitors.setMonitors({{"TAVLIN-LEFT", {0, 0, 1440, 900}, true}, {"TAVLIN-RIGHT", {1440, 0, 1440, 900}, false}});
    int argc = 1;
    char name[] = "overlay_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = clientColour;
    const ::Window client = XCreateWindow(display, DefaultRootWindow(display), 420, 250, 600, 600, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, client);
    XSync(display, False);
    auto pixel = [&](int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return Rgb{-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    };
    auto clientColoured = [](Rgb c) { return c.r == 0x20 && c.g == 0xc0 && c.b == 0x40; };

    auto displays = std::make_shared<X11Displays>();
    ASSERT_TRUE(waitFor([&] { return displays->compositing(); })) << "xcompmgr runs on the overlay display";
    ASSERT_TRUE(waitFor([&] { return clientColoured(pixel(500, 300)); }));
    uint32_t left = 0;
    for (const DisplayInfo& d : displays->activeDisplays()) {
        if (d.bounds.x == 0 && d.bounds.width == 1440) left = d.id;
    }
    ASSERT_NE(left, 0u);

    auto frame = LiveSelectionFrame::create(
        {std::make_shared<QtFrameSurface>(displays, [displays] { return displays->compositing(); }), displays,
         std::make_shared<QtMainActor>(), Clock::system(), nullptr, nullptr});
    ASSERT_TRUE(frame->canDraw());
    // The route's update: a rectangle from (360, 225) to (1080, 675) and three annotations.
    frame->apply(left, NormalizedRect{0.25, 0.25, 0.5, 0.5},
                 {drawing("rect", {{0.3, 0.3}, {0.4, 0.4}}), drawing("pen", {{0.6, 0.6}, {0.65, 0.62}}),
                  drawing("arrow", {{0.5, 0.5}, {0.7, 0.5}})},
                 true);
    Rgb dimmed{}, border{}, stroke{};
    EXPECT_TRUE(waitFor([&] {
        dimmed = pixel(500, 700);  // the client, below the rectangle
        border = pixel(700, 225);  // the inner border's top row
        stroke = pixel(432, 315);  // the drawn rectangle's left side
        return dimmed.g > 0x60 && dimmed.g < 0xa0 && border.r > 200 && border.b > 200 && stroke.r > 180 &&
               stroke.g < 120;
    })) << dimmed.g << " " << border.r << "," << border.b << " " << stroke.r << "," << stroke.g;
    EXPECT_TRUE(clientColoured(pixel(500, 400)));  // inside the rectangle: untouched
    // The badge sits above the top left corner, white text on a dark pill over the black screen.
    int brightest = 0;
    for (int y = 180; y < 222; ++y) {
        for (int x = 366; x < 470; ++x) {
            const Rgb c = pixel(x, y);
            brightest = std::max(brightest, std::min({c.r, c.g, c.b}));
        }
    }
    EXPECT_GT(brightest, 150);
    EXPECT_TRUE(frame->isWindowVisible());

    // A capture leaving this program out does not show the frame.
    X11ScreenCapture capture(displays);
    auto shot = capture.captureImage({left, 1440, 900}, getpid(), 1440, 900);
    ASSERT_TRUE(std::holds_alternative<ScreenImage>(shot));
    const auto& image = std::get<ScreenImage>(shot);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.data() + 700 * image.bytesPerLine)[500] & 0xffffff,
              clientColour);

    // A drag update moves it and takes the annotations away.
    frame->update(true, left, 0.1, 0.1, 0.3, 0.3);
    EXPECT_TRUE(waitFor([&] {
        const Rgb top = pixel(300, 90);
        return top.r > 200 && top.b > 200 && clientColoured(pixel(432, 315)) && clientColoured(pixel(500, 300));
    }));
    frame->update(false, std::nullopt, 0, 0, 0, 0);
    EXPECT_TRUE(waitFor([&] { return clientColoured(pixel(500, 700)) && !frame->isWindowVisible(); }));

    frame.reset();
    XDestroyWindow(display, client);
    XCloseDisplay(display);
    monitors.clearMonitors();
}

}  // namespace
}  // namespace tavlin
