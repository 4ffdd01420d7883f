// The camera bridge on the platform layer this system has: the camera extension in the simulated
// host tells it of a video program's demand, and the loopback activator brings the device or says
// why it could not; on a fake loopback module its scripts run for real as root and touch no other
// program's device, and the phone hears of an administrator prompt without waiting at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>

#include "TavlinMac/media/camera/camera_bridge_control.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "camera-extension/host/host_camera_devices.h"
#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/camera/fake_loopback_node.h"
#include "tests/support/camera/fake_loopback_system.h"
#include "tests/support/camera/fake_proc_tree.h"
#include "tests/support/camera/simulated_camera_host.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using platform::PrivilegedOutcome;

WirelessCameraBridge::Dependencies basics(std::shared_ptr<Clock> clock) {
    WirelessCameraBridge::Dependencies dependencies;
    dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
    dependencies.defaults = std::make_shared<MemoryUserDefaults>();
    dependencies.clock = std::move(clock);
    dependencies.bundledBuild = "1";
    dependencies.logWriter = [](Logger::Level, std::string_view) {};
    return dependencies;
}

TEST(CameraBridgeOnTheSimulatedCamera, AVideoProgramStartingAndStoppingIsTheDemandThePhoneHears) {
    auto clock = std::make_shared<ManualClock>();
    FakeProcTree proc;
    proc.addProcess(5000, 1000, "/usr/bin/video-call");
    SimulatedCamera camera(clock, proc.root());
    auto dependencies = basics(clock);
    dependencies.devices = std::make_shared<camhost::HostCameraDevices>(camera.host);
    // The notify center lives in the camera, which outlives the bridge.
    dependencies.notifications =
        std::shared_ptr<platform::NotifyCenter>(std::shared_ptr<void>(), &camera.notifications);
    auto bridge = WirelessCameraBridge::make(std::move(dependencies));
    std::vector<bool> demand;
    std::mutex mutex;
    bridge->setOnCamDemandChanged([&](bool active) {
        std::lock_guard lock(mutex);
        demand.push_back(active);
    });
    // The camera is there from the start: standby is on.
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");

    VideoAppClient app(camera, 5000);
    ASSERT_FALSE(app.start());
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "demanding");
    app.stop();
    camera.settle();
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");
    std::lock_guard lock(mutex);
    EXPECT_EQ(demand, (std::vector<bool>{true, false}));
}

struct ScriptedRunner final : platform::PrivilegedRunner {
    platform::PrivilegedResult run(const std::string& script, const std::vector<std::string>&) override {
        scripts.push_back(script);
        return answer;
    }
    std::vector<std::string> scripts;
    platform::PrivilegedResult answer;
};

// A failure as the desktop gets it: the phone's word with the finer reason and its detail.
ServiceActionResult because(ServiceActionResult result, std::string reason,
                            std::optional<std::string> detail = std::nullopt) {
    result.reason = std::move(reason);
    result.detail = std::move(detail);
    return result;
}

TEST(CameraBridgeOnTheLoopbackActivator, TheModuleLoadingBringsTheDeviceAndAMissingModuleFails) {
    struct Case {
        platform::PrivilegedResult answer;
        bool deviceAfterScript;
        ServiceActionResult expected;
        size_t scripts;
    };
    const Case cases[] = {
        {{PrivilegedOutcome::ok, 0, std::nullopt, "__CV_PRIV_OK__\n"},
         true,
         {true, "ready", std::nullopt},
         1},
        {{PrivilegedOutcome::scriptFailed, 0, "1",
          "modprobe: FATAL: Module v4l2loopback not found in directory "
          "/lib/modules/6.1.0\n__CV_PRIV_ERR__:1\n"},
         false,
         because({false, "failed",
                  "modprobe: FATAL: Module v4l2loopback not found in directory /lib/modules/6.1.0 "
                  "(v4l2loopback:1)"},
                 "script_failed", "1"),
         1},
        {{PrivilegedOutcome::cancelled, 126, std::nullopt, ""},
         false,
         because({false, "failed", "cancelled (v4l2loopback:126)"}, "cancelled"),
         1},
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<ManualClock>();
        auto devices = std::make_shared<test::FakeCameraDevices>();
        ScriptedRunner runner;
        runner.answer = c.answer;
        bool loaded = false;
        auto activator = std::make_shared<camhost::LoopbackActivator>(
            runner, [&] { return loaded; },
            [&] {
                // The host looks again after every script: the device is there once the module is.
                loaded = c.deviceAfterScript && runner.answer.outcome == PrivilegedOutcome::ok;
                if (loaded)
                    devices->setDevices({test::FakeCameraDevices::camera(
                        CameraIdentity::deviceUID, CameraIdentity::deviceName, {{1280, 720}})});
            });
        auto dependencies = basics(clock);
        dependencies.devices = devices;
        dependencies.extensions = activator;
        auto bridge = WirelessCameraBridge::make(std::move(dependencies));
        std::promise<ServiceActionResult> promise;
        bridge->activateExtension(false, [&](ServiceActionResult result) { promise.set_value(result); });
        EXPECT_EQ(promise.get_future().get(), c.expected);
        EXPECT_EQ(runner.scripts.size(), c.scripts);
        bridge.reset();
    }
}

