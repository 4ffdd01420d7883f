#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/screenshots/screenshot_service.h"
#include "TavlinMac/screenshots/shot_images.h"
#include "base/clock.h"
#include "tests/screenshots/scripted_clipboard.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_screen_capture_platform.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

// The prefix and 8 lower-case hexadecimal digits.
inline bool isShotID(const std::string& id, const std::string& prefix) {
    if (id.size() != prefix.size() + 8 || id.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(id.begin() + long(prefix.size()), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A width × height picture: a pattern, so that even small ones take some bytes.
inline QImage patternOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 91) & 0xFF, (x * y) & 0xFF));
    }
    return image;
}

inline std::string pngOf(int width, int height) {
    return *shot_images::encodePNG(patternOf(width, height));
}

inline std::string jpegOf(int width, int height) {
    return *shot_images::encodeJPEG(patternOf(width, height), 0.9);
}

// Background writes that wait until the test runs them.
struct HeldDiskWrites {
    std::shared_ptr<std::vector<std::function<void()>>> tasks =
        std::make_shared<std::vector<std::function<void()>>>();
    std::function<void(std::function<void()>)> executor() {
        return [tasks = tasks](std::function<void()> task) { tasks->push_back(std::move(task)); };
    }
    void runAll() {
        auto pending = std::move(*tasks);
        tasks->clear();
        for (auto& task : pending) task();
    }
};

// The result of one capture, waited for.
inline ScreenCaptureService::CaptureResult captureAndWait(ScreenCaptureService& service,
                                                          ScreenCaptureService::CaptureRequest request) {
    auto promise = std::make_shared<std::promise<ScreenCaptureService::CaptureResult>>();
    auto future = promise->get_future();
    service.capture(std::move(request), [promise](auto result) { promise->set_value(std::move(result)); });
    // A guard against a hang, not a measure.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the capture never finished";
        return {};
    }
    return future.get();
}

// The screenshot service over fakes: a manual clock, a scripted clipboard, a fake platform with one
// 1512 × 982 display (id 1) that lists this program, and a fresh shots folder.
struct ScreenshotRig {
    static constexpr int32_t selfPID = 4242;

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>("tavlin-shots");
    std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>(clock);
    std::shared_ptr<FakeScreenCapturePlatform> platform = std::make_shared<FakeScreenCapturePlatform>();
    std::shared_ptr<FakeDisplays> displays =
        std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{makeDisplay(1, {0, 0, 1512, 982}, true)});
    std::optional<Point> pointer;
    std::unique_ptr<ScreenshotService> service;

    explicit ScreenshotRig(std::function<void(std::function<void()>)> diskExecutor = {}) {
        platform->setContent({{{1, 1512, 982}}, {selfPID}});
        make(std::move(diskExecutor));
    }

    static ScreenCaptureService::CaptureRequest request(
        std::optional<int64_t> screenIndex, bool followCursor = false, std::optional<uint32_t> displayID = {},
        ScreenCapturePreference preference = ScreenCapturePreference::automatic) {
        ScreenCaptureService::CaptureRequest r;
        r.screenIndex = screenIndex;
        r.followCursor = followCursor;
        r.displayID = displayID;
        r.preference = preference;
        return r;
    }

    std::filesystem::path shotsDir() const { return dir->path() / "shots"; }

    void make(std::function<void(std::function<void()>)> diskExecutor = {}) {
        service.reset();
        ScreenshotService::Dependencies d;
        d.shotsDir = shotsDir();
        d.clipboard = clipboard;
        d.screenCapture = platform;
        d.displays = displays;
        d.clock = clock;
        d.pointerLocation = [this] { return pointer; };
        d.diskExecutor = std::move(diskExecutor);
        d.selfPID = selfPID;
        service = std::make_unique<ScreenshotService>(std::move(d));
    }

    ScreenCaptureService::CaptureResult capture(ScreenCaptureService::CaptureRequest request) {
        return captureAndWait(*service, std::move(request));
    }

    StoredShot store(const std::string& bytes, bool deferWrite = false, const std::string& prefix = "e") {
        ShotOutcome outcome = service->storeImageData(bytes, prefix, 0, deferWrite);
        EXPECT_TRUE(std::holds_alternative<StoredShot>(outcome));
        return std::holds_alternative<StoredShot>(outcome) ? std::get<StoredShot>(outcome) : StoredShot{};
    }
};

}  // namespace tavlin
