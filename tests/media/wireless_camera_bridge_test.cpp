// The camera bridge on fakes: its status word, the demand listener, standby, opt-out and pause, and
// the activation with its delegate, waits and self-heal on a manual clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "TavlinMac/media/camera/camera_bridge_control.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using test::FakeCameraDevices;
using Snapshot = WirelessCameraService::StatusSnapshot;

const CVSessionKey key(std::vector<uint8_t>(32, 0x21));

// An activator whose answers the test scripts: each request takes the next answer (the last one
// repeats); an answer may ask for approval first and may make the device appear.
class FakeActivator final : public platform::SystemExtensions {
  public:
    struct Answer {
        platform::SystemExtensionResult result{true, {}, 0, {}, false};
        bool askApproval = false;
        // Runs before the result is given (the device appearing, a wait for the user).
        std::function<void()> before;
    };

    explicit FakeActivator(std::vector<Answer> answers) : answers_(std::move(answers)) {}

    platform::SystemExtensionResult activate() override { return activate(nullptr); }
    platform::SystemExtensionResult activate(const std::function<void()>& needsApproval) override {
        const Answer answer = next("activate");
        if (answer.askApproval && needsApproval) needsApproval();
        if (answer.before) answer.before();
        return answer.result;
    }
    platform::SystemExtensionResult deactivate() override { return next("deactivate").result; }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    Answer next(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (call == "deactivate") return Answer{};
        const Answer answer = answers_.empty() ? Answer{} : answers_.front();
        if (answers_.size() > 1) answers_.erase(answers_.begin());
        return answer;
    }

    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::vector<std::string> calls_;
};

class WirelessCameraBridgeTest : public ::testing::Test {
  protected:
    void TearDown() override { bridge.reset(); }

