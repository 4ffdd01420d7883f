#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera-extension/camera_extension_environment.h"
#include "camera-extension/host/v4l2/loopback_camera_devices.h"
#include "camera-extension/host/v4l2/v4l2_camera_host.h"
#include "camera-extension/tavlin_camera_provider_source.h"
#include "platform/notify_center.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

// The loopback module as the activator's scripts see it, in a temporary root: a sysfs tree, device
// nodes (regular files), the module's control device, and a fake `modprobe` and `v4l2loopback-ctl`
// that change them and write every call to a log. Like the real module, neither removes a device
// some process holds open, and unloading the module removes every device it holds. The scripts run
// for real as root, with this root as their $1, through a stand-in for pkexec that can be made to
// wait at its prompt.
class FakeLoopbackSystem {
  public:
    // `controlDevice`: the module, once loaded, has a control device to add and remove devices.
    explicit FakeLoopbackSystem(bool controlDevice = true);

    const std::filesystem::path& root() const { return root_; }
    camhost::VideoDeviceTree tree() const;

    // Loads the module (with its control device where it has one) and adds a device with that card
    // label; returns its name ("video0").
    std::string addDevice(const std::string& label);
    // Another program's own module options in the boot configuration.
    void configureElsewhere(const std::string& options);
    // Another program has the module loaded at boot through modules-load.d.
    void loadAtBootElsewhere();
    // Restarts the machine as far as the module goes: the devices and the module go, then it comes
    // up as modules-load.d, modprobe.d and the services enabled for the boot say, and udev delivers
    // the control device's add event to the rules twice (coldplug replays it). The steps that
    // failed, none when all went well; what the steps wrote to their error output is "boot-log".
    std::vector<std::string> boot();
    // Device name to card label.
    std::map<std::string, std::string> devices() const;
    bool moduleLoaded() const;
    // The fake tools' calls from the `from`th on, one line each, with this root taken out of the
    // paths ("v4l2loopback-ctl delete /dev/video1").
    std::vector<std::string> calls(size_t from = 0) const;
    bool exists(const std::string& relative) const;
    std::string contents(const std::string& relative) const;

    // The next add through the control device reports success but brings no device.
    void loseNextAdd();
    // While held, the stand-in for pkexec waits at its "prompt" before it runs anything.
    void holdPrompt(bool held);
    // The stand-in has started and waits at its prompt.
    bool promptShown() const;

    // Runs scripts as root in this root. `limit` and `groupKill` as the pkexec runner takes them.
    std::shared_ptr<platform::PrivilegedRunner> runner(
        std::chrono::milliseconds limit = platform::PkexecPrivilegedRunner::defaultLimit,
        platform::PkexecPrivilegedRunner::GroupKill groupKill = {}) const;

  private:
    void writeTool(const std::string& name, const std::string& body) const;

    TempDir dir_{"tavlin-loopback-root"};
    std::filesystem::path root_;
};

// The camera extension on a loopback host over a fake system's tree, and the program's view of it.
struct LoopbackSystemCamera {
    LoopbackSystemCamera(const FakeLoopbackSystem& system, std::shared_ptr<camhost::VideoNodeOpener> opener);
    ~LoopbackSystemCamera();

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    platform::InProcessNotifyCenter notifications;
    std::shared_ptr<camhost::V4l2CameraHost> host;
    std::unique_ptr<CameraExtensionEnvironment> environment;
    std::unique_ptr<TavlinCameraProviderSource> provider;
    std::shared_ptr<camhost::LoopbackCameraDevices> devices;
};

}  // namespace tavlin
