// The coordinator on fakes, a manual clock and a manual main thread: construction and settings,
// starts that race each other and a stop, the running tasks, the service events and the summary.
#include <gtest/gtest.h>

#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

using Kind = RemoteSensitiveActivityKind;

TEST(CoordinatorConstruction, BuildsServicesInOrderAndStartsFromDefaults) {
    CoordinatorRig rig;
    auto& c = rig.make();
    EXPECT_EQ(rig.factory.order,
              (std::vector<std::string>{"deviceStore", "clipboard", "screenshots shots", "images", "files",
                                        "apps", "frontApp", "engine preLogin=0", "loginItem", "server"}));
    EXPECT_EQ(c.state().preferredPort(), 19801);
    EXPECT_FALSE(c.explicitPreferredUDPPort());
    EXPECT_EQ(c.state().capturePreference(), ScreenCapturePreference::automatic);
    EXPECT_TRUE(c.state().allowRemoteScreenshots());
    EXPECT_TRUE(c.state().allowRemoteFileBrowsing());
    EXPECT_FALSE(c.state().isRunning());
    EXPECT_EQ(c.state().menuBarState(), MenuBarState::warning);
    EXPECT_EQ(c.state().activeConnectionSummary(), "服务已暂停");
    EXPECT_EQ(c.state().selectedIP(), std::optional<std::string>("192.168.1.5"));
    // The settings reached the server before anything started.
    EXPECT_EQ(rig.server->calls, (std::vector<std::string>{"capture automatic", "screenshots 1", "files 1"}));
    EXPECT_EQ(rig.defaults->writes, 0);
}

TEST(CoordinatorConstruction, PreferredPortRules) {
    struct Case {
        std::optional<int64_t> argument;
        std::optional<int64_t> saved;
        int expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 19801},
        {std::nullopt, 80, 19801},
        {std::nullopt, 70000, 19801},
        {std::nullopt, 1024, 1024},
        {std::nullopt, 65534, 65534},
        {5, std::nullopt, 5},
        {65535, 2000, 2000},
        {0, std::nullopt, 19801},
        {40000, 2000, 40000},
    };
    for (const auto& test : cases) {
        CoordinatorRig rig;
        if (test.saved) rig.defaults->inner.setInteger(MacAppCoordinator::preferredPortKey, *test.saved);
        EXPECT_EQ(rig.make(test.argument).state().preferredPort(), test.expected)
            << "argument " << test.argument.value_or(-1) << " saved " << test.saved.value_or(-1);
    }
}

TEST(CoordinatorConstruction, StoredSettingsOfEveryKind) {
    struct Case {
        std::optional<DefaultsValue> stored;
        bool expected;
    };
    // Missing stays allowed; a Bool is taken as it is; any other kind does not grant access.
    const Case cases[] = {{std::nullopt, true},
                          {DefaultsValue(false), false},
                          {DefaultsValue(true), true},
                          {DefaultsValue(std::string("true")), false},
                          {DefaultsValue(int64_t{1}), false}};
    for (const auto& test : cases) {
        CoordinatorRig rig;
        if (test.stored) {
            rig.defaults->inner.set(MacAppCoordinator::allowScreenshotsKey, *test.stored);
            rig.defaults->inner.set(MacAppCoordinator::allowFileBrowsingKey, *test.stored);
        }
        auto& c = rig.make();
        EXPECT_EQ(c.state().allowRemoteScreenshots(), test.expected);
        EXPECT_EQ(c.state().allowRemoteFileBrowsing(), test.expected);
        EXPECT_EQ(rig.server->count(std::string("screenshots ") + (test.expected ? "1" : "0")), 1u);
    }
    for (const auto& [text, expected] : std::vector<std::pair<std::string, ScreenCapturePreference>>{
             {"clipboardOnly", ScreenCapturePreference::clipboardOnly},
             {"screenCaptureKit", ScreenCapturePreference::screenCaptureKit},
             {"ClipboardOnly", ScreenCapturePreference::automatic}}) {
        CoordinatorRig rig;
        rig.defaults->inner.setString(MacAppCoordinator::capturePreferenceKey, text);
        EXPECT_EQ(rig.make().state().capturePreference(), expected) << text;
    }
}

