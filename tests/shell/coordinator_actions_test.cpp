// The coordinator's user actions on fakes: the busy-guarded driver, camera and login-window actions,
// launch at login, relaunching, the status refresh and the state folder.
#include <gtest/gtest.h>

#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

using Pending = std::vector<std::pair<std::string, ServiceActionDone>>;

Pending& pendingOf(CoordinatorRig& rig, const std::string& name) {
    return name == "mic" ? rig.mic->pending : rig.camera->pending;
}

TEST(CoordinatorActions, EachPairSharesOneBusyFlagUntilTheStatusIsRefreshed) {
    struct Case {
        std::string name;
        void (MacAppCoordinator::*install)(MacAppCoordinator::ActionFailed);
        void (MacAppCoordinator::*remove)(MacAppCoordinator::ActionFailed);
        std::string installWord;
        std::string removeWord;
    };
    const Case cases[] = {
        {"mic", &MacAppCoordinator::installWirelessMicDriver, &MacAppCoordinator::uninstallWirelessMicDriver,
         "install", "uninstall"},
        {"camera", &MacAppCoordinator::enableWirelessCamera, &MacAppCoordinator::disableWirelessCamera,
         "activate", "deactivate"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CoordinatorRig rig;
        auto& c = rig.make();
        const auto& busy = test.name == "mic" ? c.state().wirelessMicBusy : c.state().wirelessCameraBusy;
        const auto& installed =
            test.name == "mic" ? c.state().wirelessMicDriverInstalled : c.state().wirelessCameraInstalled;
        auto& pending = pendingOf(rig, test.name);

        (c.*test.install)({});
        (c.*test.install)({});
        (c.*test.remove)({});
        EXPECT_TRUE(busy());
        rig.actor->runPending();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].first, test.installWord);

        // The installation shows through the refreshed status, which is in place before the flag drops.
        rig.mic->status.driverLoaded = true;
        rig.camera->status.extensionLoaded = true;
        bool installedWhenFreed = false;
        const auto id = busy.subscribe([&](bool value) {
            if (!value) installedWhenFreed = installed();
        });
        pending[0].second({false, "failed", std::string("not shown")});
        EXPECT_TRUE(busy());
        rig.actor->runPending();
        busy.unsubscribe(id);
        EXPECT_FALSE(busy());
        EXPECT_TRUE(installedWhenFreed);
        EXPECT_FALSE(c.state().lastError());

        (c.*test.remove)({});
        rig.actor->runPending();
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(pending[1].first, test.removeWord);
    }
}

