#pragma once

#include <memory>

#include "camera-extension/host/v4l2/v4l2_camera_host.h"
#include "platform/camera_devices.h"

namespace tavlin::camhost {

// The camera as the program sees it: present only while the loopback host holds its device for
// video programs to open. The extension's objects live in the program whatever the kernel has.
class LoopbackCameraDevices final : public platform::CameraDevices {
  public:
    // `inner`: the extension's devices on `host`.
    LoopbackCameraDevices(std::shared_ptr<V4l2CameraHost> host, std::shared_ptr<platform::CameraDevices> inner);

    std::vector<platform::CameraDeviceInfo> devices() override;
    bool setSinkFormat(const std::string& uid, size_t stream, size_t format) override;
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string& uid, size_t stream) override;
    std::optional<std::string> startStream(const std::string& uid, size_t stream) override;
    void stopStream(const std::string& uid, size_t stream) override;
    // The host looks for its device again while it has none (udev may make a new node ours to open
    // only a moment after it appeared).
    void lookAgain() override;

  private:
    std::shared_ptr<V4l2CameraHost> host_;
    std::shared_ptr<platform::CameraDevices> inner_;
};

}  // namespace tavlin::camhost
