#include "camera-extension/tavlin_camera_provider_source.h"

namespace tavlin {

using namespace camhost;

TavlinCameraProviderSource::TavlinCameraProviderSource(const CameraExtensionEnvironment& environment)
    : provider_(std::make_shared<ExtensionProvider>(environment.host, *this)),
      deviceSource_(
          std::make_unique<TavlinCameraDeviceSource>(std::string(CamExtConfig::deviceName), environment)) {
    // Without the device the provider keeps serving, as a host would show an empty extension.
    if (auto error = provider_->addDevice(deviceSource_->device()))
        environment.write("CameraExtension", Logger::Level::error,
                          "TavlinCamera failed to add device: " + error->description);
}

void TavlinCameraProviderSource::disconnectClient(const ClientRef& client) {
    deviceSource_->sinkStreamSource()->forgetClient(client);
}

PropertyValues TavlinCameraProviderSource::providerProperties(const PropertySet& requested) const {
    PropertyValues values;
    if (requested.count(PropertyKey::providerManufacturer))
        values[PropertyKey::providerManufacturer] = std::string(CamExtConfig::manufacturer);
    return values;
}

}  // namespace tavlin
