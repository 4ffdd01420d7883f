#include "tests/support/camera/fake_camera_devices.h"

namespace tavlin::test {

bool FakeCameraSinkQueue::enqueue(platform::PixelBufferRef frame, double presentationSeconds,
                                  double durationSeconds) {
    std::lock_guard lock(mutex_);
    if (frames_.size() >= capacity_) return false;
    frames_.push_back({std::move(frame), presentationSeconds, durationSeconds});
    return true;
}

bool FakeCameraSinkQueue::full() const {
    std::lock_guard lock(mutex_);
    return frames_.size() >= capacity_;
}

std::vector<FakeCameraSinkQueue::Frame> FakeCameraSinkQueue::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void FakeCameraSinkQueue::takeAll() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

platform::CameraDeviceInfo FakeCameraDevices::camera(const std::string& uid, const std::string& name,
                                                     std::vector<platform::CameraFormatSize> formats) {
    platform::CameraDeviceInfo device;
    device.uid = uid;
    device.name = name;
    device.streams.push_back({"source", platform::CameraStreamDirection::input, formats});
    device.streams.push_back({"sink", platform::CameraStreamDirection::output, formats});
    return device;
}

std::vector<platform::CameraDeviceInfo> FakeCameraDevices::devices() {
    std::lock_guard lock(mutex_);
    return devices_;
}

bool FakeCameraDevices::isOutput(const std::string& uid, size_t streamIndex) const {
    for (const auto& device : devices_)
        if (device.uid == uid && streamIndex < device.streams.size())
            return device.streams[streamIndex].direction == platform::CameraStreamDirection::output;
    return false;
}

bool FakeCameraDevices::setSinkFormat(const std::string& uid, size_t streamIndex, size_t formatIndex) {
    std::lock_guard lock(mutex_);
    calls_.push_back("setSinkFormat " + uid + " " + std::to_string(streamIndex) + " " +
                     std::to_string(formatIndex));
    return isOutput(uid, streamIndex);
}

std::shared_ptr<platform::CameraSinkQueue> FakeCameraDevices::sinkQueue(const std::string& uid,
                                                                        size_t streamIndex) {
    std::lock_guard lock(mutex_);
    if (!isOutput(uid, streamIndex)) return nullptr;
    return queue_;
}

std::optional<std::string> FakeCameraDevices::startStream(const std::string& uid, size_t streamIndex) {
    std::lock_guard lock(mutex_);
    calls_.push_back("start " + uid + " " + std::to_string(streamIndex));
    return startFailure_;
}

void FakeCameraDevices::stopStream(const std::string& uid, size_t streamIndex) {
    std::lock_guard lock(mutex_);
    calls_.push_back("stop " + uid + " " + std::to_string(streamIndex));
}

void FakeCameraDevices::setDevices(std::vector<platform::CameraDeviceInfo> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeCameraDevices::setStartFailure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(failure);
}

std::vector<std::string> FakeCameraDevices::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeCameraDevices::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::shared_ptr<FakeCameraSinkQueue> FakeCameraDevices::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

void FakeCameraDevices::setQueueCapacity(size_t capacity) {
    std::lock_guard lock(mutex_);
    queue_ = std::make_shared<FakeCameraSinkQueue>(capacity);
}

}  // namespace tavlin::test
