#include "base/main_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavlin {
namespace {

// A main-thread loop served by a thread of its own, so the test thread plays a lane.
struct ServedLoop {
    ServedLoop() {
        std::promise<void> running;
        loop->post([&running] { running.set_value(); });
        thread = std::thread([this] { loop->run(); });
        // Once the first task has run, the loop thread has become the main thread.
        running.get_future().wait();
    }
    ~ServedLoop() {
        loop->stop();
        thread.join();
    }
    // Blocks the main thread until the returned promise is fulfilled.
    std::promise<void> block() {
        std::promise<void> release;
        auto released = std::make_shared<std::shared_future<void>>(release.get_future().share());
        loop->post([released] { released->wait(); });
        return release;
    }
    std::shared_ptr<MainThreadLoop> loop = std::make_shared<MainThreadLoop>();
    std::thread thread;
};

TEST(MainThreadRunner, RunsInlineOnTheMainThreadWithoutATimeOut) {
    MainThreadLoop loop;  // made here: this thread is its main thread, and nobody serves it
    EXPECT_TRUE(loop.isMainThread());
    EXPECT_EQ(MainThread::runSync(&loop, 0, [] { return std::string("inline"); }), "inline");
}

TEST(MainThreadRunner, ReturnsTheResultFromAnotherThread) {
    ServedLoop served;
    EXPECT_FALSE(served.loop->isMainThread());
    std::thread::id ranOn;
    EXPECT_EQ(MainThread::runSync(served.loop.get(), 60,
                                  [&] {
                                      ranOn = std::this_thread::get_id();
                                      return 42;
                                  }),
              42);
    EXPECT_EQ(ranOn, served.thread.get_id());
}

TEST(MainThreadRunner, ABlockedMainThreadTimesOutAndTheLateBodyNeverRuns) {
    for (double timeout : {0.0, 0.05}) {
        SCOPED_TRACE(timeout);
        ServedLoop served;
        std::promise<void> release = served.block();
        std::atomic<bool> ran = false;
        EXPECT_EQ(MainThread::runSync(served.loop.get(), timeout,
                                      [&] {
                                          ran = true;
                                          return 1;
                                      }),
                  std::nullopt);
        release.set_value();
        // Tasks run in order: once this one has, the late block has had its turn.
        EXPECT_EQ(MainThread::runSync(served.loop.get(), 60, [] { return 2; }), 2);
        EXPECT_FALSE(ran);
    }
}

TEST(MainThreadRunner, ABodyThatFinishesLateHasItsResultDropped) {
    ServedLoop served;
    std::promise<void> finish;
    std::shared_future<void> finishSignal = finish.get_future().share();
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    auto late = MainThread::runSync(served.loop.get(), 0.2, [&] {
        started = true;
        finishSignal.wait();  // still running when the caller gives up
        finished = true;
        return 5;
    });
    EXPECT_EQ(late, std::nullopt);
    finish.set_value();
    EXPECT_EQ(MainThread::runSync(served.loop.get(), 60, [] { return 6; }), 6);  // its own result only
    // A body that had started finishes; one that had not is skipped.
    EXPECT_EQ(finished.load(), started.load());
}

TEST(MainThreadRunner, WithoutADispatcherThereIsNoResult) {
    MainThread::install(nullptr);
    EXPECT_EQ(MainThread::runSync(1.0, [] { return 1; }), std::nullopt);
    auto loop = std::make_shared<MainThreadLoop>();
    MainThread::install(loop);
    EXPECT_EQ(MainThread::runSync(1.0, [] { return 1; }), 1);  // this thread made the loop: inline
    MainThread::install(nullptr);
}

}  // namespace
}  // namespace tavlin
