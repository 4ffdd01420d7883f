#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera_devices.h"

namespace tavlin::test {

// A sink queue that keeps what it is given, up to its capacity.
class FakeCameraSinkQueue final : public platform::CameraSinkQueue {
  public:
    explicit FakeCameraSinkQueue(size_t capacity) : capacity_(capacity) {}
    bool enqueue(platform::PixelBufferRef frame, double presentationSeconds, double durationSeconds) override;
    bool full() const override;

    struct Frame {
        platform::PixelBufferRef buffer;
        double presentationSeconds = 0;
        double durationSeconds = 0;
    };
    std::vector<Frame> frames() const;
    // What the camera does when a program reads: the oldest frame goes.
    void takeAll();

  private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
};

// Recording camera devices: the list is set by the test; calls read back as lines such as
// "setSinkFormat UID 0 1", "start UID 0", "stop UID 0".
class FakeCameraDevices final : public platform::CameraDevices {
  public:
    // The virtual camera as the camera publishes it: an input stream, then the output (sink).
    static platform::CameraDeviceInfo camera(const std::string& uid, const std::string& name,
                                             std::vector<platform::CameraFormatSize> formats);

    std::vector<platform::CameraDeviceInfo> devices() override;
    bool setSinkFormat(const std::string& uid, size_t streamIndex, size_t formatIndex) override;
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string& uid, size_t streamIndex) override;
    std::optional<std::string> startStream(const std::string& uid, size_t streamIndex) override;
    void stopStream(const std::string& uid, size_t streamIndex) override;

    void setDevices(std::vector<platform::CameraDeviceInfo> devices);
    void setStartFailure(std::optional<std::string> failure);
    std::vector<std::string> calls() const;
    void clearCalls();
    // The queue handed out for every output stream.
    std::shared_ptr<FakeCameraSinkQueue> queue() const;
    void setQueueCapacity(size_t capacity);

  private:
    bool isOutput(const std::string& uid, size_t streamIndex) const;

    mutable std::mutex mutex_;
    std::vector<platform::CameraDeviceInfo> devices_;
    std::optional<std::string> startFailure_;
    std::vector<std::string> calls_;
    std::shared_ptr<FakeCameraSinkQueue> queue_ = std::make_shared<FakeCameraSinkQueue>(8);
};

}  // namespace tavlin::test
