#pragma once

#include <memory>

#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "camera-extension/camera_extension_environment.h"
#include "camera-extension/host/host_camera_devices.h"
#include "camera-extension/host/v4l2/loopback_activator.h"
#include "camera-extension/host/v4l2/loopback_camera_devices.h"
#include "camera-extension/host/v4l2/v4l2_camera_host.h"
#include "camera-extension/tavlin_camera_provider_source.h"
#include "platform/notify_center.h"
#include "platform/posix/pkexec_privileged_runner.h"

namespace tavlin {

// The virtual camera inside the program: the extension on the loopback host, the program's view of
// it, and its activation. Made once at start-up and kept for the life of the program.
class VirtualCamera {
  public:
    // Builds everything and looks for the loopback device.
    explicit VirtualCamera(std::shared_ptr<platform::PrivilegedRunner> runner);
    ~VirtualCamera();

    // The extension counts as loaded once the host has its output device.
    bool extensionLoaded() const { return host_->hasOutputDevice(); }

    platform::NotifyCenter& notifications() { return *notifications_; }
    const std::shared_ptr<platform::CameraDevices>& devices() const { return devices_; }
    platform::SystemExtensions& extensions() { return *activator_; }

    // The camera bridge over this camera: its devices, demand notifications and activator. The
    // bridge must be gone before this camera is.
    std::shared_ptr<WirelessCameraBridge> makeBridge(std::shared_ptr<UserDefaults> defaults);

  private:
    std::shared_ptr<platform::InProcessNotifyCenter> notifications_ =
        std::make_shared<platform::InProcessNotifyCenter>();
    std::shared_ptr<camhost::V4l2CameraHost> host_;
    std::unique_ptr<CameraExtensionEnvironment> environment_;
    std::unique_ptr<TavlinCameraProviderSource> provider_;
    std::shared_ptr<platform::CameraDevices> devices_;
    std::shared_ptr<platform::PrivilegedRunner> runner_;
    std::shared_ptr<camhost::LoopbackActivator> activator_;
};

}  // namespace tavlin
