#pragma once

#include <memory>
#include <string>

#include "camera-extension/tavlin_camera_sink_stream_source.h"
#include "camera-extension/tavlin_camera_source_stream_source.h"

namespace tavlin {

// The one camera: its identity, its model and transport, and its two streams, source first.
class TavlinCameraDeviceSource final : public camhost::DeviceSource {
  public:
    TavlinCameraDeviceSource(const std::string& localizedName, const CameraExtensionEnvironment& environment);
    ~TavlinCameraDeviceSource() override;

    const std::shared_ptr<camhost::ExtensionDevice>& device() const { return device_; }
    const std::shared_ptr<TavlinCameraSourceStreamSource>& sourceStreamSource() const {
        return sourceStreamSource_;
    }
    const std::shared_ptr<TavlinCameraSinkStreamSource>& sinkStreamSource() const {
        return sinkStreamSource_;
    }

    camhost::PropertySet availableProperties() const override;
    camhost::PropertyValues deviceProperties(const camhost::PropertySet& requested) const override;
    bool setDeviceProperties(const camhost::PropertyValues&) override { return true; }

  private:
    std::shared_ptr<TavlinCameraSourceStreamSource> sourceStreamSource_;
    std::shared_ptr<TavlinCameraSinkStreamSource> sinkStreamSource_;
    std::shared_ptr<camhost::ExtensionDevice> device_;
};

}  // namespace tavlin
