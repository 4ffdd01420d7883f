#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera-extension/host/camera_host.h"
#include "camera-extension/tavlin_camera_provider_source.h"
#include "platform/notify_center.h"

namespace tavlin {

// A camera host for tests: what source streams send is recorded; a test can refuse devices and make
// the next consumes fail.
class SimulatedCameraHost final : public camhost::CameraHost {
  public:
    struct Sent {
        const camhost::ExtensionStream* stream = nullptr;
        camhost::SampleBufferRef sample;
        uint64_t hostTimeNs = 0;
    };

    SimulatedCameraHost(std::shared_ptr<Clock> clock, std::string procRoot = "/proc")
        : CameraHost(std::move(clock), std::move(procRoot)) {}

    std::vector<Sent> sent() const;
    void clearSent();
    void refuseDevices(bool refuse) { refuseDevices_ = refuse; }
    // The next `count` consumes end with an error and no buffer.
    void failConsumes(int count);
    size_t consumeCalls() const;

    void consume(camhost::ExtensionStream& stream, const camhost::ClientRef& client,
                 camhost::ConsumeCompletion completion) override;

  protected:
    void deliver(camhost::ExtensionStream& stream, const camhost::SampleBufferRef& sample,
                 uint64_t hostTimeNs) override;
    std::optional<camhost::HostError> admitDevice(camhost::ExtensionDevice&) override;

  private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    bool refuseDevices_ = false;
    int failing_ = 0;
    size_t consumeCalls_ = 0;
};

// The camera extension running in a simulated host, with a notify center that counts its posts.
struct SimulatedCamera {
    explicit SimulatedCamera(std::shared_ptr<ManualClock> clock, std::string procRoot = "/proc",
                             SinkFeeder feeder = SinkFeeder::self(), bool refuseDevice = false);
    ~SimulatedCamera();

    TavlinCameraSourceStreamSource& source() const;
    TavlinCameraSinkStreamSource& sink() const;
    camhost::ExtensionStream& sourceStream() const { return *source().stream(); }
    camhost::ExtensionStream& sinkStream() const { return *sink().stream(); }
    // Lets the camera's queues run what is due now.
    void settle() const;
    // The frames sent on the source stream.
    std::vector<SimulatedCameraHost::Sent> frames() const;
    int posts(std::string_view name) const;
    std::vector<std::string> logLines() const;

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<SimulatedCameraHost> host;
    platform::InProcessNotifyCenter notifications;
    std::unique_ptr<TavlinCameraProviderSource> provider;

  private:
    std::vector<std::unique_ptr<platform::NotifyCenter::Observation>> observations_;
    mutable std::mutex mutex_;
    std::map<std::string, int> posts_;
    std::vector<std::string> log_;
};

// A video program: connects, starts the source stream and collects what it shows.
class VideoAppClient {
  public:
    VideoAppClient(SimulatedCamera& camera, int32_t pid);
    ~VideoAppClient();
    std::optional<camhost::HostError> start();
    void stop();
    const camhost::ClientRef& client() const { return client_; }

  private:
    SimulatedCamera& camera_;
    camhost::ClientRef client_;
};

// A picture of the given size with luma and chroma filled.
camhost::PixelBufferRef solidPicture(int width, int height, uint8_t luma, uint8_t cb, uint8_t cr);
camhost::SampleBufferRef sampleOf(camhost::PixelBufferRef picture);

}  // namespace tavlin