    void make(std::vector<FakeActivator::Answer> answers = {}, std::optional<std::string> build = "7") {
        activator = std::make_shared<FakeActivator>(std::move(answers));
        WirelessCameraBridge::Dependencies dependencies;
        dependencies.devices = devices;
        dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
        dependencies.notifications = notifications;
        dependencies.extensions = activator;
        dependencies.defaults = defaults;
        dependencies.clock = clock;
        dependencies.bundledBuild = std::move(build);
        dependencies.logWriter = [this](Logger::Level, std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        bridge = WirelessCameraBridge::make(std::move(dependencies));
        bridge->setOnStateChange([this](const Snapshot& snapshot) {
            std::lock_guard lock(mutex);
            states.push_back(snapshot);
        });
        bridge->setOnCamDemandChanged([this](bool active) {
            std::lock_guard lock(mutex);
            demand.push_back(active);
        });
        bridge->setOnPresentSetupGuide([this] { ++guides; });
    }

    void cameraPresent(bool running = false) {
        auto camera = FakeCameraDevices::camera(CameraIdentity::deviceUID, CameraIdentity::deviceName,
                                                {{1920, 1080}, {1280, 720}});
        camera.runningSomewhere = running;
        devices->setDevices({camera});
    }
    void cameraAbsent() { devices->setDevices({}); }

    std::vector<bool> demandCalls() {
        std::lock_guard lock(mutex);
        return demand;
    }
    int linesWith(std::string_view text) {
        std::lock_guard lock(mutex);
        int count = 0;
        for (const auto& line : lines) count += line.find(text) != std::string::npos;
        return count;
    }
    ServiceActionResult activate(bool forceReplace = false) {
        std::promise<ServiceActionResult> promise;
        bridge->activateExtension(forceReplace,
                                  [&](ServiceActionResult result) { promise.set_value(result); });
        return promise.get_future().get();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeCameraDevices> devices = std::make_shared<FakeCameraDevices>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<platform::InProcessNotifyCenter> notifications =
        std::make_shared<platform::InProcessNotifyCenter>();
    std::shared_ptr<FakeActivator> activator;
    std::shared_ptr<WirelessCameraBridge> bridge;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<Snapshot> states;
    std::vector<bool> demand;
    std::atomic<int> guides{0};
};

TEST_F(WirelessCameraBridgeTest, StartSeedsStandbyAndDemandFromTheDeviceAndTheOptOut) {
    cameraPresent(true);
    make();
    EXPECT_TRUE(bridge->isDemandingVideo());
    EXPECT_EQ(linesWith("already in use by a video program at launch"), 1);
    // Registered while in standby and demanded: told once.
    EXPECT_EQ(demandCalls(), std::vector<bool>{true});
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "demanding");

    bridge.reset();
    demand.clear();
    defaults->setBool(WirelessCameraBridge::userDisabledKey, true);
    make();
    const auto snapshot = bridge->refreshStatusSnapshot();
    EXPECT_TRUE(snapshot.isUserDisabled);
    EXPECT_FALSE(snapshot.isStandbyEnabled);
    EXPECT_TRUE(demandCalls().empty());
}

TEST_F(WirelessCameraBridgeTest, DemandNotificationsAreReportedOnlyInStandby) {
    cameraAbsent();
    make();
    // Without the device nothing arms standby: the events are recorded, not reported.
    notifications->post(WirelessCameraBridge::demandOnNotification);
    EXPECT_TRUE(bridge->isDemandingVideo());
    EXPECT_TRUE(demandCalls().empty());
    notifications->post(WirelessCameraBridge::demandOffNotification);

    cameraPresent(true);
    notifications->post(WirelessCameraBridge::demandOnNotification);
    EXPECT_EQ(linesWith("Darwin demand event arrived with standby off; auto-enabled standby"), 1);
    // A second demand-on is reported again.
    notifications->post(WirelessCameraBridge::demandOnNotification);
    cameraPresent(false);
    notifications->post(WirelessCameraBridge::demandOffNotification);
    EXPECT_EQ(demandCalls(), (std::vector<bool>{true, true, false}));
}

TEST_F(WirelessCameraBridgeTest, APauseDuringDemandReportsFalseAndHoldsUntilTheDemandEnds) {
    cameraPresent(true);
    make();
    demand.clear();
    bridge->pauseForCurrentDemand();
    bridge->streamQueue().drain();
    EXPECT_EQ(demandCalls(), std::vector<bool>{false});
    EXPECT_TRUE(bridge->isDemandingVideo());
    const auto paused = bridge->refreshStatusSnapshot();
    EXPECT_FALSE(paused.isDemandingVideo);
    EXPECT_EQ(paused.statusCode(), "standby");
    // Still demanded and paused: a demand-on is not reported; the demand-off ends the pause.
    notifications->post(WirelessCameraBridge::demandOnNotification);
    cameraPresent(false);
    notifications->post(WirelessCameraBridge::demandOffNotification);
    EXPECT_EQ(demandCalls(), (std::vector<bool>{false, false}));
}

TEST_F(WirelessCameraBridgeTest, OptingOutDuringDemandReportsFalseTwiceAndSilencesLaterEvents) {
    cameraPresent(true);
    make();
    demand.clear();
    const auto result = bridge->setUserDisabled(true);
    EXPECT_EQ(result, (ServiceActionResult{true, "disabled", std::nullopt}));
    EXPECT_EQ(demandCalls(), (std::vector<bool>{false, false}));
    EXPECT_EQ(defaults->boolean(WirelessCameraBridge::userDisabledKey), true);
    cameraPresent(false);
    notifications->post(WirelessCameraBridge::demandOffNotification);
    cameraPresent(true);
    notifications->post(WirelessCameraBridge::demandOnNotification);
    EXPECT_EQ(demandCalls().size(), 2u);
    // No auto-enable while opted out.
    EXPECT_FALSE(bridge->refreshStatusSnapshot().isStandbyEnabled);

    // Opting in again arms standby and reports the demand that is there.
    EXPECT_EQ(bridge->setUserDisabled(false), (ServiceActionResult{true, "demanding", std::nullopt}));
    EXPECT_EQ(demandCalls().back(), true);
    EXPECT_EQ(defaults->boolean(WirelessCameraBridge::userDisabledKey), false);
}

TEST_F(WirelessCameraBridgeTest, ARefreshFollowsTheRunningStateAndAutoEnablesOnce) {
    cameraAbsent();
    make();
    cameraPresent(true);
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "demanding");
    bridge->refreshStatusSnapshot();
    EXPECT_EQ(linesWith("Tavlin Camera video device found; auto-enabled standby"), 1);
    cameraPresent(false);
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");
    EXPECT_EQ(demandCalls(), (std::vector<bool>{true, false}));
}

