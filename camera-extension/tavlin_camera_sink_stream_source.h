#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/guarded.h"
#include "base/serial_queue.h"
#include "camera-extension/camera_extension_environment.h"

namespace tavlin {

// The door through which the program puts decoded frames into the camera: it pulls the feeding
// client's buffers one at a time and hands each to the forwarder. A generation number ties a pull
// loop to one start; a stop, a new start or the feeder's disconnect ends the old loop.
class TavlinCameraSinkStreamSource final : public camhost::StreamSource,
                                           public std::enable_shared_from_this<TavlinCameraSinkStreamSource> {
  public:
    using Forwarder = std::function<void(const camhost::SampleBufferRef&)>;

    static std::shared_ptr<TavlinCameraSinkStreamSource> make(
        const std::string& localizedName, const std::string& streamID,
        std::vector<camhost::StreamFormat> streamFormats, Forwarder forwarder,
        const CameraExtensionEnvironment& environment);

    const std::shared_ptr<camhost::ExtensionStream>& stream() const { return stream_; }

    std::vector<camhost::StreamFormat> formats() const override { return streamFormats_; }
    camhost::PropertySet availableProperties() const override;
    camhost::PropertyValues streamProperties(const camhost::PropertySet& requested) const override;
    bool setStreamProperties(const camhost::PropertyValues& values) override;
    // Only this program, run by this user, may feed the camera.
    bool authorizedToStartStream(const camhost::ClientRef& client) override;
    std::optional<camhost::HostError> startStream() override;
    std::optional<camhost::HostError> stopStream() override;

    // Ends the pull loop and waits for work under way on the sink queue, so that nothing runs on
    // behalf of the camera once its owner has let it go.
    void shutdown();

    // A client disconnected; only the recorded feeder's disconnect matters.
    void forgetClient(const camhost::ClientRef& client);

    // The current generation, for tests and diagnostics.
    uint64_t generation() const;

    // Waits for the work queued so far; the number of tasks ever queued, so a caller sees whether
    // the work queued more.
    uint64_t drainQueue() {
        sinkQueue_->drain();
        return sinkQueue_->postedCount();
    }

  private:
    struct SinkState {
        camhost::ClientRef client;
        bool streaming = false;
        uint64_t generation = 0;
        int64_t activeFormatIndex = 0;
        camhost::MediaTime frameDuration = camhost::MediaTime::make(1, 30);
        camhost::MediaTime maxFrameDuration = camhost::MediaTime::make(1, 15);
        int64_t sinkBufferQueueSize = 3;
        int64_t sinkBuffersRequiredForStartup = 1;
        int64_t sinkEndOfData = 0;
    };

    TavlinCameraSinkStreamSource(std::vector<camhost::StreamFormat> streamFormats, Forwarder forwarder,
                                 const CameraExtensionEnvironment& environment);

    bool mayFeed(const camhost::ClientRef& client) const;
    void consumeNext(const camhost::ClientRef& client, uint64_t generation);
    void handleConsumed(camhost::ConsumeResult result, uint64_t generation, const camhost::ClientRef& client);
    void log(Logger::Level level, std::string_view line) const {
        environment_.write("CameraSink", level, line);
    }

    CameraExtensionEnvironment environment_;
    const std::vector<camhost::StreamFormat> streamFormats_;
    const Forwarder forwarder_;
    Guarded<SinkState> state_;
    std::shared_ptr<camhost::ExtensionStream> stream_;
    std::unique_ptr<SerialQueue> sinkQueue_;
};

}  // namespace tavlin