// How the administrator step ended reaches the desktop as a word of its own, for turning the camera on
// and off, while a phone still hears "failed" with the same text. A status of the script's own (its
// marker says so) is told apart from the tool's, and from a script's 126 or 127.
TEST(CameraBridgeOnTheLoopbackActivator, EachEndOfTheAdministratorStepHasItsWordForTheDesk) {
    struct Case {
        const char* name;
        platform::PrivilegedResult answer;
        const char* word;
        std::optional<std::string> detail;
    };
    const Case cases[] = {
        {"the password window dismissed",
         {PrivilegedOutcome::cancelled, 126, std::nullopt,
          "Error executing command as another user: Request dismissed\n"},
         "cancelled",
         std::nullopt},
        {"refused, or no polkit agent",
         {PrivilegedOutcome::authDenied, 127, std::nullopt,
          "Error executing command as another user: Not authorized\n"},
         "auth_denied",
         std::nullopt},
        {"no pkexec",
         {PrivilegedOutcome::authUnavailable, -1, std::nullopt, ""},
         "auth_unavailable",
         std::nullopt},
        {"pkexec did not start",
         {PrivilegedOutcome::execFailed, -1, std::nullopt, ""},
         "exec_failed",
         std::nullopt},
        {"held by a video program",
         {PrivilegedOutcome::scriptFailed, 1, "16",
          "Tavlin Camera could not be removed while a video program has it open\n__CV_PRIV_ERR__:16\n"},
         "held",
         std::nullopt},
        {"no control device",
         {PrivilegedOutcome::scriptFailed, 1, "3",
          "v4l2loopback has no control device to add Tavlin Camera\n__CV_PRIV_ERR__:3\n"},
         "no_control_device",
         std::nullopt},
        {"a tool of the script missing",
         {PrivilegedOutcome::scriptFailed, 1, "127", "modprobe: not found\n__CV_PRIV_ERR__:127\n"},
         "script_failed",
         "127"},
        {"16 from the wrapper, not the script",
         {PrivilegedOutcome::scriptFailed, 16, std::nullopt, ""},
         "script_failed",
         "16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRunner runner;
        runner.answer = c.answer;
        auto activator = std::make_shared<camhost::LoopbackActivator>(
            runner, [] { return false; }, [] {});
        auto dependencies = basics(std::make_shared<ManualClock>());
        dependencies.devices = std::make_shared<test::FakeCameraDevices>();
        dependencies.extensions = activator;
        auto bridge = WirelessCameraBridge::make(std::move(dependencies));
        std::vector<ServiceActionResult> ended;
        bridge->setOnActivationEnded([&](const ServiceActionResult& result) { ended.push_back(result); });

        std::promise<ServiceActionResult> on;
        bridge->activateExtension(false, [&](ServiceActionResult result) { on.set_value(result); });
        const auto turnedOn = on.get_future().get();
        bridge->drainActivations();
        std::promise<ServiceActionResult> off;
        bridge->deactivateExtension([&](ServiceActionResult result) { off.set_value(result); });
        const auto turnedOff = off.get_future().get();
        for (const auto& result : {turnedOn, turnedOff}) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message, "failed");
            EXPECT_EQ(result.shownWord(), c.word);
            EXPECT_EQ(result.detail, c.detail);
        }
        // The end of the turn-on is reported as the caller heard it; a turn-off is not an activation.
        EXPECT_EQ(ended, std::vector{turnedOn});
        // The phone's answer is the one it always had.
        auto control = withCameraBridge(makeStandInMediaBridges(nullptr), bridge);
        EXPECT_EQ(control->camInstall(), (BridgeResult{false, std::string("failed"), turnedOn.error}));
        bridge->drainActivations();
        bridge.reset();
    }
}