TEST_F(WirelessCameraBridgeTest, WhileTheBridgeFeedsTheSinkARefreshLeavesTheDemandAlone) {
    auto encoder = test::H264TestEncoder::make(640, 480, 30);
    if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";
    cameraPresent(true);
    make();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    {
        asio::io_context serverIo;
        asio::ip::tcp::socket socket(serverIo);
        socket.assign(asio::ip::tcp::v4(), fds[0]);
        bridge->acceptStream(std::move(socket), "phone-1", key, {});
    }
    const auto sample = encoder->encode(test::testPattern(640, 480, 0));
    const auto record =
        test::sealCameraRecord(key, 0, test::cameraRecordPlaintext(test::recordFieldsOf(*sample, 640, 480)));
    ASSERT_EQ(::send(fds[1], record.data(), record.size(), MSG_NOSIGNAL), ssize_t(record.size()));
    ASSERT_TRUE(waitUntil([&] { return devices->queue()->frames().size() == 1; }));
    // The sink the bridge started keeps the device running: that is no video program's demand.
    cameraPresent(false);
    EXPECT_TRUE(bridge->refreshStatusSnapshot().isDemandingVideo);
    EXPECT_TRUE(bridge->isDemandingVideo());
    ::close(fds[1]);
}

TEST_F(WirelessCameraBridgeTest, EnableStandbyWithoutTheDeviceNamesWhatIsMissing) {
    cameraAbsent();
    make();
    EXPECT_EQ(bridge->enableStandby(),
              (ServiceActionResult{false, "ext_missing", std::string(CameraBridgeTexts::extensionMissing)}));
    bridge.reset();
    make({}, std::nullopt);
    EXPECT_EQ(bridge->enableStandby(),
              (ServiceActionResult{false, "ext_unbundled", std::string(CameraBridgeTexts::unbundled)}));
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "ext_unbundled");
}

TEST_F(WirelessCameraBridgeTest, TheDeviceIsPresentByIdentifierOrNameButOnlyTheIdentifierCountsAsLoaded) {
    devices->setDevices({FakeCameraDevices::camera("other.uid", "TAVLIN CAMERA", {{1280, 720}})});
    make();
    EXPECT_TRUE(bridge->isDevicePresent());
    EXPECT_FALSE(bridge->refreshStatusSnapshot().extensionLoaded);
}

