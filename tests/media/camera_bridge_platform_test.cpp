// The camera bridge on the platform layer this system has: the camera extension in the simulated
// host tells it of a video program's demand, and the loopback activator brings the device or says
// why it could not.
#include <gtest/gtest.h>

#include <future>

#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "camera-extension/host/host_camera_devices.h"
#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/camera/fake_proc_tree.h"
#include "tests/support/camera/simulated_camera_host.h"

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
         {false, "failed",
          "modprobe: FATAL: Module v4l2loopback not found in directory /lib/modules/6.1.0 (v4l2loopback:1)"},
         1},
        {{PrivilegedOutcome::cancelled, 126, std::nullopt, ""},
         false,
         {false, "failed", "cancelled (v4l2loopback:126)"},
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

}  // namespace
}  // namespace tavlin
