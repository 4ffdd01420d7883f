// Screenshots of the Xvfb screen through the X11 backend and the screenshot service.
#include "tests/screenshots/screenshot_rig.h"

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/support/x11/x_display_test.h"

#include <X11/Xlib.h>

namespace tavlin {
namespace {

// Plain coloured squares on the screen, outside any window manager's reach.
class ColourSquares {
  public:
    ColourSquares() : display_(XOpenDisplay(nullptr)) {}
    ~ColourSquares() {
        if (!display_) return;
        for (::Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }

    // A size × size square of the colour (0xRRGGBB) with its top left at the root point.
    void paint(int rootX, int rootY, int size, unsigned long colour) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = colour;
        const ::Window w = XCreateWindow(display_, DefaultRootWindow(display_), rootX, rootY, unsigned(size),
                                         unsigned(size), 0, CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, w);
        XSync(display_, False);
        windows_.push_back(w);
    }

    bool ok() const { return display_ != nullptr; }

  private:
    ::Display* display_;
    std::vector<::Window> windows_;
};

class ScreenshotX11Test : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        setTwoMonitorsPrimaryOnTheRight();
        ASSERT_TRUE(squares.ok());
        // Left monitor: red at its pixel (100, 100); right (main) monitor: green at its pixel (60, 50).
        squares.paint(100, 100, 20, 0xff0000);
        squares.paint(640 + 60, 50, 20, 0x00ff00);

        displays = std::make_shared<X11Displays>();
        ASSERT_EQ(displays->activeDisplays().size(), 2u);
        capture = std::make_shared<X11ScreenCapture>(displays);
        ASSERT_TRUE(capture->available());
        ScreenshotService::Dependencies d;
        d.shotsDir = dir.path() / "shots";
        d.screenCapture = capture;
        d.displays = displays;
        d.pointerLocation = [this]() -> std::optional<Point> {
            const XPointerState p = x.pointer();
            return displays->fromRoot({double(p.x), double(p.y)});
        };
        service = std::make_unique<ScreenshotService>(std::move(d));
    }

    QImage shotImage(const ScreenCaptureService::CaptureResult& result) {
        EXPECT_TRUE(result.shot) << result.error.value_or("");
        if (!result.shot) return {};
        const auto data = service->shotData(result.shot->id);
        EXPECT_TRUE(data);
        if (!data) return {};
        EXPECT_EQ(data->mimeType, "image/png");
        return shot_images::decodeBytes(data->data);
    }

    ScreenCaptureService::CaptureResult take(ScreenCaptureService::CaptureRequest request) {
        return captureAndWait(*service, std::move(request));
    }

    TempDir dir{"tavlin-x11-shots"};
    ColourSquares squares;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<X11ScreenCapture> capture;
    std::unique_ptr<ScreenshotService> service;
};

TEST_F(ScreenshotX11Test, EachMonitorIsCapturedAtItsOwnPixels) {
    const auto listed = service->activeDisplays();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].isMain);
    EXPECT_EQ((std::tuple{listed[0].x, listed[0].width, listed[0].height}),
              (std::tuple<int64_t, int64_t, int64_t>{0, 640, 800}));
    EXPECT_EQ(listed[1].x, -640);
    EXPECT_EQ(listed[0].scale, 1.0);

    const auto main = take(ScreenshotRig::request(0));
    EXPECT_EQ(main.via, "sck");
    const QImage right = shotImage(main);
    EXPECT_EQ(right.size(), QSize(640, 800));
    EXPECT_EQ(right.pixel(65, 55) & 0xffffff, 0x00ff00u);
    EXPECT_NE(right.pixel(59, 49) & 0xffffff, 0x00ff00u);  // just outside the square

    const auto side = take(ScreenshotRig::request(1));
    const QImage left = shotImage(side);
    EXPECT_EQ(left.size(), QSize(640, 800));
    EXPECT_EQ(side.shot->screenIndex, 1);
    EXPECT_EQ(left.pixel(100, 100) & 0xffffff, 0xff0000u);
    EXPECT_EQ(left.pixel(119, 119) & 0xffffff, 0xff0000u);
    EXPECT_NE(left.pixel(120, 120) & 0xffffff, 0xff0000u);
}

TEST_F(ScreenshotX11Test, FollowCursorTakesTheMonitorUnderThePointer) {
    x.warp(300, 400);  // on the left monitor
    x.waitForPointer([](const XPointerState& p) { return p.x == 300 && p.y == 400; });
    const auto result = take(ScreenshotRig::request(0, true));
    const QImage left = shotImage(result);
    EXPECT_EQ(result.shot->screenIndex, 1);
    EXPECT_EQ(left.pixel(110, 110) & 0xffffff, 0xff0000u);
    // The written file holds the same picture.
    service->flushPendingDiskWrites();
    EXPECT_EQ(shot_images::decodeFile(result.shot->fileURL).pixel(110, 110) & 0xffffff, 0xff0000u);
}

// Grabs lend their buffers to the pictures: a picture still held must keep its pixels while later
// grabs run, and after the capture itself has gone.
TEST_F(ScreenshotX11Test, AHeldPictureKeepsItsPixelsThroughLaterGrabsAndAfterTheCapture) {
    const std::optional<DisplayInfo> main = displays->mainDisplay();
    ASSERT_TRUE(main);
    const CaptureDisplay target{main->id, 640, 800};
    auto grab = [&](int width, int height) {
        auto result = capture->captureImage(target, std::nullopt, width, height);
        EXPECT_TRUE(std::holds_alternative<ScreenImage>(result));
        if (!std::holds_alternative<ScreenImage>(result)) return QImage();
        return shot_images::fromScreenImage(std::move(std::get<ScreenImage>(result)));
    };
    const QImage first = grab(640, 800);
    squares.paint(640 + 60, 50, 20, 0x0000ff);  // over the green square
    const QImage second = grab(640, 800);
    const QImage half = grab(320, 400);
    ASSERT_FALSE(first.isNull() || second.isNull() || half.isNull());
    service.reset();
    capture.reset();
    EXPECT_EQ(first.pixel(65, 55) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(second.pixel(65, 55) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(half.size(), QSize(320, 400));
    EXPECT_EQ(half.pixel(35, 30) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(shot_images::encodePNG(first).has_value(), true);
}

}  // namespace
}  // namespace tavlin