TEST_F(WirelessCameraBridgeTest, ActivationWithTheDevicePresentMakesNoRequestAndRecordsTheBuild) {
    cameraPresent();
    make();
    EXPECT_EQ(activate(true), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_TRUE(activator->calls().empty());
    EXPECT_EQ(defaults->string(WirelessCameraBridge::activatedBuildKey), "7");
    EXPECT_EQ(linesWith("Ignoring forceReplace"), 1);
    EXPECT_TRUE(bridge->refreshStatusSnapshot().isStandbyEnabled);
}

TEST_F(WirelessCameraBridgeTest, ACompletedActivationWaitsForTheDevice) {
    cameraAbsent();
    make();
    // Looked for every 0.15 s: the device is there at the third look.
    int looks = 0;
    auto moves = clock->observeMoves([&] {
        if (++looks == 3) cameraPresent();
    });
    const double before = clock->monotonic();
    EXPECT_EQ(activate(), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_NEAR(clock->monotonic() - before, 0.45, 1e-9);
    EXPECT_EQ(activator->calls(), std::vector<std::string>{"activate"});
    EXPECT_EQ(defaults->string(WirelessCameraBridge::activatedBuildKey), "7");
}

TEST_F(WirelessCameraBridgeTest, TheSelfHealDeactivatesPausesAndActivatesOnce) {
    struct Case {
        bool appearsAfterHeal;
        FakeActivator::Answer second;
        ServiceActionResult expected;
    };
    FakeActivator::Answer failing;
    failing.result = {false, "v4l2loopback", 1, "modprobe: FATAL: Module v4l2loopback not found", false};
    const Case cases[] = {
        {true, {}, {true, "ready", std::nullopt}},
        {false, {}, {false, "device_missing", std::string(CameraBridgeTexts::selfHealFailed)}},
        {false,
         failing,
         {false, "failed", "modprobe: FATAL: Module v4l2loopback not found (v4l2loopback:1)"}},
    };
    for (const auto& c : cases) {
        cameraAbsent();
        FakeActivator::Answer second = c.second;
        if (c.appearsAfterHeal) second.before = [this] { cameraPresent(); };
        make({FakeActivator::Answer{}, second});
        const double before = clock->monotonic();
        EXPECT_EQ(activate(), c.expected);
        EXPECT_EQ(activator->calls(), (std::vector<std::string>{"activate", "deactivate", "activate"}));
        // 1.2 s of looking, the 0.6 s pause, and (when the second request completed) 2.2 s more,
        // each wait ending at the first look at or past its end.
        const double waited = c.second.result.ok && !c.appearsAfterHeal ? 4.0 : 1.8;
        EXPECT_GE(clock->monotonic() - before, waited - 1e-9);
        EXPECT_LT(clock->monotonic() - before, waited + 0.31);
        bridge.reset();
    }
}

TEST_F(WirelessCameraBridgeTest, ApprovalIsAnsweredAtOnceAndTheActivationGoesOnToItsEnd) {
    cameraAbsent();
    std::promise<void> userDecides;
    auto decided = userDecides.get_future().share();
    FakeActivator::Answer approval;
    approval.askApproval = true;
    approval.before = [this, decided] {
        decided.wait();
        cameraPresent();
    };
    make({approval});
    EXPECT_EQ(activate(),
              (ServiceActionResult{false, "needs_approval", std::string(CameraBridgeTexts::needsApproval)}));
    EXPECT_EQ(guides.load(), 1);
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "needs_approval");
    // Still waiting for the user: another activation is busy.
    EXPECT_EQ(activate(), (ServiceActionResult{false, "busy", std::nullopt}));
    userDecides.set_value();
    bridge->drainActivations();
    // The activation ran to its end: the device found, the build recorded, standby on.
    EXPECT_FALSE(bridge->refreshStatusSnapshot().needsUserApproval);
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");
    EXPECT_EQ(defaults->string(WirelessCameraBridge::activatedBuildKey), "7");
    EXPECT_EQ(activator->calls(), std::vector<std::string>{"activate"});
}

TEST_F(WirelessCameraBridgeTest, FailuresNameTheirDomainAndCodeExceptAMissingExtension) {
    struct Case {
        platform::SystemExtensionResult result;
        ServiceActionResult expected;
    };
    const Case cases[] = {
        // Without the means to add the device, the desktop hears that this build cannot.
        {{false, platform::systemExtensionErrorDomain, platform::extensionNotFoundCode, "gone", false},
         {false, "failed", std::string(CameraBridgeTexts::notFound), std::nullopt,
          std::string(unavailableWord)}},
        {{false, "v4l2loopback", 126, "not permitted", false},
         {false, "failed", "not permitted (v4l2loopback:126)"}},
        {{true, {}, 0, {}, true}, {false, "reboot_required", std::string(CameraBridgeTexts::reboot)}},
    };
    for (const auto& c : cases) {
        cameraAbsent();
        FakeActivator::Answer answer;
        answer.result = c.result;
        make({answer});
        EXPECT_EQ(activate(), c.expected);
        EXPECT_EQ(activator->calls(), std::vector<std::string>{"activate"});
        bridge.reset();
    }
}

// Every activation that asked the system reports its end once, after its caller's answer (one that
// heard "needs_approval" hears the end only there), the launch's own too; answers that needed no
// request report nothing.
TEST_F(WirelessCameraBridgeTest, TheEndOfEveryActivationThatAskedTheSystemIsReported) {
    std::mutex endsMutex;
    std::vector<std::string> events;
    const auto record = [&](std::string event) {
        std::lock_guard lock(endsMutex);
        events.push_back(std::move(event));
    };
    const auto recorded = [&] {
        std::lock_guard lock(endsMutex);
        return std::exchange(events, {});
    };
    const auto count = [&] {
        std::lock_guard lock(endsMutex);
        return events.size();
    };

    // Dismissed at the password window after the caller heard "needs_approval".
    cameraAbsent();
    std::promise<void> userDecides;
    auto decided = userDecides.get_future().share();
    FakeActivator::Answer dismissed;
    dismissed.askApproval = true;
    dismissed.before = [decided] { decided.wait(); };
    dismissed.result = {false, "v4l2loopback", 126, "Request dismissed", false, "cancelled"};
    make({dismissed});
    bridge->setOnActivationEnded([&](const ServiceActionResult& end) { record("end " + end.shownWord()); });
    bridge->activateExtension(false,
                              [&](ServiceActionResult answer) { record("answer " + answer.shownWord()); });
    ASSERT_TRUE(waitUntil([&] { return count() == 1; }));
    bridge->activateExtension(false,
                              [&](ServiceActionResult answer) { record("answer " + answer.shownWord()); });
    userDecides.set_value();
    bridge->drainActivations();
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"answer needs_approval", "answer busy", "end cancelled"}));
    bridge.reset();

    // A failure at once: the answer, then the same end.
    FakeActivator::Answer refused;
    refused.result = {false, "v4l2loopback", 127, "Not authorized", false, "auth_denied"};
    make({refused});
    bridge->setOnActivationEnded([&](const ServiceActionResult& end) { record("end " + end.shownWord()); });
    bridge->activateExtension(false,
                              [&](ServiceActionResult answer) { record("answer " + answer.shownWord()); });
    bridge->drainActivations();
    EXPECT_EQ(recorded(), (std::vector<std::string>{"answer auth_denied", "end auth_denied"}));

    // The launch's activation of a recorded older build has no caller: only its end.
    defaults->setString(WirelessCameraBridge::activatedBuildKey, "6");
    bridge->activateBundledExtensionIfNeeded();
    bridge->drainActivations();
    EXPECT_EQ(recorded(), std::vector<std::string>{"end auth_denied"});

    // The camera already there: answered without a request, nothing reported.
    cameraPresent();
    bridge->activateExtension(false,
                              [&](ServiceActionResult answer) { record("answer " + answer.shownWord()); });
    bridge->drainActivations();
    EXPECT_EQ(recorded(), std::vector<std::string>{"answer ready"});
}

