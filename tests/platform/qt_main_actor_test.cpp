// The main actor on Qt's loop: a timer runs its task once, a cancelled one never, a task may drop or
// cancel its own timer and start the next (as every-second refreshes do), a handle let go on another
// thread still cancels, and a task may end the actor itself. Under the sanitizers a timer used after
// it was deleted fails the test.
#include "platform/qt/qt_main_actor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavlin {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "qt_main_actor_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs Qt's events until the condition holds; the bound guards against a lost timer, it is no timing.
bool runUntil(const std::function<bool()>& condition) {
    application();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > 20'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

TEST(QtMainActorTimers, RunOnceUnlessCancelled) {
    application();
    auto actor = std::make_shared<QtMainActor>();
    std::vector<std::string> ran;
    auto once = actor->postAfter(0, [&] { ran.push_back("once"); });
    auto cancelled = actor->postAfter(0, [&] { ran.push_back("cancelled"); });
    cancelled->cancel();
    actor->postAfter(0, [&] { ran.push_back("dropped"); }).reset();  // the handle's end cancels too
    auto fence = actor->postAfterPrecisely(0.02, [&] { ran.push_back("fence"); });
    ASSERT_TRUE(runUntil([&] { return !ran.empty() && ran.back() == "fence"; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"once", "fence"}));
    // Cancelling after the run is harmless.
    once->cancel();
    once->cancel();
}

TEST(QtMainActorTimers, ATaskMayEndItsOwnTimerAndStartTheNext) {
    application();
    auto actor = std::make_shared<QtMainActor>();
    for (bool cancelFirst : {false, true}) {
        std::shared_ptr<MainActor::Timer> timer;
        int ticks = 0;
        std::function<void()> tick = [&] {
            if (cancelFirst) timer->cancel();
            timer.reset();  // the running timer's last handle
            if (++ticks < 5) timer = actor->postAfter(0, tick);
        };
        timer = actor->postAfter(0, tick);
        ASSERT_TRUE(runUntil([&] { return ticks == 5; })) << cancelFirst;
        EXPECT_EQ(timer, nullptr);
    }
}

TEST(QtMainActorTimers, AHandleLetGoOnAnotherThreadCancelsOnTheMainThread) {
    application();
    auto actor = std::make_shared<QtMainActor>();
    bool ran = false;
    auto timer = actor->postAfter(0.2, [&] { ran = true; });
    std::thread([handle = std::move(timer)]() mutable { handle.reset(); }).join();
    bool fenced = false;
    auto fence = actor->postAfterPrecisely(0.4, [&] { fenced = true; });
    ASSERT_TRUE(runUntil([&] { return fenced; }));
    EXPECT_FALSE(ran);
}

TEST(QtMainActorTimers, ATaskMayEndTheActor) {
    application();
    auto actor = std::make_unique<QtMainActor>();
    bool ran = false;
    bool later = false;
    auto timer = actor->postAfter(0, [&] {
        ran = true;
        actor.reset();  // its timers go with it, the running one included
    });
    auto pending = actor->postAfter(0.01, [&] { later = true; });
    ASSERT_TRUE(runUntil([&] { return ran; }));
    timer->cancel();
    pending->cancel();
    auto fence = std::make_unique<QtMainActor>();
    bool fenced = false;
    auto last = fence->postAfterPrecisely(0.03, [&] { fenced = true; });
    ASSERT_TRUE(runUntil([&] { return fenced; }));
    EXPECT_FALSE(later);
}

}  // namespace
}  // namespace tavlin