TEST(CoordinatorSettings, HooksPersistAndPushOnlyChanges) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.server->calls.clear();
    const auto notices = c.state().allowRemoteScreenshots.assignments();
    c.setAllowRemoteScreenshots(true);
    EXPECT_EQ(c.state().allowRemoteScreenshots.assignments(), notices + 1);
    EXPECT_EQ(rig.defaults->writes, 0);
    EXPECT_TRUE(rig.server->calls.empty());

    c.setCapturePreference(ScreenCapturePreference::clipboardOnly);
    c.setCapturePreference(ScreenCapturePreference::clipboardOnly);
    c.setAllowRemoteFileBrowsing(false);
    EXPECT_EQ(rig.defaults->inner.string(MacAppCoordinator::capturePreferenceKey), "clipboardOnly");
    EXPECT_EQ(rig.defaults->inner.boolean(MacAppCoordinator::allowFileBrowsingKey), false);
    EXPECT_EQ(rig.server->calls, (std::vector<std::string>{"capture clipboardOnly", "files 0"}));
}

TEST(CoordinatorStart, OnlyTheSecondOfTwoStartsPublishes) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.start();
    c.start();
    ASSERT_EQ(rig.server->starts.size(), 2u);
    EXPECT_EQ(rig.server->starts[0].tcpPort, 19801);
    EXPECT_EQ(rig.server->starts[0].udpPort, 19802);
    EXPECT_EQ(rig.server->starts[0].attempts, 15);
    EXPECT_EQ(rig.server->starts[0].retryDelayMs, 150);

    // The first answers late: superseded by a start that still owns the server, so nothing happens.
    rig.server->succeed(0, 50000, 50001);
    rig.actor->runPending();
    EXPECT_FALSE(c.state().isRunning());
    EXPECT_EQ(c.state().tcpPort(), 0);
    EXPECT_EQ(rig.server->count("stop"), 0u);

    rig.server->succeed(1, 19801, 19802);
    rig.actor->runPending();
    EXPECT_TRUE(c.state().isRunning());
    EXPECT_EQ(c.state().tcpPort(), 19801);
    EXPECT_EQ(c.state().udpPort(), 19802);
    EXPECT_EQ(c.state().tcpPort.assignments(), 1u);
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_NE(c.state().pairURI()->find("h=192.168.1.5&p=19801&u=19802&n=Test%20Mac&os=mac"),
              std::string::npos)
        << *c.state().pairURI();
}

TEST(CoordinatorStart, AStartThatAnswersAfterAStopIsStoppedAgain) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.start();
    c.stop();
    EXPECT_EQ(rig.server->count("stop"), 1u);
    EXPECT_EQ(rig.mic->stops, 1);
    EXPECT_EQ(rig.speaker->stops, 1);

    rig.server->succeed(0, 19801, 19802);
    rig.actor->runPending();
    EXPECT_EQ(rig.server->count("stop"), 2u);
    EXPECT_FALSE(c.state().isRunning());
    EXPECT_EQ(c.state().tcpPort(), 0);
    EXPECT_EQ(c.state().activeConnectionSummary(), "服务已暂停");
    // Nothing keeps running after a stop.
    rig.actor->advance(400);
    EXPECT_EQ(rig.server->count("stop"), 2u);
    EXPECT_EQ(rig.actor->pendingTimers(), 0u);
}

TEST(CoordinatorStart, FailureIsShownAndClearedByTheNextStart) {
    CoordinatorRig rig;
    auto& c = rig.make(40000, 40001);
    c.start();
    EXPECT_EQ(rig.server->starts[0].tcpPort, 40000);
    EXPECT_EQ(rig.server->starts[0].udpPort, 40001);
    rig.server->fail(0, {network_server_error::addressInUse{"Address already in use"}});
    rig.actor->runPending();
    // The server's word and reason, for the page to say in its language, with the server's own text.
    EXPECT_EQ(c.state().lastError(),
              (ServiceActionResult{false, "address_in_use", "端口被占用：Address already in use",
                                   "Address already in use"}));
    EXPECT_FALSE(c.state().isRunning());
    c.start();
    EXPECT_FALSE(c.state().lastError());
}