// A node that udev makes ours to open only a moment after it appeared: the first open of an
// existing node fails.
class LateOpener final : public camhost::VideoNodeOpener {
  public:
    std::unique_ptr<camhost::VideoNode> open(const std::string& path) override {
        if (std::filesystem::exists(path) && refusals_.fetch_sub(1) > 0) return nullptr;
        return inner_.open(path);
    }

  private:
    std::atomic<int> refusals_{1};
    FakeLoopbackOpener inner_;
};

class CameraBridgeOnTheLoopbackSystem : public ::testing::Test {
  protected:
    static constexpr const char* theirs = "OBS Virtual Camera";
    static constexpr const char* ours = "Tavlin Camera";

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    }
    void TearDown() override {
        bridge.reset();
        activator.reset();
        camera.reset();
    }

    // The program's camera as the program builds it, on the fake module.
    void make(std::shared_ptr<camhost::VideoNodeOpener> opener = std::make_shared<FakeLoopbackOpener>(),
              std::shared_ptr<platform::PrivilegedRunner> with = nullptr) {
        runner = with ? std::move(with) : system.runner();
        camera = std::make_unique<LoopbackSystemCamera>(system, opener);
        camera->host->rescan();
        camhost::LoopbackActivatorOptions options;
        options.release = [this] { camera->host->release(); };
        options.clock = graceClock;
        activator = std::make_shared<camhost::LoopbackActivator>(
            *runner, [this, opener] { return camhost::findLoopbackDevice(system.tree(), *opener).has_value(); },
            [this] { camera->host->rescan(); }, options);
        auto dependencies = basics(clock);
        dependencies.devices = camera->devices;
        dependencies.extensions = activator;
        bridge = WirelessCameraBridge::make(std::move(dependencies));
        bridge->setOnStateChange([this](const WirelessCameraService::StatusSnapshot& snapshot) {
            std::lock_guard lock(mutex);
            states.push_back(snapshot);
        });
    }
    ServiceActionResult activate() {
        std::promise<ServiceActionResult> promise;
        bridge->activateExtension(false, [&](ServiceActionResult result) { promise.set_value(result); });
        return promise.get_future().get();
    }
    bool publishedLoaded() {
        std::lock_guard lock(mutex);
        return !states.empty() && states.back().extensionLoaded;
    }

    FakeLoopbackSystem system;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Times the grace before the user counts as asked; moved only where a test says so.
    std::shared_ptr<ManualClock> graceClock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::PrivilegedRunner> runner;
    std::unique_ptr<LoopbackSystemCamera> camera;
    std::shared_ptr<camhost::LoopbackActivator> activator;
    std::shared_ptr<WirelessCameraBridge> bridge;
    std::mutex mutex;
    std::vector<WirelessCameraService::StatusSnapshot> states;
};

TEST_F(CameraBridgeOnTheLoopbackSystem, TurningTheCameraOffClosesOurNodeFirstAndRemovesOnlyOurDevice) {
    system.addDevice(theirs);
    system.addDevice(ours);
    make();
    ASSERT_EQ(camera->host->devicePath(), (system.root() / "dev/video1").string());
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");
    // The fake module, like the real one, refuses to remove a device our writer still holds.
    std::promise<ServiceActionResult> promise;
    bridge->deactivateExtension([&](ServiceActionResult result) { promise.set_value(result); });
    EXPECT_EQ(promise.get_future().get(), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_EQ(system.devices(), (std::map<std::string, std::string>{{"video0", theirs}}));
    EXPECT_EQ(system.calls(), std::vector<std::string>{"v4l2loopback-ctl delete /dev/video1"});
    EXPECT_TRUE(system.moduleLoaded());
    EXPECT_FALSE(camera->host->hasOutputDevice());
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "ext_missing");
}

