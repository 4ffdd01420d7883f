#pragma once

#include <memory>

#include "camera-extension/tavlin_camera_device_source.h"

namespace tavlin {

// The camera extension's root: publishes the one device to the host and answers for the maker.
class TavlinCameraProviderSource final : public camhost::ProviderSource {
  public:
    explicit TavlinCameraProviderSource(const CameraExtensionEnvironment& environment);

    const std::shared_ptr<camhost::ExtensionProvider>& provider() const { return provider_; }
    TavlinCameraDeviceSource& deviceSource() const { return *deviceSource_; }

    bool connectClient(const camhost::ClientRef&) override { return true; }
    void disconnectClient(const camhost::ClientRef& client) override;
    camhost::PropertySet availableProperties() const override {
        return {camhost::PropertyKey::providerManufacturer};
    }
    camhost::PropertyValues providerProperties(const camhost::PropertySet& requested) const override;
    bool setProviderProperties(const camhost::PropertyValues&) override { return true; }

  private:
    std::shared_ptr<camhost::ExtensionProvider> provider_;
    std::unique_ptr<TavlinCameraDeviceSource> deviceSource_;
};

}  // namespace tavlin