TEST(CoordinatorStart, KeepsAValidCodeAndReplacesAUsedOrLapsedOne) {
    CoordinatorRig rig;
    auto& c = rig.make();
    auto& store = *rig.factory.store;
    const double now = rig.clock->now();

    store.issuePairingToken(300, now);
    const auto valid = store.activePairingToken();
    c.start();
    EXPECT_EQ(store.activePairingToken()->token, valid->token);

    store.issuePairingToken(100, now - 101);  // lapsed a second ago
    const auto lapsed = store.activePairingToken();
    c.start();
    EXPECT_NE(store.activePairingToken()->token, lapsed->token);
    EXPECT_DOUBLE_EQ(store.activePairingToken()->exp, now + 300);

    const auto current = store.activePairingToken();
    ASSERT_TRUE(std::holds_alternative<StoredDeviceRecord>(
        store.consumePairingToken(current->token, "phone-1", std::string("Phone"), now)));
    c.start();
    EXPECT_NE(store.activePairingToken()->token, current->token);
    EXPECT_FALSE(store.activePairingToken()->used);
}

TEST(CoordinatorTasks, RenewsTheCodeAQuarterSecondAfterItsExpiry) {
    CoordinatorRig rig;
    auto& c = rig.make();
    auto& store = *rig.factory.store;
    const std::string first = rig.startWithCodeFor(90);
    EXPECT_EQ(c.state().pairExpiresAt(), std::optional<double>(store.activePairingToken()->exp));

    rig.actor->advance(90.2);
    EXPECT_EQ(store.activePairingToken()->token, first);
    rig.actor->advance(0.05);
    const std::string renewed = rig.expectRenewedCode(first);

    // The renewal repeats while the service runs and stops with it.
    rig.actor->advance(300.25);
    EXPECT_NE(store.activePairingToken()->token, renewed);
    c.stop();
    const auto afterStop = store.activePairingToken();
    rig.actor->advance(1000);
    EXPECT_EQ(store.activePairingToken()->token, afterStop->token);
    EXPECT_FALSE(c.state().pairURI());
    EXPECT_FALSE(c.state().pairExpiresAt());
}

// Stopping the service leaves an open administrator prompt alone; quitting the program ends it, so no
// work queue keeps the quit waiting on it.
TEST(CoordinatorStart, OnlyQuittingEndsTheAdministratorPrompts) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    c.stop();
    EXPECT_EQ(rig.endedPrompts, 0);
    c.quit();
    EXPECT_EQ(rig.endedPrompts, 1);
    EXPECT_FALSE(c.state().isRunning());
}

TEST(CoordinatorTasks, AfterASleepTheRenewalFollowsTheTimeSinceBoot) {
    // The renewal's timer stands still while the machine sleeps; a wake (or, without a wake signal,
    // the next housekeeping step) arms it again from the time since boot.
    struct Case {
        const char* name;
        double sleep;         // seconds asleep, starting with 90 s left on the code
        bool wakeSignal;      // whether the session tells of the wake
        double renewedAfter;  // monotonic seconds from the wake to the renewal
    };
    const Case cases[] = {
        {"asleep past the expiry: renewed a second after the wake", 400, true, 1.0},
        {"no wake signal: the housekeeping step 5 s on re-arms it", 400, false, 5 + 1.0},
        {"asleep 30 s: the 60 s left still count", 30, true, 60.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorRig rig;
        auto& coordinator = rig.make();
        auto& store = *rig.factory.store;
        const std::string first = rig.startWithCodeFor(90);

        rig.clock->suspend(c.sleep);
        if (c.wakeSignal) rig.fakeSession->wake();
        rig.actor->runPending();
        rig.actor->advance(c.renewedAfter - 0.01);
        EXPECT_EQ(store.activePairingToken()->token, first);
        rig.actor->advance(0.01);
        const std::string renewed = rig.expectRenewedCode(first);

        // A wake while stopped arms nothing; a coordinator that goes stops listening.
        coordinator.stop();
        rig.fakeSession->wake();
        rig.actor->advance(1000);
        EXPECT_EQ(store.activePairingToken()->token, renewed);
        rig.coordinator.reset();
        EXPECT_EQ(rig.fakeSession->wakeObserverCount(), 0u);
    }
}

TEST(CoordinatorTasks, IdleTransportClearedAfterTwentySecondsNotAtTwenty) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.pairOnlineDevice("phone-1", "Phone");
    rig.startAndSucceed();
    rig.server->onActivity({"phone-1", CVTransportKind::lan, 12, 3});
    rig.actor->runPending();
    EXPECT_EQ(c.state().activeTransport(), std::optional<CVTransportKind>(CVTransportKind::lan));
    EXPECT_EQ(c.state().activeConnectionSummary(), "已通过 局域网 Wi-Fi 连接 · 12ms");
    EXPECT_EQ(c.state().menuBarState(), MenuBarState::connected);

    rig.server->packets = 7;
    rig.actor->advance(20);  // housekeeping at 5, 10, 15 and exactly 20 s after the event
    EXPECT_EQ(c.state().packetsReceived(), 7u);
    EXPECT_TRUE(c.state().activeTransport());
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(12));
    rig.actor->advance(5);
    EXPECT_FALSE(c.state().activeTransport());
    EXPECT_FALSE(c.state().lastLatencyMs());
    EXPECT_EQ(c.state().activeConnectionSummary(), "已连接 Phone");
}

