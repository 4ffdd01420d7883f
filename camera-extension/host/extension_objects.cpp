#include "camera-extension/host/extension_objects.h"

namespace tavlin::camhost {

std::optional<HostError> ExtensionDevice::addStream(std::shared_ptr<ExtensionStream> stream) {
    if (!stream) return HostError{"camhost", -1, "No stream"};
    if (auto error = host_.streamAdded(*this, *stream)) return error;
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
    return std::nullopt;
}

std::vector<std::shared_ptr<ExtensionStream>> ExtensionDevice::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::optional<HostError> ExtensionProvider::addDevice(std::shared_ptr<ExtensionDevice> device) {
    if (!device) return HostError{"camhost", -1, "No device"};
    if (auto error = host_.deviceAdded(*device)) return error;
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    return std::nullopt;
}

std::vector<std::shared_ptr<ExtensionDevice>> ExtensionProvider::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

}  // namespace tavlin::camhost
