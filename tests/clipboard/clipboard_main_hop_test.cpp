#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "base/clock.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using Seconds = std::chrono::duration<double>;

// A main thread of its own that a test can hold up.
class TestMainThread {
  public:
    TestMainThread() {
        thread_ = std::thread([this] { loop->run(); });
        drain();
    }
    ~TestMainThread() {
        release();
        loop->stop();
        thread_.join();
    }

    // Holds the thread in a task until release(); returns once the task runs.
    void block() {
        {
            std::lock_guard lock(mutex_);
            blocked_ = true;
        }
        std::promise<void> started;
        auto running = started.get_future();
        loop->post([this, &started] {
            started.set_value();
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return !blocked_; });
        });
        running.wait();
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            blocked_ = false;
        }
        released_.notify_all();
    }
    // Returns once everything queued before has run.
    void drain() {
        std::promise<void> done;
        loop->post([&] { done.set_value(); });
        done.get_future().wait();
    }

    std::shared_ptr<MainThreadLoop> loop = std::make_shared<MainThreadLoop>();

  private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool blocked_ = false;
};

void waitForFirstWrite(FakePasteboard& pasteboard) {
    while (pasteboard.writes().empty()) std::this_thread::yield();
}

template <class Fn>
auto timed(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    auto result = fn();
    return std::pair{result, Seconds(std::chrono::steady_clock::now() - start).count()};
}

class ClipboardMainHopTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>(false);
    TestMainThread main;
    PasteboardClipboardService service{pasteboard, main.loop};
};

TEST(ClipboardMainHopTimeout, HasAFloorAndADefault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> cases = {{0.0, 0.05}, {0.01, 0.05}, {0.05, 0.05},
                                                          {1.5, 1.5},  {-1.0, 0.05}, {nan, 4.0},
                                                          {inf, 4.0},  {-inf, 4.0}};
    for (const auto& [given, effective] : cases) {
        EXPECT_EQ(ClipboardMainHop::effectiveTimeout(given), effective) << given;
    }
}

TEST_F(ClipboardMainHopTest, ABlockedMainThreadTimesOutAndTheLateBlockNeverWrites) {
    main.block();
    const auto [written, waited] = timed([&] { return service.writeString("late", 0.01); });
    EXPECT_FALSE(written);
    EXPECT_GE(waited, 0.05);

    // Without a usable time-out the wait is 4 s; a read says why it found nothing.
    auto read = std::async(std::launch::async,
                           [&] { return timed([&] { return service.readPayload(1, 1, false); }); });
    const auto [endless, waitedEndless] =
        timed([&] { return service.writeString("late", std::numeric_limits<double>::quiet_NaN()); });
    const auto [payload, waitedRead] = read.get();
    EXPECT_FALSE(endless);
    EXPECT_GE(waitedEndless, 4.0);
    EXPECT_GE(waitedRead, 4.0);
    EXPECT_FALSE(payload.ok);
    EXPECT_EQ(payload.error, "main-queue-timeout");

    main.release();
    main.drain();
    EXPECT_TRUE(pasteboard->operations().empty());
}