TEST(CoordinatorTasks, WithNoDeviceOnlineTheNextStepDropsTheTransport) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    rig.server->onActivity({"phone-1", CVTransportKind::usb, std::nullopt, 0});
    rig.actor->runPending();
    EXPECT_EQ(c.state().activeConnectionSummary(), "已通过 USB 直连 连接");
    rig.actor->advance(5);
    EXPECT_FALSE(c.state().activeTransport());
    EXPECT_EQ(c.state().activeConnectionSummary(), "等待连接");
}

TEST(CoordinatorEvents, ActivityIsThrottledAndLatencyNeedsTwoMilliseconds) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    auto event = [&](CVTransportKind kind, std::optional<int> latency) {
        rig.server->onActivity({"phone-1", kind, latency, 0});
        rig.actor->runPending();
    };
    event(CVTransportKind::lan, 40);
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(40));
    const auto transportNotices = c.state().activeTransport.assignments();
    // Every 100 ms for 1.4 s: nothing new is published.
    for (int i = 0; i < 14; ++i) {
        rig.clock->advance(0.1);
        event(CVTransportKind::lan, 45);
    }
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(40));
    EXPECT_EQ(c.state().activeTransport.assignments(), transportNotices);
    // A new transport goes out at once, throttle or not.
    event(CVTransportKind::relay, 45);
    EXPECT_EQ(c.state().activeTransport(), std::optional<CVTransportKind>(CVTransportKind::relay));
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(45));
    rig.clock->advance(1.5);
    event(CVTransportKind::relay, 46);
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(45));
    rig.clock->advance(1.5);
    event(CVTransportKind::relay, 47);
    EXPECT_EQ(c.state().lastLatencyMs(), std::optional<int>(47));
    EXPECT_EQ(c.state().activeTransport.assignments(), transportNotices + 1);
}

TEST(CoordinatorEvents, SummaryTexts) {
    struct Case {
        bool trusted;
        bool running;
        std::optional<CVTransportKind> transport;
        std::optional<int> latency;
        bool deviceOnline;
        MenuBarState state;
        std::string text;
    };
    const Case cases[] = {
        {false, true, CVTransportKind::lan, 3, true, MenuBarState::warning, "需要辅助功能权限"},
        {true, false, std::nullopt, std::nullopt, true, MenuBarState::warning, "服务已暂停"},
        {true, true, std::nullopt, std::nullopt, false, MenuBarState::normal, "等待连接"},
        {true, true, std::nullopt, std::nullopt, true, MenuBarState::connected, "已连接 Phone"},
        {true, true, CVTransportKind::usb, std::nullopt, false, MenuBarState::connected,
         "已通过 USB 直连 连接"},
        {true, true, CVTransportKind::awdl, 7, false, MenuBarState::connected, "已通过 AWDL 直连 连接 · 7ms"},
        {true, true, CVTransportKind::lan, 12, false, MenuBarState::connected,
         "已通过 局域网 Wi-Fi 连接 · 12ms"},
        {true, true, CVTransportKind::relay, 250, false, MenuBarState::connected,
         "已通过 远程隧道 连接 · 250ms"},
    };
    for (const auto& test : cases) {
        CoordinatorRig rig;
        rig.permissions->trusted = test.trusted;
        auto& c = rig.make();
        if (test.deviceOnline) rig.pairOnlineDevice("phone-1", "Phone");
        if (test.running) rig.startAndSucceed();
        c.refreshDevices();
        if (test.transport) {
            rig.server->onActivity({"phone-1", *test.transport, test.latency, 0});
            rig.actor->runPending();
        }
        EXPECT_EQ(c.state().menuBarState(), test.state) << test.text;
        EXPECT_EQ(c.state().activeConnectionSummary(), test.text);
    }
}

