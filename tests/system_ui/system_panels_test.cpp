#include <gtest/gtest.h>

#include <thread>

#include "TavlinMac/system_ui/system_panels.h"
#include "tests/support/ax_tree_builder.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

constexpr int32_t notificationPID = 40;
constexpr int32_t controlPID = 41;

AXSpec application(std::vector<AXSpec> windows) {
    AXSpec app{{{"AXRole", std::string("AXApplication")}}, {}, {}};
    app.children = std::move(windows);
    return app;
}

AXSpec banner(std::vector<std::string> actions, std::vector<AXSpec> children = {}) {
    return {
        {{"AXSubrole", std::string("AXNotificationCenterBanner")}}, std::move(children), std::move(actions)};
}

// The panels run their bodies on a main thread of their own, as the program's would.
struct PanelsTest : ::testing::Test {
    PanelsTest() {
        rig.deps.mainThread = main;
        loop = std::thread([this] { main->run(); });
    }
    ~PanelsTest() override {
        main->stop();
        loop.join();
    }

    // A process with the given identifier whose application element lists `windows` as "AXWindows".
    AccessibilityElement addProcess(int32_t pid, const std::string& identifier, std::vector<AXSpec> windows) {
        std::vector<RunningApplication> running = rig.workspace->runningApplications();
        running.push_back({identifier, identifier, pid, true});
        rig.workspace->setRunning(running);
        const AccessibilityElement app = buildAXTree(*rig.ax, pid, application(windows));
        rig.ax->putAttribute(app, "AXWindows", rig.ax->childrenOf(app));
        return app;
    }

    SystemUiRig rig;
    std::shared_ptr<MainThreadLoop> main = std::make_shared<MainThreadLoop>();
    std::thread loop;
};

TEST_F(PanelsTest, WithoutTheSystemsMenuBarOwnersTheActionsGiveTheirOwnFailures) {
    SystemPanels panels(rig.deps);
    EXPECT_EQ(panels.controlCenter(),
              (ActionResult{false, std::nullopt, std::nullopt, "cc-icon-not-found", std::nullopt}));
    EXPECT_EQ(panels.notificationCenterShow(),
              (ActionResult{false, std::nullopt, std::nullopt, "clock-icon-not-found", std::nullopt}));
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "notif-none", "ax", std::nullopt, std::nullopt}));
    EXPECT_TRUE(rig.keys->lines().empty());
    EXPECT_TRUE(rig.poster->lines().empty());
}

TEST_F(PanelsTest, HideHandlesSiriBeforeControlCenter) {
    AXSpec siri{{{"AXIdentifier", std::string("SiriWindow")}}, {}, {}};
    AXSpec window{{{"AXTitle", std::string("Notification Center")}}, {siri}, {}};
    addProcess(notificationPID, "com.apple.notificationcenterui", {window});
    addProcess(controlPID, "com.apple.controlcenter", {AXSpec{withFrame({}, {1500, 30, 300, 400}), {}, {}}});
    SystemPanels panels(rig.deps);
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "siri-closed", "esc", std::nullopt, std::nullopt}));
    EXPECT_EQ(rig.keys->lines(), std::vector<std::string>{"post esc 1"});
}

TEST_F(PanelsTest, HideClosesControlCenterWhenItsWindowIsLargeEnough) {
    addProcess(controlPID, "com.apple.controlcenter", {AXSpec{withFrame({}, {1500, 30, 79, 400}), {}, {}}});
    SystemPanels panels(rig.deps);
    EXPECT_EQ(panels.notificationCenterHide().did, "notif-none");
    rig.ax->putAttribute(rig.ax->childrenOf(*rig.ax->applicationElement(controlPID))[0], "AXSize",
                         Size{80, 80});
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "cc-closed", "esc", std::nullopt, std::nullopt}));
}

