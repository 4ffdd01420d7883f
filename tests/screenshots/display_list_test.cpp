// The display list of the screenshot service: order, names and scales.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/main_thread.h"
#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

// A main thread that never gets round to the work it is given.
class StuckMainThread final : public MainThreadDispatcher {
  public:
    bool isMainThread() const override { return false; }
    void post(std::function<void()>) override {}
};

class DisplayListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The main display at 0, one to its left, one of 40 × 40 points that is not listed.
        rig.displays->setDisplays({makeDisplay(5, {-1920, 0, 1920, 1080}),
                                   makeDisplay(3, {0, 0, 1512, 982}, true),
                                   makeDisplay(8, {1512, 0, 40, 40})});
    }

    void withScreens(std::shared_ptr<MainThreadDispatcher> mainThread, ScreenshotService::ScreenNames names) {
        ScreenshotService::Dependencies d;
        d.shotsDir = rig.shotsDir();
        d.displays = rig.displays;
        d.clock = rig.clock;
        d.mainThread = std::move(mainThread);
        d.screenNames = std::move(names);
        rig.service = std::make_unique<ScreenshotService>(std::move(d));
    }

    ScreenshotRig rig;
};

TEST_F(DisplayListTest, TheMainDisplayComesFirstWithDefaultNamesAndPixelScale) {
    const auto listed = rig.service->activeDisplays();
    ASSERT_EQ(listed.size(), 2u);
    ActiveDisplayInfo main{0, 3, "Main Display", 0, 0, 1512, 982, 1.0, true};
    ActiveDisplayInfo left{1, 5, "Display 2", -1920, 0, 1920, 1080, 1.0, false};
    EXPECT_EQ(listed[0], main);
    EXPECT_EQ(listed[1], left);
    rig.displays->setAvailable(false);
    EXPECT_TRUE(rig.service->activeDisplays().empty());
}

TEST_F(DisplayListTest, NamesAndScalesComeFromTheScreensOnTheMainThread) {
    auto loop = std::make_shared<MainThreadLoop>();
    std::thread mainThread;
    std::thread::id namedOn;
    withScreens(loop, [&](const std::vector<DisplayInfo>& displays) {
        namedOn = std::this_thread::get_id();
        EXPECT_EQ(displays.size(), 2u);
        return std::map<uint32_t, ScreenshotService::ScreenDescription>{{5, {"Side", 2.0}},
                                                                        {3, {"Built-in", -1}}};
    });
    mainThread = std::thread([&] { loop->run(); });
    // Once the loop runs a task its thread is the main thread.
    std::promise<void> running;
    loop->post([&] { running.set_value(); });
    running.get_future().wait();
    const auto listed = rig.service->activeDisplays();
    loop->stop();
    const std::thread::id loopThread = mainThread.get_id();
    mainThread.join();
    EXPECT_EQ(namedOn, loopThread);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ((std::pair{listed[0].name, listed[0].scale}), (std::pair{std::string("Built-in"), 1.0}));
    EXPECT_EQ((std::pair{listed[1].name, listed[1].scale}), (std::pair{std::string("Side"), 2.0}));
}

TEST_F(DisplayListTest, AStuckMainThreadGivesTheDefaults) {
    withScreens(std::make_shared<StuckMainThread>(), [](const std::vector<DisplayInfo>&) {
        return std::map<uint32_t, ScreenshotService::ScreenDescription>{{5, {"Side", 2.0}}};
    });
    const auto listed = rig.service->activeDisplays();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].name, "Display 2");
    EXPECT_EQ(listed[1].scale, 1.0);
}

}  // namespace
}  // namespace tavlin
