// The eyedropper over a real X screen: another program's windows in known colours, the pointer moved
// with XTest, two virtual monitors.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "TavlinMac/overlays/eyedropper.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/support/fake_clipboard_service.h"
#include "tests/support/x11/x_test_display.h"

// Xlib's macros clash with GoogleTest's names: its headers come last.
#include <X11/Xlib.h>

namespace tavlin {
namespace {

using Steady = std::chrono::steady_clock;

struct Report {
    bool active;
    uint32_t rgb;
    Steady::time_point at;
};

class Reports {
  public:
    void add(bool active, uint8_t r, uint8_t g, uint8_t b) {
        std::lock_guard lock(mutex_);
        list_.push_back({active, (uint32_t(r) << 16) | (uint32_t(g) << 8) | b, Steady::now()});
        changed_.notify_all();
    }
    // Waits, for a generous while, for a report of that colour and activity after the first `from`.
    bool waitFor(bool active, uint32_t rgb, size_t from = 0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (size_t i = from; i < list_.size(); ++i) {
                if (list_[i].active == active && list_[i].rgb == rgb) return true;
            }
            return false;
        });
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return list_.size();
    }
    std::vector<Report> all() {
        std::lock_guard lock(mutex_);
        return list_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> list_;
};

TEST(EyedropperOnX, ReportsTheColoursUnderThePointerAcrossMonitorsAndCommits) {
    XTestDisplay scene;
    ASSERT_FALSE(scene.error()) << *scene.error();
    scene.setMonitors({{"TAVLIN-EYE-LEFT", {0, 0, 640, 800}, true}, {"TAVLIN-EYE-RIGHT", {640, 0, 640, 800}, false}});

    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<::Window> windows;
    for (const auto& [x, colour] : std::vector<std::pair<int, unsigned long>>{{100, 0x1E90FF}, {800, 0x804020}}) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = colour;
        windows.push_back(XCreateWindow(display, DefaultRootWindow(display), x, 100, 300, 300, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes));
        XMapRaised(display, windows.back());
    }
    XSync(display, False);

    auto displays = std::make_shared<X11Displays>();
    auto clipboard = std::make_shared<FakeClipboardService>();
    auto eyedropper = SampledEyedropper::create({std::make_shared<X11ScreenCapture>(displays),
                                                 std::make_shared<X11EventPoster>(displays), displays, clipboard,
                                                 Clock::system()});
    Reports reports;
    eyedropper->setOnColorUpdate([&](bool active, uint8_t r, uint8_t g, uint8_t b) { reports.add(active, r, g, b); });

    scene.warp(250, 250);
    const EyedropperActionResponse started = eyedropper->start();
    ASSERT_TRUE(started.ok) << started.error.value_or("");
    EXPECT_EQ(started.hex, "#80C6FF");
    EXPECT_TRUE(reports.waitFor(true, 0x1E90FF));
    const uint32_t leftID = eyedropper->activeDisplayID();

    // Onto the second monitor: the same session reads there.
    scene.warp(950, 250);
    EXPECT_TRUE(reports.waitFor(true, 0x804020));
    EXPECT_NE(eyedropper->activeDisplayID(), leftID);
    const size_t back = reports.count();
    scene.warp(250, 250);
    ASSERT_TRUE(reports.waitFor(true, 0x1E90FF, back));

    const std::vector<Report> seen = reports.all();
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].at - seen[i - 1].at, std::chrono::milliseconds(35)) << i;
    }

    const EyedropperActionResponse committed = eyedropper->commit();
    EXPECT_TRUE(committed.ok);
    EXPECT_EQ(committed.hex, "#1E90FF");
    EXPECT_EQ(clipboard->text(), "#1E90FF");
    // The inactive report went out before commit answered.
    EXPECT_TRUE(reports.waitFor(false, 0x1E90FF, reports.count() - 1));
    EXPECT_FALSE(eyedropper->sampling());

    for (::Window w : windows) XDestroyWindow(display, w);
    XCloseDisplay(display);
    scene.clearMonitors();
}

TEST(EyedropperOnX, WithoutADisplayItAsksForScreenAccess) {
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":65000", 1);
    auto displays = std::make_shared<X11Displays>();
    auto eyedropper = SampledEyedropper::create({std::make_shared<X11ScreenCapture>(displays),
                                                 std::make_shared<X11EventPoster>(displays), displays,
                                                 std::make_shared<FakeClipboardService>(), Clock::system()});
    ::setenv("DISPLAY", saved.c_str(), 1);
    const EyedropperActionResponse response = eyedropper->start();
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.error, "screen_recording_required");
    EXPECT_FALSE(eyedropper->sampling());
}

}  // namespace
}  // namespace tavlin