TEST_F(PanelsTest, BannersAreDismissedCloseFirstAndAtMostTwelve) {
    std::vector<AXSpec> banners;
    // Clear-all listed before close: close still wins.
    banners.push_back(banner({"AXClearAll", "Close"}));
    // No usable action: a child button titled close is pressed.
    AXSpec closeButton{
        {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("关闭")}}, {}, {"AXPress"}};
    banners.push_back(banner({"AXShowMenu"}, {closeButton}));
    for (int i = 0; i < 11; ++i) banners.push_back(banner({"Clear"}));
    AXSpec list{{}, banners, {}};
    AXSpec window{{{"AXTitle", std::string("通知中心")}}, {list}, {}};
    addProcess(notificationPID, "com.apple.notificationcenterui", {window});

    SystemPanels panels(rig.deps);
    std::vector<AccessibilityElement> collected;
    panels.collectNotificationBanners(*panels.notificationCenterWindow(), 0, collected);
    ASSERT_EQ(collected.size(), 12u);
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "notif-banners-hidden:12", "ax-banner", std::nullopt, std::nullopt}));

    // A banner that offers nothing is left alone: a window without dismissable banners answers none.
    const AccessibilityElement stubborn = buildAXTree(*rig.ax, 70, banner({"AXShowMenu"}));
    EXPECT_FALSE(panels.dismissBanner(stubborn));
}

TEST_F(PanelsTest, TheSidebarIsFoundByItsWidgetButtonAndClosedThroughTheClock) {
    AXSpec editButton{
        {{"AXRole", std::string("AXButton")}, {"AXDescription", std::string("Edit Widgets")}}, {}, {}};
    AXSpec group{{}, {editButton}, {}};
    addProcess(notificationPID, "com.apple.notificationcenterui", {AXSpec{{}, {group}, {}}});
    SystemPanels panels(rig.deps);
    EXPECT_EQ(panels.notificationCenterShow(),
              (ActionResult{true, "notif-already-open", "ax", std::nullopt, std::nullopt}));
    // No clock anywhere: Escape closes the sidebar.
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "notif-sidebar-hidden", "esc", std::nullopt, std::nullopt}));

    // A clock in the menu bar's tree is pressed.
    const AccessibilityElement agent = addProcess(50, "com.apple.systemuiserver", {});
    AXSpec clock{{{"AXIdentifier", std::string("com.apple.menuextra.clock")}}, {}, {"AXPress"}};
    const AccessibilityElement bar = buildAXTree(*rig.ax, 50, AXSpec{{}, {clock}, {}});
    rig.ax->putAttribute(agent, "AXMenuBar", bar);
    EXPECT_EQ(panels.notificationCenterHide(),
              (ActionResult{true, "notif-sidebar-hidden", "ax-clock", std::nullopt, std::nullopt}));
}

TEST_F(PanelsTest, TheMenuBarScanStaysWithinItsBoundAndClicksWhatCannotBePressed) {
    SystemPanels panels(rig.deps);
    // Left of the scanned stretch (1920 - 360): never probed.
    const AccessibilityElement far =
        buildAXTree(*rig.ax, 60, AXSpec{{{"AXDescription", std::string("Control Center")}}, {}, {"AXPress"}});
    rig.ax->placeAt({1500, 0, 50, 24}, far);
    EXPECT_EQ(panels.controlCenter().error, "cc-icon-not-found");

    const AccessibilityElement pressable =
        buildAXTree(*rig.ax, 60, AXSpec{{{"AXDescription", std::string("Control Center")}}, {}, {"AXPress"}});
    rig.ax->placeAt({1600, 0, 40, 24}, pressable);
    EXPECT_EQ(panels.controlCenter(),
              (ActionResult{true, "controlcenter", "ax-menubar-hit", std::nullopt, std::nullopt}));

    const AccessibilityElement inert =
        buildAXTree(*rig.ax, 60, AXSpec{{{"AXIdentifier", std::string("ControlCenter")}}, {}, {}});
    rig.ax->placeAt({1880, 0, 40, 24}, inert);
    EXPECT_EQ(panels.controlCenter(),
              (ActionResult{true, "controlcenter", "menubar-safe-scan", std::nullopt, std::nullopt}));
    const std::vector<PostedEvent> events = rig.poster->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(rig.poster->lines()[0].rfind("MOUSE LEFT_DOWN 1910.0 12.0", 0), 0u) << rig.poster->lines()[0];
    EXPECT_NEAR(events[1].at - events[0].at, 0.03, 1e-9);
}

TEST_F(PanelsTest, AMainThreadThatDoesNotAnswerTimesOut) {
    auto stalled = std::make_shared<MainThreadLoop>();  // never run
    rig.deps.mainThread = stalled;
    SystemPanels panels(rig.deps);
    EXPECT_EQ(panels.controlCenter(),
              (ActionResult{false, std::nullopt, std::nullopt, "main-queue-timeout", std::nullopt}));
}

}  // namespace
}  // namespace tavlin
