#include "camera-extension/tavlin_camera_device_source.h"

namespace tavlin {

using namespace camhost;

TavlinCameraDeviceSource::TavlinCameraDeviceSource(const std::string& localizedName,
                                                   const CameraExtensionEnvironment& environment) {
    const auto formats = CamExtConfig::streamFormats();
    sourceStreamSource_ = TavlinCameraSourceStreamSource::make(std::string(CamExtConfig::deviceName),
                                                               std::string(CamExtConfig::sourceStreamID),
                                                               formats, CamExtConfig::formats, environment);
    auto source = sourceStreamSource_;
    sinkStreamSource_ = TavlinCameraSinkStreamSource::make(
        std::string(CamExtConfig::sinkStreamName), std::string(CamExtConfig::sinkStreamID), formats,
        [source](const SampleBufferRef& sample) { source->forwardSinkFrame(sample); }, environment);
    device_ = std::make_shared<ExtensionDevice>(environment.host, localizedName,
                                                std::string(CamExtConfig::deviceID),
                                                std::string(CamExtConfig::legacyDeviceID), *this);
    auto error = device_->addStream(sourceStreamSource_->stream());
    if (!error) error = device_->addStream(sinkStreamSource_->stream());
    if (error)
        environment.write("CameraExtension", Logger::Level::error,
                          "TavlinCamera failed adding streams: " + error->description);
}

TavlinCameraDeviceSource::~TavlinCameraDeviceSource() {
    // The streams' queues may hold them for a moment longer than we do; their work must not reach the
    // host after the camera is gone.
    sinkStreamSource_->shutdown();
    sourceStreamSource_->shutdown();
}

PropertySet TavlinCameraDeviceSource::availableProperties() const {
    return {PropertyKey::deviceTransportType, PropertyKey::deviceModel};
}

PropertyValues TavlinCameraDeviceSource::deviceProperties(const PropertySet& requested) const {
    PropertyValues values;
    if (requested.count(PropertyKey::deviceTransportType))
        values[PropertyKey::deviceTransportType] = int64_t(transportTypeVirtual);
    if (requested.count(PropertyKey::deviceModel))
        values[PropertyKey::deviceModel] = std::string(CamExtConfig::model);
    return values;
}

}  // namespace tavlin
