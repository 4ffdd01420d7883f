#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TavlinMac/system_ui/overview_probe.h"
#include "TavlinMac/system_ui/system_overviews.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

// A window list that changes from its Nth read on, for what shows at a chosen moment.
class CountedWindows final : public WindowSystem {
  public:
    CountedWindows(std::vector<WindowInfo> before, std::vector<WindowInfo> after, int fromRead)
        : before_(std::move(before)), after_(std::move(after)), fromRead_(fromRead) {}
    bool available() const override { return true; }
    std::vector<WindowInfo> windowList(bool, bool) override {
        return ++reads_ >= fromRead_ ? after_ : before_;
    }
    std::optional<int> desktopCount() override { return 1; }
    std::optional<int> currentDesktop() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    std::optional<bool> showingDesktop() override { return std::nullopt; }
    bool setShowingDesktop(bool) override { return false; }
    std::optional<Rect> visibleFrame(const Rect& m) override { return m; }
    int reads() const { return reads_; }

  private:
    std::vector<WindowInfo> before_, after_;
    int fromRead_;
    std::atomic<int> reads_ = 0;
};

TEST(OverviewProbe, OverlayStateFollowsTheLayersOfTheWindowServersOwnWindows) {
    struct Case {
        std::vector<int> layers;
        int state;
    } cases[] = {
        {{}, 0},       {{19}, 1}, {{14}, 2},     {{19, 14}, 2},
        {{18, 14}, 2}, {{18}, 3}, {{18, 19}, 1}, {{0, 3, 25}, 0},
    };
    for (const Case& c : cases) {
        FakeWindowSystem windows;
        std::vector<WindowInfo> list;
        for (int layer : c.layers) list.push_back(overviewWindow(layer));
        // The same layers from another owner mean nothing.
        list.push_back(appWindow("Finder", {0, 0, 800, 600}, 14));
        windows.setWindows(list);
        EXPECT_EQ(missionControlOverlayState(&windows), c.state) << c.layers.size();
    }
    EXPECT_EQ(missionControlOverlayState(nullptr), 0);
}

TEST(OverviewProbe, SignatureKeepsOnlyOrdinaryWideWindowsSortedAndRounded) {
    FakeWindowSystem windows;
    windows.setWindows({
        appWindow("Term", {10.5, 20.4, 800, 600}),
        appWindow("Term", {10.5, 20.4, 800, 600}),  // same owner and place: both kept
        appWindow("Editor", {-0.5, 0, 150, 100}),
        appWindow("Narrow", {0, 0, 149.9, 400}),
        appWindow("Panel", {0, 0, 800, 30}, 3),
        appWindow("Dock", {0, 0, 800, 80}),
        appWindow("程序坞", {0, 0, 800, 80}),
        appWindow("Window Server", {0, 0, 800, 80}),
        appWindow("WindowManager", {0, 0, 800, 80}),
    });
    EXPECT_EQ(desktopLayoutSignature(&windows), "Editor@-1,0|Term@11,20|Term@11,20");
    EXPECT_EQ(desktopLayoutSignature(nullptr), "");
}

