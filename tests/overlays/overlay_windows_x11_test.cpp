// The overlay windows on a display without a compositing manager: opaque, and shaped so that what
// must stay visible shows through holes in them.
#include <fcntl.h>
#include <poll.h>

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <variant>

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/overlays/overlay_fakes.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include "tests/overlays/overlay_screen.h"

// Qt's X platform plugin opens a D-Bus connection through libdbus, which keeps an allocation for the
// life of the process that nobody frees at exit, by design of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace tavlin {
namespace {

// Another program's window that the server does not paint (it has no background): its client fills
// it with the client's colour a while after each exposure, as a busy program would.
class SlowPainter {
  public:
    SlowPainter(QRect area, std::chrono::milliseconds delay) : delay_(delay) {
        display_ = XOpenDisplay(nullptr);
        if (!display_ || ::pipe2(stop_, O_CLOEXEC) != 0) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixmap = None;
        a.event_mask = ExposureMask;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), area.x(), area.y(), unsigned(area.width()),
                                unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
        XMapRaised(display_, window_);
        XFlush(display_);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowPainter() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        if (display_) XCloseDisplay(display_);
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }

  private:
    void run() {
        GC gc = XCreateGC(display_, window_, 0, nullptr);
        XSetForeground(display_, gc, clientColour);
        std::optional<std::chrono::steady_clock::time_point> paintAt;
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == Expose && !paintAt) paintAt = std::chrono::steady_clock::now() + delay_;
            }
            int wait = -1;
            if (paintAt) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= *paintAt) {
                    XFillRectangle(display_, window_, gc, 0, 0, 4096, 4096);
                    XFlush(display_);
                    paintAt.reset();
                    continue;
                }
                wait = int(std::chrono::ceil<std::chrono::milliseconds>(*paintAt - now).count());
            }
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(fds, 2, wait);
            if (fds[1].revents) break;
        }
        XFreeGC(display_, gc);
    }

    std::chrono::milliseconds delay_;
    ::Display* display_ = nullptr;
    ::Window window_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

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

TEST_F(ShapedOverlaysTest, TheFirstCaptureLeavingTheShieldOutWaitsForTheWindowsToPaintAgain) {
    SlowPainter painter(QRect(centre.x() - 100, centre.y() - 100, 200, 200), std::chrono::milliseconds(150));
    // Beside the shield's ring at the centre.
    const QPoint spot = centre + QPoint(50, 50);
    ASSERT_TRUE(waitFor([&] { return clientColoured(screenPixel(spot.x(), spot.y())); }));
    auto surface = std::make_shared<QtShieldSurface>([d = displays] { return d->compositing(); });
    auto shield = PrivacyShield::create(
        {std::make_shared<RecordingSystemAudio>(), surface, nullptr, displays, main, Clock::system()});
    shield->show(false);
    ASSERT_TRUE(waitFor([&] { return dark(screenPixel(spot.x(), spot.y())); }));

    // The first picture without this program's windows: the painter's window as it paints itself, not
    // the copy of the veil its new pixmap started with.
    X11ScreenCapture capture(displays);
    const auto primary = displays->mainDisplay();
    ASSERT_TRUE(primary);
    const int w = int(primary->bounds.width), h = int(primary->bounds.height);
    auto shot = capture.captureImage({primary->id, w, h}, getpid(), w, h);
    ASSERT_TRUE(std::holds_alternative<ScreenImage>(shot));
    const auto& image = std::get<ScreenImage>(shot);
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(image.data() +
                                                             size_t(spot.y() - int(primary->bounds.y)) * image.bytesPerLine)
        [spot.x() - int(primary->bounds.x)];
    EXPECT_EQ(pixel & 0xffffff, clientColour);
    shield->hide();
}

}  // namespace
}  // namespace tavlin
