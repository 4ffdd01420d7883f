#pragma once

#include <memory>
#include <vector>

#include "base/guarded.h"
#include "base/serial_queue.h"
#include "camera-extension/cam_ext_config.h"
#include "camera-extension/camera_extension_environment.h"

namespace tavlin {

// The stream video programs read as "Tavlin Camera": it counts its readers, announces the first start
// and the last stop, forwards the sink's frames scaled to the chosen format and, while no live frame
// came for 1.5 s, shows a dark standby frame twice a second.
class TavlinCameraSourceStreamSource final
    : public camhost::StreamSource,
      public std::enable_shared_from_this<TavlinCameraSourceStreamSource> {
  public:
    static std::shared_ptr<TavlinCameraSourceStreamSource> make(
        const std::string& localizedName, const std::string& streamID,
        std::vector<camhost::StreamFormat> streamFormats, std::vector<CamExtConfig::FormatSpec> formatSpecs,
        const CameraExtensionEnvironment& environment);

    const std::shared_ptr<camhost::ExtensionStream>& stream() const { return stream_; }

    std::vector<camhost::StreamFormat> formats() const override { return streamFormats_; }
    camhost::PropertySet availableProperties() const override;
    camhost::PropertyValues streamProperties(const camhost::PropertySet& requested) const override;
    bool setStreamProperties(const camhost::PropertyValues& values) override;
    bool authorizedToStartStream(const camhost::ClientRef&) override { return true; }
    std::optional<camhost::HostError> startStream() override;
    std::optional<camhost::HostError> stopStream() override;

    // Stops the standby timer and waits for work under way on the standby queue, so that nothing runs
    // on behalf of the camera once its owner has let it go.
    void shutdown();

    // One frame taken from the sink.
    void forwardSinkFrame(const camhost::SampleBufferRef& sample);

    // The pre-filled standby picture of each format; none where it could not be made.
    const std::vector<camhost::PixelBufferRef>& standbyPixelBuffers() const { return standbyPixelBuffers_; }

    // Waits for the work queued so far; the number of tasks ever queued, so a caller sees whether
    // the work queued more.
    uint64_t drainQueue() {
        standbyQueue_->drain();
        return standbyQueue_->postedCount();
    }

  private:
    struct State {
        uint64_t streamingClientCount = 0;
        uint64_t lastLiveSinkFrameNs = 0;
        camhost::MediaTime frameDuration = camhost::MediaTime::make(1, CamExtConfig::defaultFrameRate);
        camhost::MediaTime maxFrameDuration = camhost::MediaTime::make(1, 15);
        int64_t activeFormatIndex = 0;
    };
    struct ScaleState {
        std::shared_ptr<platform::PixelTransferSession> transferSession;
        std::shared_ptr<camhost::PixelBufferPool> pool;
        int32_t width = 0;
        int32_t height = 0;
    };

    TavlinCameraSourceStreamSource(std::vector<camhost::StreamFormat> streamFormats,
                                   std::vector<CamExtConfig::FormatSpec> formatSpecs,
                                   const CameraExtensionEnvironment& environment);

    void postDemandNotification(std::string_view name);
    void startStandbyTimer();
    void stopStandbyTimer();
    void standbyTick(uint64_t timer);
    void sendStandbyFrameIfNeeded();
    uint64_t uptimeNs() const { return environment_.host.hostTimeNs(); }
    // The scaled copy, or none when any step failed.
    camhost::SampleBufferRef scaled(const camhost::SampleBufferRef& sample,
                                    const CamExtConfig::FormatSpec& target, camhost::MediaTime frameDuration);
    void sendOnStream(const camhost::SampleBufferRef& sample);

    CameraExtensionEnvironment environment_;
    const std::vector<camhost::StreamFormat> streamFormats_;
    const std::vector<CamExtConfig::FormatSpec> formatSpecs_;
    std::vector<camhost::PixelBufferRef> standbyPixelBuffers_;
    Guarded<State> state_;
    Guarded<ScaleState> scaleState_;
    std::shared_ptr<camhost::ExtensionStream> stream_;
    // The standby timer: a tick re-arms itself while its number is the current one. Touched only on
    // the queue.
    uint64_t standbyTimer_ = 0;
    SerialQueue::Cancellable standbyNext_;
    // Last: it stops (and waits for its thread) before the fields its work uses go.
    std::unique_ptr<SerialQueue> standbyQueue_;
};

}  // namespace tavlin
