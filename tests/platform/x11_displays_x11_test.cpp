// The XRandR displays backend against the Xvfb display of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/x11/x11_displays.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

class X11DisplaysTest : public XDisplayTest {};

TEST_F(X11DisplaysTest, TheWholeScreenIsTheMainDisplayAtTheOrigin) {
    X11Displays displays;
    ASSERT_TRUE(displays.available());
    const auto list = displays.activeDisplays();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bounds, (Rect{0, 0, 1280, 800}));
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(displays.mainDisplay(), list[0]);
    EXPECT_EQ(displays.toRoot({10, 10}), (Point{10, 10}));
}

TEST_F(X11DisplaysTest, GlobalPointsStartAtThePrimaryMonitor) {
    setTwoMonitorsPrimaryOnTheRight();
    X11Displays displays;
    const auto list = displays.activeDisplays();
    ASSERT_EQ(list.size(), 2u);
    // The main display comes first, holding the origin; the other one lies to its left.
    EXPECT_EQ(list[0].name, "TAVLIN-RIGHT");
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].bounds, (Rect{0, 0, 640, 800}));
    EXPECT_EQ(list[1].name, "TAVLIN-LEFT");
    EXPECT_FALSE(list[1].isMain);
    EXPECT_EQ(list[1].bounds, (Rect{-640, 0, 640, 800}));
    EXPECT_NE(list[0].id, list[1].id);

    EXPECT_EQ(displays.toRoot({10, 10}), (Point{650, 10}));
    EXPECT_EQ(displays.fromRoot({650, 10}), (Point{10, 10}));
    EXPECT_EQ(displays.toRoot({-640, 0}), (Point{0, 0}));
}

TEST_F(X11DisplaysTest, AMonitorChangeIsReportedAndReadBackUntilTheObserverGoes) {
    X11Displays displays;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    const auto id = displays.addChangeObserver([&] {
        std::lock_guard lock(mutex);
        ++calls;
        changed.notify_all();
    });

    setTwoMonitorsPrimaryOnTheRight();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
    }
    EXPECT_EQ(displays.mainDisplay()->name, "TAVLIN-RIGHT");

    displays.removeChangeObserver(id);
    const int before = [&] {
        std::lock_guard lock(mutex);
        return calls;
    }();
    // A second backend sees the next change: by then the first has had the same report on the wire.
    X11Displays witness;
    bool witnessed = false;
    witness.addChangeObserver([&] {
        std::lock_guard lock(mutex);
        witnessed = true;
        changed.notify_all();
    });
    x.clearMonitors();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return witnessed; }));
    EXPECT_EQ(calls, before);
}

}  // namespace
}  // namespace tavlin