TEST_F(WirelessCameraBridgeTest, AtLaunchOnlyARecordedOlderBuildIsActivated) {
    struct Case {
        std::optional<std::string> stored;
        bool present;
        std::vector<std::string> calls;
        std::optional<std::string> storedAfter;
    };
    const Case cases[] = {
        {std::nullopt, false, {}, std::nullopt},
        {"7", false, {}, "7"},
        {"6", true, {}, "6"},
        {"6", false, {"activate"}, "7"},
    };
    for (const auto& c : cases) {
        defaults = std::make_shared<MemoryUserDefaults>();
        if (c.stored) defaults->setString(WirelessCameraBridge::activatedBuildKey, *c.stored);
        if (c.present)
            cameraPresent();
        else
            cameraAbsent();
        FakeActivator::Answer appears;
        appears.before = [this] { cameraPresent(); };
        make({appears});
        bridge->activateBundledExtensionIfNeeded();
        bridge->drainActivations();
        EXPECT_EQ(activator->calls(), c.calls);
        EXPECT_EQ(defaults->string(WirelessCameraBridge::activatedBuildKey), c.storedAfter);
        bridge.reset();
    }
}

TEST_F(WirelessCameraBridgeTest, DeactivationSwitchesStandbyOffAndReportsFalseTwiceWhileDemanded) {
    cameraPresent(true);
    make();
    demand.clear();
    std::promise<ServiceActionResult> promise;
    bridge->deactivateExtension([&](ServiceActionResult result) { promise.set_value(result); });
    EXPECT_EQ(promise.get_future().get(), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_EQ(demandCalls(), (std::vector<bool>{false, false}));
    EXPECT_EQ(activator->calls(), std::vector<std::string>{"deactivate"});
}

TEST_F(WirelessCameraBridgeTest, TheCommandWordsReachTheBridge) {
    cameraPresent();
    make();
    auto control = withCameraBridge(makeStandInMediaBridges(nullptr), bridge);
    EXPECT_EQ(control->camStatus(), (BridgeResult{true, std::string("standby"), std::nullopt}));
    EXPECT_EQ(control->camInstall(), (BridgeResult{true, std::string("ready"), std::nullopt}));
    EXPECT_EQ(control->camEnableStandby(), (BridgeResult{true, std::string("standby"), std::nullopt}));
    EXPECT_EQ(control->camSetUserDisabled(), (BridgeResult{true, std::string("disabled"), std::nullopt}));
    EXPECT_EQ(control->micInstall(), BridgeResult::unsupported());
}

}  // namespace
}  // namespace tavlin