TEST(OverviewProbe, PollEvaluatesAtLeastOnceAndStopsAtTheDeadline) {
    ManualClock clock;
    int calls = 0;
    EXPECT_FALSE(pollUntil(clock, -1, 25, [&] { return ++calls, false; }));
    EXPECT_EQ(calls, 1);

    calls = 0;
    const double start = clock.monotonic();
    EXPECT_FALSE(pollUntil(clock, 0.1, 25, [&] { return ++calls, false; }));
    EXPECT_EQ(calls, 5);
    EXPECT_NEAR(clock.monotonic() - start, 0.1, 1e-9);

    calls = 0;
    EXPECT_TRUE(pollUntil(clock, 5, 25, [&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
}

struct OverviewsTest : ::testing::Test {
    SystemUiRig rig;
    std::vector<std::optional<std::string>> opened;

    void withOverviewApp(bool present) {
        rig.deps.openOverviewApp = [this, present](const std::optional<std::string>& argument) {
            opened.push_back(argument);
            return present;
        };
    }
};

TEST_F(OverviewsTest, ClosingAnOverviewTriesEscapeThenTheApplication) {
    withOverviewApp(true);
    rig.windows->setWindows({overviewWindow(19)});
    rig.keys->react("esc", [&] { rig.windows->setWindows({}); });
    SystemOverviews overviews(rig.deps);
    EXPECT_EQ(overviews.missionControl(), (ActionResult{true, "close", "esc", std::nullopt, 0}));
    EXPECT_TRUE(opened.empty());

    // Escape does nothing: the application is asked with "2" for the application overview.
    rig.keys->react("esc", [] {});
    rig.windows->setWindows({overviewWindow(19)});
    EXPECT_EQ(overviews.appExpose(), (ActionResult{true, "close", "esc", std::nullopt, 1}));
    EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{"2"}));
}

TEST_F(OverviewsTest, OpeningWithTheSystemsShortcuts) {
    withOverviewApp(false);
    // Layer 18 alone counts as nothing shown: Mission Control opens.
    rig.windows->setWindows({overviewWindow(18)});
    rig.keys->react("ctrl+up", [&] { rig.windows->setWindows({overviewWindow(14)}); });
    SystemOverviews overviews(rig.deps);
    EXPECT_EQ(overviews.missionControl(), (ActionResult{true, "open", "ctrl+up", std::nullopt, 2}));

    rig.windows->setWindows({});
    rig.keys->react("ctrl+up", [] {});
    EXPECT_EQ(overviews.missionControl(), (ActionResult{false, "open", "ctrl+up", "调度中心未弹出", 0}));
    EXPECT_EQ(overviews.appExpose(), (ActionResult{true, "sent", "ctrl+down", std::nullopt, 0}));
    EXPECT_EQ(rig.keys->lines(),
              (std::vector<std::string>{"sync ctrl+up 1", "sync ctrl+up 1", "sync ctrl+down 1"}));
}

TEST_F(OverviewsTest, AShortcutThatShowsJustAfterTheDeadlineStillCounts) {
    // A first run counts the reads of a request that never shows; the second shows on the last one.
    int reads = 0;
    {
        SystemUiRig dry;
        auto windows =
            std::make_shared<CountedWindows>(std::vector<WindowInfo>{}, std::vector<WindowInfo>{}, 1 << 30);
        dry.deps.windowSystem = windows;
        SystemOverviews(dry.deps).missionControl();
        reads = windows->reads();
    }
    auto windows = std::make_shared<CountedWindows>(std::vector<WindowInfo>{},
                                                    std::vector<WindowInfo>{overviewWindow(14)}, reads);
    rig.deps.windowSystem = windows;
    EXPECT_EQ(SystemOverviews(rig.deps).missionControl(),
              (ActionResult{true, "open", "ctrl+up", std::nullopt, 2}));
}

TEST_F(OverviewsTest, ShowDesktopPostsF11TwiceThenGivesUp) {
    rig.windows->setWindows({appWindow("Term", {0, 0, 800, 600})});
    rig.windows->setAvailable(true);
    rig.windows->setShowing(std::nullopt);
    SystemOverviews overviews(rig.deps);
    EXPECT_EQ(overviews.showDesktop(),
              (ActionResult{false, "desktop", std::nullopt, "显示桌面无响应", std::nullopt}));
    EXPECT_EQ(rig.keys->lines(), (std::vector<std::string>{"sync f11 1", "sync f11 1"}));

    // The second F11 moves the window: done by F11.
    int f11 = 0;
    rig.keys->react("f11", [&] {
        if (++f11 == 2) rig.windows->setWindows({appWindow("Term", {1800, 0, 800, 600})});
    });
    EXPECT_EQ(overviews.showDesktop(), (ActionResult{true, "f11", "f11", std::nullopt, 0}));

    // An overview on screen: Escape only, without waiting.
    rig.windows->setWindows({overviewWindow(14)});
    EXPECT_EQ(overviews.showDesktop(), (ActionResult{true, "esc", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(OverviewsTest, ShowDesktopTogglesTheWindowManagersProperty) {
    rig.preferences->setSystemShortcuts(false);
    rig.windows->setWindows({appWindow("Term", {0, 0, 800, 600})});
    rig.windows->setShowing(false);
    SystemOverviews overviews(rig.deps);
    EXPECT_EQ(overviews.showDesktop(), (ActionResult{true, "desktop", "showing-desktop", std::nullopt, 0}));
    EXPECT_EQ(overviews.showDesktop(), (ActionResult{true, "desktop", "showing-desktop", std::nullopt, 0}));
    EXPECT_EQ(rig.windows->requests(), (std::vector<std::string>{"SHOW_DESKTOP 1", "SHOW_DESKTOP 0"}));

    // Without a window manager nothing answers, and no key is posted in its place.
    rig.windows->setAvailable(false);
    EXPECT_EQ(overviews.showDesktop(),
              (ActionResult{false, "desktop", std::nullopt, "显示桌面无响应", std::nullopt}));
    EXPECT_TRUE(rig.keys->lines().empty());
}

TEST_F(OverviewsTest, WithoutTheSystemsShortcutsTheOverviewsAnswerWithoutPostingKeys) {
    rig.preferences->setSystemShortcuts(false);
    SystemOverviews overviews(rig.deps);
    EXPECT_EQ(overviews.missionControl(), (ActionResult{false, "open", std::nullopt, "调度中心未弹出", 0}));
    EXPECT_EQ(overviews.appExpose(), (ActionResult{false, "open", std::nullopt, "unsupported", 0}));
    EXPECT_TRUE(rig.keys->lines().empty());
}

TEST_F(OverviewsTest, OnlyOneActionRunsAtATime) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    rig.keys->react("ctrl+up", [&] {
        entered.set_value();
        released.wait();
    });
    SystemOverviews overviews(rig.deps);
    std::future<ActionResult> first =
        std::async(std::launch::async, [&] { return overviews.missionControl(); });
    entered.get_future().wait();
    const ActionResult busy{false, std::nullopt, std::nullopt, "busy", std::nullopt};
    EXPECT_EQ(overviews.showDesktop(), busy);
    EXPECT_EQ(overviews.appExpose(), busy);
    release.set_value();
    EXPECT_EQ(first.get().did, "open");
    // The guard is free again.
    rig.keys->react("ctrl+up", [] {});
    EXPECT_NE(overviews.missionControl().error, "busy");
}

}  // namespace
}  // namespace tavlin
