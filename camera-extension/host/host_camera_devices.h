#pragma once

#include <memory>

#include "camera-extension/host/camera_host.h"
#include "platform/camera_devices.h"

namespace tavlin::camhost {

// The program's view of the cameras of an in-process host: it connects as a client of its own and
// feeds sink streams through its buffer queue.
class HostCameraDevices final : public platform::CameraDevices {
  public:
    // `pid`: the process to connect as (this one by default).
    explicit HostCameraDevices(std::shared_ptr<CameraHost> host, int32_t pid = 0);
    ~HostCameraDevices() override;

    std::vector<platform::CameraDeviceInfo> devices() override;
    bool setSinkFormat(const std::string& uid, size_t streamIndex, size_t formatIndex) override;
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string& uid, size_t streamIndex) override;
    std::optional<std::string> startStream(const std::string& uid, size_t streamIndex) override;
    void stopStream(const std::string& uid, size_t streamIndex) override;

    const ClientRef& client() const { return client_; }

  private:
    std::shared_ptr<ExtensionStream> streamOf(const std::string& uid, size_t streamIndex) const;

    std::shared_ptr<CameraHost> host_;
    ClientRef client_;
};

}  // namespace tavlin::camhost
