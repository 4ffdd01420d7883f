// The capture through the system's screen-to-clipboard shortcut, where a system has one, and the gate
// that runs such captures one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "TavlinMac/screenshots/async_serial_gate.h"
#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

// Records what happened when, in seconds of the rig's clock since the test began.
struct Timeline {
    explicit Timeline(std::shared_ptr<ManualClock> c) : clock(std::move(c)), start(clock->monotonic()) {}

    std::shared_ptr<ManualClock> clock;
    double start;
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> events;

    void note(const std::string& what) {
        std::lock_guard lock(mutex);
        events.emplace_back(what, std::round((clock->monotonic() - start) * 100) / 100);
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }
};

class ClipboardFallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.platform->setShortcut(true);
        rig.clipboard->setText("hello");
    }

    ScreenshotService::CaptureOutcome run(int64_t screenIndex, std::function<void()> onShortcut,
                                          std::shared_ptr<CaptureCancellation> cancellation = nullptr) {
        std::promise<ScreenshotService::CaptureOutcome> done;
        auto future = done.get_future();
        rig.service->captureViaClipboard(
            screenIndex,
            [&, onShortcut] {
                timeline.note("shortcut");
                if (onShortcut) onShortcut();
            },
            [&] { timeline.note("escape"); }, std::move(cancellation),
            [&](ScreenshotService::CaptureOutcome outcome) {
                timeline.note("done");
                done.set_value(std::move(outcome));
            });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    ScreenshotRig rig;
    Timeline timeline{rig.clock};
};

TEST_F(ClipboardFallbackTest, APictureArrivingSoonBecomesAShotAndTheUsersTextComesBack) {
    const auto outcome = run(1, [&] { rig.clipboard->arriveAfter(0.3, pngOf(100, 100)); });
    ASSERT_TRUE(outcome.shot) << outcome.error.value_or("");
    EXPECT_EQ(outcome.shot->id.substr(0, 4), "clip");
    EXPECT_EQ(outcome.shot->screenIndex, 1);
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"shortcut", "done"}));
    EXPECT_NEAR(timeline.events.back().second, 0.3, 0.02);
    EXPECT_EQ(rig.clipboard->text(), "hello");
    EXPECT_FALSE(rig.service->clipboardGateLocked());
}

TEST_F(ClipboardFallbackTest, AClipboardThatNeverChangesGetsEscapeThenASecondTryThenTheDenial) {
    const auto outcome = run(0, nullptr);
    EXPECT_FALSE(outcome.shot);
    EXPECT_EQ(outcome.error, "截屏失败：无法读取这台电脑的 X11 显示画面，塔林触控板需要 X11（Xorg）会话");
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"shortcut", "escape", "shortcut", "done"}));
    const double expected[] = {0, 2.5, 2.85, 5.35};
    for (size_t i = 0; i < timeline.events.size() && i < 4; ++i)
        EXPECT_NEAR(timeline.events[i].second, expected[i], 0.02) << timeline.events[i].first;
    // Nothing changed on the clipboard, so nothing was written back.
    EXPECT_TRUE(rig.clipboard->lines().empty());
}

TEST_F(ClipboardFallbackTest, ASmallPictureIsIgnoredAndTheClipboardIsRestoredAfterTheDenial) {
    int shortcuts = 0;
    const auto outcome = run(0, [&] {
        if (++shortcuts == 1) rig.clipboard->arriveAfter(0.1, pngOf(40, 40));
    });
    EXPECT_FALSE(outcome.shot);
    // The clipboard changed in the first attempt: no Escape.
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"shortcut", "shortcut", "done"}));
    EXPECT_NEAR(timeline.events.back().second, 5.0, 0.05);
    EXPECT_EQ(rig.clipboard->lines(), std::vector<std::string>{"restore hello"});
    EXPECT_EQ(rig.clipboard->text(), "hello");
}

TEST_F(ClipboardFallbackTest, CapturesTakeTurnsAndACancelledWaiterLeavesTheQueue) {
    std::promise<void> letFirstGo, firstPressed;
    auto firstMayGo = letFirstGo.get_future().share();
    std::promise<ScreenshotService::CaptureOutcome> first, second, third;
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto noteOrder = [&](const std::string& what) {
        std::lock_guard lock(orderMutex);
        order.push_back(what);
    };
    auto start = [&](const std::string& name, std::promise<ScreenshotService::CaptureOutcome>& done,
                     std::shared_ptr<CaptureCancellation> cancellation, bool hold) {
        rig.service->captureViaClipboard(
            0,
            [&, name, hold, firstMayGo] {
                noteOrder("shortcut " + name);
                if (hold) {
                    firstPressed.set_value();
                    firstMayGo.wait();
                }
                rig.clipboard->arriveAfter(0.1, pngOf(64, 64));
            },
            nullptr, std::move(cancellation),
            [&, name](ScreenshotService::CaptureOutcome outcome) {
                noteOrder("done " + name);
                done.set_value(std::move(outcome));
            });
    };
    start("A", first, nullptr, true);
    firstPressed.get_future().wait();
    auto cancelB = std::make_shared<CaptureCancellation>();
    start("B", second, cancelB, false);
    start("C", third, nullptr, false);
    EXPECT_EQ(rig.service->clipboardGateWaiters(), 2u);

    cancelB->cancel();
    const auto b = second.get_future().get();
    EXPECT_TRUE(b.cancelled);
    EXPECT_EQ(rig.service->clipboardGateWaiters(), 1u);

    letFirstGo.set_value();
    EXPECT_TRUE(first.get_future().get().shot);
    EXPECT_TRUE(third.get_future().get().shot);
    // C presses its key only once A has let the gate go (A's answer may be delivered after that).
    auto at = [&](const std::string& what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
    EXPECT_EQ(order.size(), 5u);
    EXPECT_LT(at("shortcut A"), at("done B"));
    EXPECT_LT(at("done B"), at("shortcut C"));
    EXPECT_LT(at("shortcut C"), at("done C"));
    EXPECT_FALSE(rig.service->clipboardGateLocked());
}

TEST_F(ClipboardFallbackTest, ACaptureCancelledWhileHoldingTheGateStillReleasesIt) {
    auto cancellation = std::make_shared<CaptureCancellation>();
    const auto outcome = run(
        0, [&] { cancellation->cancel(); }, cancellation);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"shortcut", "done"}));
    EXPECT_FALSE(rig.service->clipboardGateLocked());
    // Cancelled before it began: no key at all.
    auto already = std::make_shared<CaptureCancellation>();
    already->cancel();
    EXPECT_TRUE(run(0, nullptr, already).cancelled);
    EXPECT_EQ(timeline.names().size(), 3u);
}

TEST(AsyncSerialGateTest, PassesTheGateInOrderAndSkipsCancelledWaiters) {
    AsyncSerialGate gate;
    std::vector<std::string> calls;
    auto waiter = [&](std::string name) {
        return [&, name](bool held) { calls.push_back(name + (held ? " held" : " cancelled")); };
    };
    gate.acquire(waiter("a"));
    const auto b = gate.acquire(waiter("b"));
    gate.acquire(waiter("c"));
    gate.cancelWaiter(b);
    gate.cancelWaiter(b);
    gate.release();
    gate.release();
    EXPECT_FALSE(gate.isLocked());
    EXPECT_EQ(calls, (std::vector<std::string>{"a held", "b cancelled", "c held"}));
}

}  // namespace
}  // namespace tavlin