TEST(ClipboardMainHopGrace, ARunningBlockGetsAGraceOfAtMostHalfASecond) {
    auto clock = std::make_shared<ManualClock>();
    auto pasteboard = std::make_shared<FakePasteboard>(false);
    TestMainThread main;
    PasteboardClipboardService service{pasteboard, main.loop, clock};

    // The pasteboard holds each write until the test lets it go: the work outlives the caller's time-out.
    std::atomic<int> writesStarted = 0;
    std::promise<void> letGo;
    std::shared_future<void> whenLetGo = letGo.get_future().share();
    pasteboard->onWrite([&] {
        ++writesStarted;
        whenLetGo.wait();
    });
    // Still running 0.45 s into a 0.4 s time-out, then done: its result counts.
    {
        auto written = std::async(std::launch::async, [&] { return service.writeString("slow", 0.4); });
        ASSERT_TRUE(waitUntil([&] { return writesStarted == 1; }));
        clock->advance(0.45);
        letGo.set_value();
        EXPECT_TRUE(written.get());
    }
    main.drain();
    EXPECT_EQ(pasteboard->string(), "slow");

    // Never done before the caller gives up, 0.8 s + 0.5 s on: the result is dropped, the write itself
    // still lands once the work ends.
    std::promise<void> letGoAgain;
    whenLetGo = letGoAgain.get_future().share();
    auto written = std::async(std::launch::async, [&] { return service.writeString("slower", 0.8); });
    ASSERT_TRUE(waitUntil([&] { return writesStarted == 2; }));
    const double start = clock->monotonic();
    // Small steps: the caller takes up its grace only once it has seen its time-out pass.
    ASSERT_TRUE(waitUntil([&] {
        if (written.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
        clock->advance(0.01);
        return false;
    }));
    EXPECT_FALSE(written.get());
    EXPECT_GE(clock->monotonic() - start, 0.8 + 0.5 - 1e-6);
    letGoAgain.set_value();
    main.drain();
    EXPECT_EQ(pasteboard->string(), "slower");
}

TEST_F(ClipboardMainHopTest, ChangeCountAnswersWhileTheMainThreadIsBlocked) {
    ASSERT_TRUE(service.clear(4));
    const int64_t cleared = service.lastKnownChangeCount();
    EXPECT_EQ(cleared, pasteboard->changeCount());

    main.block();
    pasteboard->setForeignContent({{"text/plain", "someone else"}});
    EXPECT_EQ(service.pollChangeCount(), cleared);
    EXPECT_EQ(service.changeCountNow(), cleared + 1);
    EXPECT_EQ(service.pollChangeCount(), cleared + 1);
    main.release();
}

TEST_F(ClipboardMainHopTest, OnTheMainThreadEverythingRunsInline) {
    std::promise<bool> written;
    main.loop->post([&] { written.set_value(service.writeString("inline", 0)); });
    EXPECT_TRUE(written.get_future().get());
    EXPECT_EQ(pasteboard->string(), "inline");
}

// A main thread whose tasks may run a nested loop, as a GUI toolkit's event loop does while a slow
// clipboard owner delivers.
class NestingMainThread final : public MainThreadDispatcher {
  public:
    NestingMainThread() {
        thread_ = std::thread([this] {
            {
                std::lock_guard lock(mutex_);
                id_ = std::this_thread::get_id();
            }
            while (runOne(true)) {
            }
        });
    }
    ~NestingMainThread() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool isMainThread() const override {
        std::lock_guard lock(mutex_);
        return id_ == std::this_thread::get_id();
    }
    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            ++posted_;
        }
        changed_.notify_all();
    }
    // Inside a task: waits until `count` tasks have been posted in all, then runs what is queued.
    void runNestedOnceQueued(int count) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return posted_ >= count; });
        }
        while (runOne(false)) {
        }
    }

  private:
    bool runOne(bool wait) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            if (wait) changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_ || tasks_.empty()) return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    int posted_ = 0;
    bool stopping_ = false;
    std::thread::id id_;
    std::thread thread_;
};

TEST(ClipboardMainHopNesting, ABlockNeverRunsInsideAnother) {
    auto main = std::make_shared<NestingMainThread>();
    auto pasteboard = std::make_shared<FakePasteboard>(false);
    PasteboardClipboardService service(pasteboard, main);
    // The first write's work runs a nested loop once the second write's block is queued; the second
    // block must not run its work in there, under the lock the first one holds.
    std::atomic<bool> first = true;
    pasteboard->onWrite([&] {
        if (first.exchange(false)) main->runNestedOnceQueued(2);
    });
    auto outer = std::async(std::launch::async, [&] { return service.writeString("outer", 10); });
    auto inner = std::async(std::launch::async, [&] {
        waitForFirstWrite(*pasteboard);
        return service.writeString("inner", 10);
    });
    EXPECT_TRUE(outer.get());
    EXPECT_TRUE(inner.get());
    EXPECT_EQ(pasteboard->string(), "inner");
}

}  // namespace
}  // namespace tavlin