// What the desk started and failed goes back to where it was started, with the service's answer as it
// came (its words and the finer reason); a success or a removal tells nothing to the camera's guide.
TEST(CoordinatorActions, ADeskActionThatFailsTellsThePageThatStartedIt) {
    struct Case {
        const char* name;
        void (MacAppCoordinator::*action)(MacAppCoordinator::ActionFailed);
        bool mic;
        ServiceActionResult answer;
        bool told;
    };
    ServiceActionResult held{false, "failed", std::string("busy (v4l2loopback:16)")};
    held.reason = "held";
    const Case cases[] = {
        {"mic install failed",
         &MacAppCoordinator::installWirelessMicDriver,
         true,
         {false, "driver_missing", std::string("text")},
         true},
        {"mic install done",
         &MacAppCoordinator::installWirelessMicDriver,
         true,
         {true, "installed", std::nullopt},
         false},
        {"mic removal failed",
         &MacAppCoordinator::uninstallWirelessMicDriver,
         true,
         {false, "exec_failed", std::string("text")},
         true},
        {"camera held at turn-off", &MacAppCoordinator::disableWirelessCamera, false, held, true},
        {"camera turned off",
         &MacAppCoordinator::disableWirelessCamera,
         false,
         {true, "ready", std::nullopt},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CoordinatorRig rig;
        auto& c = rig.make();
        std::vector<ServiceActionResult> told;
        (c.*test.action)([&](const ServiceActionResult& failure) {
            EXPECT_TRUE(rig.actor->isMainThread());
            told.push_back(failure);
        });
        rig.actor->runPending();
        auto& pending = test.mic ? rig.mic->pending : rig.camera->pending;
        ASSERT_EQ(pending.size(), 1u);
        pending[0].second(test.answer);
        EXPECT_TRUE(told.empty());  // only on the main thread
        rig.actor->runPending();
        EXPECT_EQ(told, test.told ? std::vector{test.answer} : std::vector<ServiceActionResult>{});
        EXPECT_TRUE(rig.guideFailures.empty());
        EXPECT_FALSE(test.mic ? c.state().wirelessMicBusy() : c.state().wirelessCameraBusy());
    }
}

ServiceActionResult cameraFailure(const char* reason) {
    ServiceActionResult failure{false, "failed", std::string("text (v4l2loopback:126)")};
    failure.reason = reason;
    return failure;
}

// A turn-on that fails is said in the open guide, or else told to the page; one that waits at the
// password window ends with the activation, whose end comes through the camera's report.
TEST(CoordinatorActions, ACameraTurnOnEndsInTheOpenGuideOrOnThePage) {
    struct Case {
        const char* name;
        bool early;      // the service first answered "needs_approval"
        bool guideOpen;  // the guide says it is open when told
        ServiceActionResult end;
        bool guideTold;
        bool pageTold;
    };
    const Case cases[] = {
        {"dismissed while the guide is open", true, true, cameraFailure("cancelled"), true, false},
        {"dismissed after the guide was closed", true, false, cameraFailure("cancelled"), true, true},
        {"refused at once", false, false, cameraFailure("auth_denied"), true, true},
        {"no pkexec, guide open", false, true, cameraFailure("auth_unavailable"), true, false},
        {"the device did not appear",
         true,
         false,
         {false, "device_missing", std::string("text")},
         true,
         true},
        {"turned on after the password", true, true, {true, "ready", std::nullopt}, false, false},
        {"turned on at once", false, false, {true, "ready", std::nullopt}, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CoordinatorRig rig;
        rig.guideOpen = test.guideOpen;
        auto& c = rig.make();
        std::vector<ServiceActionResult> told;
        c.enableWirelessCamera([&](const ServiceActionResult& failure) { told.push_back(failure); });
        rig.actor->runPending();
        ASSERT_EQ(rig.camera->pending.size(), 1u);
        if (test.early) {
            rig.camera->pending[0].second({false, "needs_approval", std::string("text")});
            rig.actor->runPending();
            // The password window is open: the row is free again, and nothing failed yet.
            EXPECT_FALSE(c.state().wirelessCameraBusy());
            EXPECT_TRUE(told.empty());
            EXPECT_TRUE(rig.guideFailures.empty());
        } else {
            rig.camera->pending[0].second(test.end);
            rig.actor->runPending();
        }
        // The activation's end is reported for every activation that asked the system.
        rig.camera->onActivationEnded(test.end);
        rig.actor->runPending();
        // A quick answer was the end already: the report after it only reaches a guide that is open.
        const size_t expectedGuide = test.guideTold ? (test.early ? 1 : 2) : 0;
        EXPECT_EQ(rig.guideFailures.size(), expectedGuide);
        for (const auto& shown : rig.guideFailures) EXPECT_EQ(shown, test.end);
        EXPECT_EQ(told, test.pageTold ? std::vector{test.end} : std::vector<ServiceActionResult>{});
    }
}

// What a phone (or the launch) started reaches only the guide, never a page; and a turn-on of the
// desk that was answered "busy" leaves the guide as it is when open.
TEST(CoordinatorActions, APhonesActivationOpensNoAlertAtTheDesk) {
    CoordinatorRig rig;
    auto& c = rig.make();
    std::vector<ServiceActionResult> told;
    rig.camera->onActivationEnded(cameraFailure("cancelled"));
    rig.actor->runPending();
    ASSERT_EQ(rig.guideFailures.size(), 1u);
    EXPECT_EQ(rig.guideFailures[0].shownWord(), "cancelled");

    // The desk's own press while the phone's activation waits: "busy", and not the phone's end.
    c.enableWirelessCamera([&](const ServiceActionResult& failure) { told.push_back(failure); });
    rig.actor->runPending();
    rig.camera->pending[0].second({false, "busy", std::nullopt});
    rig.actor->runPending();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, "busy");
    rig.camera->onActivationEnded(cameraFailure("auth_denied"));
    rig.actor->runPending();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(rig.guideFailures.back().shownWord(), "auth_denied");

    // An end reported after the coordinator has gone finds nothing.
    auto ended = rig.camera->onActivationEnded;
    rig.coordinator.reset();
    ended(cameraFailure("cancelled"));
    rig.actor->runPending();
}

TEST(CoordinatorActions, TheMicrophoneAndTheCameraDoNotBlockEachOther) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.installWirelessMicDriver();
    c.enableWirelessCamera();
    rig.actor->runPending();
    EXPECT_EQ(rig.mic->pending.size(), 1u);
    EXPECT_EQ(rig.camera->pending.size(), 1u);
}