TEST_F(CameraBridgeOnTheLoopbackSystem, TheSelfHealLeavesAnotherProgramsDeviceAlone) {
    system.addDevice(theirs);
    // The first add reports success and brings nothing: the wait gives up and the self-heal runs.
    system.loseNextAdd();
    make();
    EXPECT_EQ(activate(), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_EQ(system.devices(), (std::map<std::string, std::string>{{"video0", theirs}, {"video1", ours}}));
    // The self-heal's deactivation found nothing of ours, so it neither deleted nor unloaded anything.
    EXPECT_EQ(system.calls(), (std::vector<std::string>{"v4l2loopback-ctl add -n Tavlin Camera -x 1",
                                                        "v4l2loopback-ctl add -n Tavlin Camera -x 1"}));
    EXPECT_EQ(camera->host->devicePath(), (system.root() / "dev/video1").string());
}

// The scripts for real: a turn-off while a video program reads the camera fails as "held" and leaves
// the camera as it was.
TEST_F(CameraBridgeOnTheLoopbackSystem, TurningTheCameraOffWhileAVideoProgramHoldsItSaysHeld) {
    system.addDevice(ours);
    make();
    std::ifstream reader(system.root() / "dev/video0");
    ASSERT_TRUE(reader.is_open());
    std::promise<ServiceActionResult> promise;
    bridge->deactivateExtension([&](ServiceActionResult result) { promise.set_value(result); });
    const auto result = promise.get_future().get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "failed");
    EXPECT_EQ(result.shownWord(), "held");
    EXPECT_EQ(system.devices(), (std::map<std::string, std::string>{{"video0", ours}}));
}

TEST_F(CameraBridgeOnTheLoopbackSystem, ANodeOpenableOnlyAfterTheFirstLookIsFoundByTheWait) {
    system.addDevice(theirs);
    make(std::make_shared<LateOpener>());
    const double before = clock->monotonic();
    EXPECT_EQ(activate(), (ServiceActionResult{true, "ready", std::nullopt}));
    // One add and nothing else: no self-heal.
    EXPECT_EQ(system.calls(), std::vector<std::string>{"v4l2loopback-ctl add -n Tavlin Camera -x 1"});
    EXPECT_GT(clock->monotonic(), before);
    EXPECT_EQ(camera->host->devicePath(), (system.root() / "dev/video1").string());
}

TEST_F(CameraBridgeOnTheLoopbackSystem, CamInstallAnswersAtTheOpenPromptAndTheStateFollowsItsEnd) {
    system.addDevice(theirs);
    system.holdPrompt(true);
    make();
    auto control = withCameraBridge(makeStandInMediaBridges(nullptr), bridge);
    auto answer = std::async(std::launch::async, [&] { return control->camInstall(); });
    ASSERT_TRUE(waitUntil([&] { return system.promptShown(); }));
    graceClock->advance(camhost::LoopbackActivatorOptions{}.approvalGraceSeconds);
    EXPECT_EQ(answer.get(),
              (BridgeResult{false, std::string("needs_approval"), std::string(CameraBridgeTexts::needsApproval)}));
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "needs_approval");
    EXPECT_EQ(control->camInstall(), (BridgeResult{false, std::string("busy"), std::nullopt}));
    // The administrator authorises it: the activation ends in the background and the state the phone
    // follows shows the camera.
    system.holdPrompt(false);
    EXPECT_TRUE(waitUntil([&] { return publishedLoaded(); }));
    bridge->drainActivations();
    EXPECT_EQ(bridge->refreshStatusSnapshot().statusCode(), "standby");
    EXPECT_EQ(system.calls(), std::vector<std::string>{"v4l2loopback-ctl add -n Tavlin Camera -x 1"});
}

TEST_F(CameraBridgeOnTheLoopbackSystem, ARefusedGroupKillKeepsTheActivationBusyUntilTheScriptEnds) {
    system.addDevice(theirs);
    system.holdPrompt(true);
    std::atomic<int> kills{0};
    make(std::make_shared<FakeLoopbackOpener>(),
         system.runner(std::chrono::milliseconds(300), [&](int, int) {
             ++kills;
             errno = EPERM;
             return -1;
         }));
    std::promise<ServiceActionResult> first;
    bridge->activateExtension(false, [&](ServiceActionResult result) { first.set_value(result); });
    ASSERT_TRUE(waitUntil([&] { return kills.load() == 1; }));
    // Past the runner's limit the script still runs as root: no second activation starts beside it.
    EXPECT_EQ(activate(), (ServiceActionResult{false, "busy", std::nullopt}));
    system.holdPrompt(false);
    // The result is the script's own.
    EXPECT_EQ(first.get_future().get(), (ServiceActionResult{true, "ready", std::nullopt}));
    EXPECT_EQ(kills.load(), 1);
    EXPECT_EQ(system.devices(), (std::map<std::string, std::string>{{"video0", theirs}, {"video1", ours}}));
}

}  // namespace
}  // namespace tavlin