TEST(CoordinatorEvents, SensitiveActivityHoldsSixSecondsAfterTheLastOne) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    rig.server->onSensitiveActivity(Kind::screenshot);
    rig.actor->advance(4);
    rig.server->onSensitiveActivity(Kind::screenshot);
    rig.actor->advance(5.9);
    EXPECT_EQ(c.state().recentSensitiveActivity(), std::optional<Kind>(Kind::screenshot));
    rig.actor->advance(0.2);
    EXPECT_FALSE(c.state().recentSensitiveActivity());

    rig.server->onSensitiveActivity(Kind::screenshot);
    rig.actor->advance(2);
    rig.server->onSensitiveActivity(Kind::fileAccess);
    rig.actor->advance(5);
    EXPECT_EQ(c.state().recentSensitiveActivity(), std::optional<Kind>(Kind::fileAccess));
    rig.actor->advance(1.1);
    EXPECT_FALSE(c.state().recentSensitiveActivity());
}

TEST(CoordinatorEvents, APairingReplacesTheUsedCodeAndListsTheDevice) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    auto& store = *rig.factory.store;
    const auto shown = store.activePairingToken();
    store.consumePairingToken(shown->token, "phone-1", std::string("Phone"), rig.clock->now());
    rig.actor->runPending();
    ASSERT_EQ(c.state().devices().size(), 1u);
    EXPECT_EQ(c.state().devices()[0].name, "Phone");
    EXPECT_NE(store.activePairingToken()->token, shown->token);
    EXPECT_FALSE(store.activePairingToken()->used);
    EXPECT_NE(c.state().pairURI()->find("c=" + store.activePairingToken()->token), std::string::npos);
}

TEST(CoordinatorEvents, ServiceReportsGoToThePhonesAndThePages) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    rig.server->calls.clear();

    WirelessMicService::StatusSnapshot mic;
    mic.isStreamingAudio = true;
    rig.mic->onState(mic);  // forwarded; nothing the pages show changes
    const auto micNotices = c.state().wirelessMicActive.assignments();
    rig.actor->runPending();
    EXPECT_EQ(c.state().wirelessMicActive.assignments(), micNotices);
    mic.isStandbyEnabled = true;
    rig.mic->onState(mic);
    rig.mic->onDemand(true);
    rig.camera->onDemand(false);
    rig.actor->runPending();
    EXPECT_TRUE(c.state().wirelessMicActive());

    WirelessCameraService::StatusSnapshot camera;
    camera.isStreamingVideo = true;
    camera.fps = 30;
    rig.camera->onState(camera);
    SpeakerBridge::StatusSnapshot speaker;
    speaker.active = true;
    rig.speaker->onState(speaker);
    rig.actor->runPending();
    EXPECT_TRUE(c.state().wirelessCameraStreaming());
    EXPECT_TRUE(c.state().wirelessCameraActive());
    EXPECT_EQ(c.state().wirelessCameraFPS(), 30);
    EXPECT_TRUE(c.state().wirelessSpeakerActive());

    rig.frontApp->handler({"org.example.editor", "Editor", 42, "notes.txt"});
    rig.actor->runPending();
    EXPECT_EQ(c.state().frontAppName(), "Editor");
    EXPECT_EQ(rig.server->calls,
              (std::vector<std::string>{"micState", "micState", "micDemand 1", "cameraDemand 0",
                                        "cameraState", "frontApp Editor"}));
}