TEST(CoordinatorActions, AnAnswerAfterTheCoordinatorIsGoneTouchesNothing) {
    CoordinatorRig rig;
    rig.make();
    rig.coordinator->installWirelessMicDriver();
    rig.coordinator.reset();
    // The service is still asked; its answer finds no coordinator.
    rig.actor->runPending();
    ASSERT_EQ(rig.mic->pending.size(), 1u);
    rig.mic->pending[0].second({true, "installed", std::nullopt});
    rig.actor->runPending();
}

TEST(CoordinatorActions, PreLoginErrorsExceptTheUsersCancellationArePublished) {
    struct Case {
        ServiceActionResult result;
        bool published;  // with its word, so the page can say the remedy in its own language
    };
    const Case cases[] = {
        {{true, "enabled", std::nullopt}, false},
        {{false, "cancelled", std::string("用户取消")}, false},
        {{false, "busy", std::string("正在处理中，请稍候")}, true},
        {{false, "not_in_applications", std::string("请重新启动")}, true},
        {{false, "not_in_applications", std::nullopt}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.result.message);
        CoordinatorRig rig;
        auto& c = rig.make();
        rig.actor->runPending();
        const auto refreshesBefore = rig.preLogin->pendingRefreshes.size();
        c.enablePreLoginUnlock();
        c.enablePreLoginUnlock();
        c.disablePreLoginUnlock();
        EXPECT_TRUE(c.state().preLoginBusy());
        rig.actor->runPending();
        ASSERT_EQ(rig.preLogin->pending.size(), 1u);
        EXPECT_EQ(rig.preLogin->pending[0].first, "enable");

        rig.permissions->trusted = false;
        // What the action left in place is what the page shows once it ends.
        PreLoginStatus installed;
        installed.preLoginPlistInstalled = true;
        installed.sharedMirrorReady = true;
        rig.preLogin->status = installed;
        rig.preLogin->pending[0].second(test.result);
        rig.actor->runPending();
        EXPECT_EQ(c.state().preLoginError(), test.published ? std::optional(test.result) : std::nullopt);
        EXPECT_FALSE(c.state().axTrusted());  // the status was refreshed
        EXPECT_TRUE(c.state().preLoginStatus().isAgentInstalled());
        // Enabling also re-reads the disk encryption state, forced.
        EXPECT_EQ(rig.preLogin->pendingRefreshes.size(), refreshesBefore + 1);
        EXPECT_FALSE(c.state().preLoginBusy());
    }
}

TEST(CoordinatorActions, APreLoginActionClearsTheLastErrorAndDisablingRefreshesNoDiskState) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.enablePreLoginUnlock();
    rig.actor->runPending();
    rig.preLogin->pending[0].second({false, "busy", std::string("正在处理中，请稍候")});
    rig.actor->runPending();
    ASSERT_TRUE(c.state().preLoginError());

    const auto refreshes = rig.preLogin->pendingRefreshes.size();
    c.disablePreLoginUnlock();
    EXPECT_FALSE(c.state().preLoginError());
    rig.actor->runPending();
    ASSERT_EQ(rig.preLogin->pending.size(), 2u);
    EXPECT_EQ(rig.preLogin->pending[1].first, "disable");
    rig.preLogin->pending[1].second({true, "disabled", std::nullopt});
    rig.actor->runPending();
    EXPECT_EQ(rig.preLogin->pendingRefreshes.size(), refreshes);
    EXPECT_FALSE(c.state().preLoginBusy());
}

TEST(CoordinatorActions, APreLoginTaskThatFindsNoCoordinatorDoesNothing) {
    CoordinatorRig rig;
    rig.make();
    rig.coordinator->enablePreLoginUnlock();
    rig.coordinator.reset();
    rig.actor->runPending();
    EXPECT_TRUE(rig.preLogin->pending.empty());
}

TEST(CoordinatorActions, LoginItemFailureAndPublishedState) {
    struct Case {
        int statusAfterEnabling;
        std::optional<ServiceActionResult> failure;
        bool published;
    };
    const Case cases[] = {
        {1, std::nullopt, true},
        // Waiting for the user's approval: the failure is handed on and the item does not count as enabled.
        {2, ServiceActionResult{false, "autostart_requires_approval", std::string("text")}, false},
        {0, ServiceActionResult{false, "autostart_write_failed", std::string("text"), std::string("denied")},
         false},
    };
    for (const auto& test : cases) {
        CoordinatorRig rig;
        auto& c = rig.make();
        rig.login->statusAfterEnabling = test.statusAfterEnabling;
        rig.login->failure = test.failure;
        EXPECT_EQ(c.setLoginItemEnabled(true), test.failure);
        EXPECT_EQ(c.state().loginItemEnabled(), test.published);
    }
    CoordinatorRig rig;
    auto& c = rig.make();
    c.setLoginItemEnabled(true);
    EXPECT_EQ(c.setLoginItemEnabled(false), std::nullopt);
    EXPECT_FALSE(c.state().loginItemEnabled());
    EXPECT_EQ(rig.login->requests, (std::vector<bool>{true, false}));
}

