// The eyedropper on a fake screen, pointer, displays and clipboard, with the clock moved by hand.

#include "TavlinMac/overlays/eyedropper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/fake_clipboard_service.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_screen_capture_platform.h"

namespace tavlin {
namespace {

struct Report {
    bool active;
    int r, g, b;
    bool operator==(const Report&) const = default;
};

struct Harness {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeScreenCapturePlatform> capture = std::make_shared<FakeScreenCapturePlatform>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>(nullptr, Point{100, 100});
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{
        makeDisplay(1, Rect{0, 0, 1280, 800}, true), makeDisplay(2, Rect{1280, 0, 640, 480})});
    std::shared_ptr<FakeClipboardService> clipboard = std::make_shared<FakeClipboardService>();
    std::shared_ptr<SampledEyedropper> eyedropper =
        SampledEyedropper::create({capture, poster, displays, clipboard, clock});
    std::mutex mutex;
    std::vector<Report> reports;
    // What the clipboard held when each report came.
    std::vector<std::optional<std::string>> clipboardAtReport;

    Harness() {
        eyedropper->setOnColorUpdate([this](bool active, uint8_t r, uint8_t g, uint8_t b) {
            std::lock_guard lock(mutex);
            reports.push_back({active, r, g, b});
            clipboardAtReport.push_back(clipboard->text());
        });
    }
    ~Harness() {
        eyedropper->stop(false);
        eyedropper->settle();
    }
    void colour(uint32_t rgb) { capture->setColour(0xff000000u | rgb); }
    // One sampling tick.
    void tick() {
        clock->advance(SampledEyedropper::tickSeconds);
        eyedropper->settle();
    }
    std::vector<Report> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(reports, {});
    }
};

TEST(Eyedropper, WithoutScreenAccessNothingStarts) {
    Harness h;
    h.capture->setPreflight(false);
    const EyedropperActionResponse response = h.eyedropper->start();
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.screenRecordingGranted);
    EXPECT_EQ(response.error, "screen_recording_required");
    EXPECT_FALSE(response.hex);
    EXPECT_FALSE(h.eyedropper->sampling());
    EXPECT_TRUE(h.capture->calls().empty());
}

TEST(Eyedropper, ReportsChangesOfTwoStepsAndCommitsTheLastColour) {
    Harness h;
    h.colour(0x102030);
    const EyedropperActionResponse started = h.eyedropper->start();
    EXPECT_TRUE(started.ok);
    EXPECT_EQ(started.hex, "#80C6FF");
    EXPECT_EQ(started.r, 128);
    EXPECT_TRUE(h.eyedropper->sampling());

    h.tick();
    EXPECT_EQ(h.taken(), (std::vector<Report>{{true, 0x10, 0x20, 0x30}}));
    h.colour(0x112030);  // one step: stored, never reported
    h.tick();
    h.tick();
    EXPECT_TRUE(h.taken().empty());
    h.colour(0x1E90FF);
    h.tick();
    EXPECT_EQ(h.taken(), (std::vector<Report>{{true, 30, 144, 255}}));

    // The block read is the one a quarter-size pixel covers: 1280 / 320 = 4 points at (100, 100).
    const std::vector<std::string> calls = h.capture->calls();
    EXPECT_EQ(calls.back(), "region 100 100 4 4");

    const EyedropperActionResponse committed = h.eyedropper->commit();
    EXPECT_TRUE(committed.ok);
    EXPECT_EQ(committed.hex, "#1E90FF");
    EXPECT_EQ(h.clipboard->text(), "#1E90FF");
    EXPECT_EQ(h.taken(), (std::vector<Report>{{false, 30, 144, 255}}));
    // The inactive report came before the clipboard held the colour.
    EXPECT_EQ(h.clipboardAtReport.back(), std::nullopt);
    EXPECT_FALSE(h.eyedropper->sampling());

    // Without a session: refused, and the inactive colour goes out once more.
    const EyedropperActionResponse again = h.eyedropper->commit();
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "not_active");
    EXPECT_EQ(h.taken(), (std::vector<Report>{{false, 30, 144, 255}}));
}

TEST(Eyedropper, FollowsThePointerOntoAnotherDisplayInTheSameSession) {
    Harness h;
    ASSERT_TRUE(h.eyedropper->start().ok);
    EXPECT_EQ(h.eyedropper->activeDisplayID(), 1u);
    h.poster->setPointer(Point{1600, 240});
    for (int i = 0; i < 8; ++i) h.tick();
    EXPECT_EQ(h.eyedropper->activeDisplayID(), 2u);
    EXPECT_TRUE(h.eyedropper->sampling());
    h.tick();
    h.tick();
    // 640 points wide: 160 columns of 4; the pointer is 320 points in.
    EXPECT_EQ(h.capture->calls().back(), "region 1600 240 4 4");
    // Edges read the last block; the pointer left of the display the first.
    h.poster->setPointer(Point{1919.9, 479.9});
    h.tick();
    EXPECT_EQ(h.capture->calls().back(), "region 1916 476 4 4");
}

TEST(Eyedropper, TheWatchdogEndsASessionAfter20Seconds) {
    Harness h;
    ASSERT_TRUE(h.eyedropper->start().ok);
    h.clock->advance(19.9);
    h.eyedropper->settle();
    EXPECT_TRUE(h.eyedropper->sampling());
    h.taken();
    h.clock->advance(0.2);
    h.eyedropper->settle();
    EXPECT_FALSE(h.eyedropper->sampling());
    const std::vector<Report> reports = h.taken();
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.back().active);
}

TEST(Eyedropper, AStopDuringASlowStartLeavesNothingRunning) {
    Harness h;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool entered = false;
    bool open = false;
    h.capture->holdRegionReads([&] {
        std::unique_lock lock(gateMutex);
        entered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return open; });
    });
    auto started = std::async(std::launch::async, [&] { return h.eyedropper->start(); });
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    h.eyedropper->stop(true);
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    const EyedropperActionResponse response = started.get();
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.error, "stream_start_failed");
    h.capture->holdRegionReads(nullptr);
    h.eyedropper->settle();
    const size_t reads = h.capture->calls().size();
    for (int i = 0; i < 5; ++i) h.tick();
    EXPECT_FALSE(h.eyedropper->sampling());
    EXPECT_EQ(h.capture->calls().size(), reads);
}

TEST(Eyedropper, HexTextIsUpperCase) {
    EXPECT_EQ(SampledEyedropper::hexString(128, 198, 255), "#80C6FF");
    EXPECT_EQ(SampledEyedropper::hexString(0, 10, 171), "#000AAB");
}

}  // namespace
}  // namespace tavlin
