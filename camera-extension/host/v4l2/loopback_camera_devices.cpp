#include "camera-extension/host/v4l2/loopback_camera_devices.h"

namespace tavlin::camhost {

LoopbackCameraDevices::LoopbackCameraDevices(std::shared_ptr<V4l2CameraHost> host,
                                             std::shared_ptr<platform::CameraDevices> inner)
    : host_(std::move(host)), inner_(std::move(inner)) {}

std::vector<platform::CameraDeviceInfo> LoopbackCameraDevices::devices() {
    if (!host_->hasOutputDevice()) return {};
    return inner_->devices();
}

bool LoopbackCameraDevices::setSinkFormat(const std::string& uid, size_t stream, size_t format) {
    return inner_->setSinkFormat(uid, stream, format);
}

std::shared_ptr<platform::CameraSinkQueue> LoopbackCameraDevices::sinkQueue(const std::string& uid,
                                                                            size_t stream) {
    return inner_->sinkQueue(uid, stream);
}

std::optional<std::string> LoopbackCameraDevices::startStream(const std::string& uid, size_t stream) {
    return inner_->startStream(uid, stream);
}

void LoopbackCameraDevices::stopStream(const std::string& uid, size_t stream) {
    inner_->stopStream(uid, stream);
}

void LoopbackCameraDevices::lookAgain() {
    if (!host_->hasOutputDevice()) host_->rescan();
}

}  // namespace tavlin::camhost