TEST(CoordinatorActions, RefreshingAnUnchangedSystemStatusAssignsNothing) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    int notices = 0;
    c.observeObjectChange([&] { ++notices; });
    c.refreshSystemStatus();
    EXPECT_EQ(notices, 0);

    rig.camera->status.needsUserApproval = true;
    rig.login->statusValue = 1;
    c.refreshSystemStatus();
    EXPECT_TRUE(c.state().wirelessCameraNeedsApproval());
    EXPECT_TRUE(c.state().loginItemEnabled());
    EXPECT_TRUE(c.state().preLoginStatus().loginItemEnabled);
    EXPECT_EQ(notices, 3);
}

TEST(CoordinatorActions, RelaunchQuitsOnlyAfterTheNewInstanceStarted) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    c.relaunchApp();
    c.relaunchApp();
    ASSERT_EQ(rig.relauncher->pending.size(), 1u);

    // A start that fails is told to the one who asked, not to the paused card; the service goes on
    // and a new request asks again.
    rig.relauncher->pending[0](RelaunchFailure::make(RelaunchFailure::notStartedWord,
                                                     "cannot start /opt/tavlin: No such file or directory",
                                                     std::string("No such file or directory")));
    rig.actor->advance(10);
    EXPECT_EQ(rig.terminations, 0);
    EXPECT_FALSE(c.state().lastError());
    EXPECT_TRUE(c.state().isRunning());

    std::vector<ServiceActionResult> told;
    c.relaunchApp([&](const ServiceActionResult& failure) { told.push_back(failure); });
    ASSERT_EQ(rig.relauncher->pending.size(), 2u);
    const auto endedEarly =
        RelaunchFailure::make(RelaunchFailure::endedEarlyWord, "the new instance ended before it started");
    rig.relauncher->pending[1](endedEarly);
    EXPECT_TRUE(told.empty());  // on the main thread, not the relauncher's
    rig.actor->runPending();
    EXPECT_EQ(told, std::vector<ServiceActionResult>{endedEarly});
    EXPECT_FALSE(c.state().lastError());

    c.relaunchApp([&](const ServiceActionResult& failure) { told.push_back(failure); });
    ASSERT_EQ(rig.relauncher->pending.size(), 3u);
    rig.relauncher->pending[2](std::nullopt);
    rig.actor->runPending();
    rig.actor->advance(0.14);
    EXPECT_EQ(rig.terminations, 0);
    rig.actor->advance(0.02);
    EXPECT_EQ(rig.terminations, 1);
    EXPECT_EQ(told.size(), 1u);

    // A program that has no way to start itself again says so by its word, at once.
    CoordinatorRig without;
    without.relauncher = nullptr;
    auto& bare = without.make();
    std::vector<ServiceActionResult> answers;
    bare.relaunchApp([&](const ServiceActionResult& failure) { answers.push_back(failure); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, unavailableWord);
    EXPECT_FALSE(answers[0].detail);
    EXPECT_EQ(without.terminations, 0);
}

TEST(CoordinatorActions, TheStateFolderIsOpenedByItsAbsolutePathAndFolderAccessIsTheFlag) {
    CoordinatorRig rig;
    rig.defaults->inner.setBool(MacAppCoordinator::allowFileBrowsingKey, false);
    auto& c = rig.make();
    c.revealStateDirectory();
    ASSERT_EQ(rig.openedFolders.size(), 1u);
    EXPECT_TRUE(rig.openedFolders[0].is_absolute());
    EXPECT_EQ(rig.openedFolders[0], c.stateDirURL());

    rig.server->calls.clear();
    c.requestFolderAccess();
    EXPECT_TRUE(c.state().allowRemoteFileBrowsing());
    EXPECT_EQ(rig.defaults->inner.boolean(MacAppCoordinator::allowFileBrowsingKey), true);
    EXPECT_EQ(rig.server->calls, (std::vector<std::string>{"files 1"}));
}

}  // namespace
}  // namespace tavlin