TEST(CoordinatorEvents, ReportsAfterTheCoordinatorIsGoneDoNothing) {
    CoordinatorRig rig;
    rig.make();
    rig.startAndSucceed();
    auto onActivity = rig.server->onActivity;
    auto onMic = rig.mic->onState;
    rig.server->onSensitiveActivity(Kind::screenshot);
    rig.coordinator.reset();
    rig.server->calls.clear();
    onActivity({"phone-1", CVTransportKind::lan, 1, 0});
    onMic({});
    rig.actor->advance(30);
    EXPECT_TRUE(rig.server->calls.empty());
}

TEST(CoordinatorPublished, PairURIFollowsTheChosenInterface) {
    CoordinatorRig rig(
        {{"10.0.0.2", "eth0", "10.0.0.2", false}, {"192.168.7.9", "wlan0", "192.168.7.9", false}});
    auto& c = rig.make();
    c.setSelectedIP(std::nullopt);
    rig.startAndSucceed();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_NE(c.state().pairURI()->find("h=10.0.0.2"), std::string::npos);

    c.setSelectedIP(std::string("192.168.7.9"));
    EXPECT_NE(c.state().pairURI()->find("h=192.168.7.9"), std::string::npos);
    const auto notices = c.state().pairURI.assignments();
    c.setSelectedIP(std::string("192.168.7.9"));
    EXPECT_EQ(c.state().pairURI.assignments(), notices);

    c.setSelectedIP(std::string());
    EXPECT_NE(c.state().pairURI()->find("h=10.0.0.2"), std::string::npos);

    // The chosen address goes away: the next refresh drops the choice.
    c.setSelectedIP(std::string("192.168.7.9"));
    rig.interfaces.pop_back();
    c.refreshInterfaces();
    EXPECT_FALSE(c.state().selectedIP());
    EXPECT_NE(c.state().pairURI()->find("h=10.0.0.2"), std::string::npos);

    c.stop();
    EXPECT_FALSE(c.state().pairURI());
    const auto cleared = c.state().pairURI.assignments();
    c.rebuildPairURI();
    EXPECT_EQ(c.state().pairURI.assignments(), cleared);
}

TEST(CoordinatorPublished, NoUDPPortInTheLinkWithoutOne) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.start();
    rig.server->succeed(0, 19801, 0);
    rig.actor->runPending();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_EQ(c.state().pairURI()->find("u="), std::string::npos) << *c.state().pairURI();
}

TEST(CoordinatorPublished, RemainingSeconds) {
    CoordinatorRig rig;
    auto& c = rig.make();
    EXPECT_EQ(c.pairingTokenRemainingSeconds(), 0);
    auto& store = *rig.factory.store;
    const double now = rig.clock->now();
    for (const auto& [left, expected] :
         std::vector<std::pair<double, int>>{{0.4, 0}, {1.7, 1}, {300, 300}, {-5, 0}}) {
        store.issuePairingToken(300, now + left - 300);
        EXPECT_EQ(c.pairingTokenRemainingSeconds(), expected) << left;
    }
}

TEST(CoordinatorActions, PreferredPortIsRangeCheckedStoredAndRestartsARunningServer) {
    CoordinatorRig rig;
    auto& c = rig.make();
    c.setPreferredPort(1023);
    c.setPreferredPort(65535);
    EXPECT_EQ(c.state().preferredPort(), 19801);
    EXPECT_EQ(rig.defaults->writes, 0);
    // Stored, but a stopped service is not started.
    c.setPreferredPort(65534);
    EXPECT_EQ(c.state().preferredPort(), 65534);
    EXPECT_TRUE(rig.server->starts.empty());

    rig.startAndSucceed();
    c.setPreferredPort(1024);
    EXPECT_EQ(rig.defaults->inner.integer(MacAppCoordinator::preferredPortKey), 1024);
    EXPECT_EQ(c.explicitPreferredUDPPort(), std::optional<int64_t>(1025));
    ASSERT_EQ(rig.server->starts.size(), 2u);
    EXPECT_EQ(rig.server->starts[1].tcpPort, 1024);
    EXPECT_EQ(rig.server->starts[1].udpPort, 1025);
}

}  // namespace
}  // namespace tavlin
