#include <gtest/gtest.h>

#include <thread>

#include "TavlinMac/system_ui/system_ui_actions.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

// The answers on a desktop without the system's own panels, launchers or shortcuts, as the routes
// see them: `did` becomes the message, and nothing is posted.
TEST(SystemUiActions, TheDesktopsAnswersPostNoKeys) {
    SystemUiRig rig;
    rig.deps.preferences = std::make_shared<DesktopSystemPreferences>();
    rig.deps.applicationFolders = {"/usr/share/applications"};
    auto main = std::make_shared<MainThreadLoop>();
    rig.deps.mainThread = main;
    std::thread loop([&] { main->run(); });
    SystemUiActions actions(rig.deps);

    const SystemActionOutcome missionControl{false, "open", "调度中心未弹出"};
    EXPECT_EQ(actions.missionControl(), missionControl);
    EXPECT_EQ(actions.appExpose(), (SystemActionOutcome{false, "open", "unsupported"}));
    EXPECT_EQ(actions.toggleStageManager(), std::nullopt);
    EXPECT_EQ(actions.openSiri(), (SystemActionOutcome{false, "siri", "未找到系统 Siri 应用"}));
    EXPECT_EQ(actions.controlCenter(), (SystemActionOutcome{false, std::nullopt, "cc-icon-not-found"}));
    EXPECT_EQ(actions.notificationCenterShow(), (SystemActionOutcome{false, std::nullopt, "clock-icon-not-found"}));
    EXPECT_EQ(actions.notificationCenterHide(), (SystemActionOutcome{true, "notif-none", std::nullopt}));
    EXPECT_EQ(actions.openApps(), (SystemActionOutcome{true, "apps", std::nullopt}));
    EXPECT_EQ(rig.workspace->openedLocations(), std::vector<std::filesystem::path>{"/usr/share/applications"});
    EXPECT_EQ(actions.missionControlOverlayState(), 0);
    // Window actions stay with the stand-in.
    EXPECT_EQ(actions.windowTile("left"), SystemActionOutcome::unsupported());

    main->stop();
    loop.join();
    EXPECT_TRUE(rig.keys->lines().empty());
    EXPECT_TRUE(rig.poster->lines().empty());
}

}  // namespace
}  // namespace tavlin
