#include "tests/support/camera/simulated_camera_host.h"

#include <unistd.h>

#include <cstring>

#include "platform/ffmpeg/sws_pixel_transfer.h"

namespace tavlin {

using namespace camhost;

std::vector<SimulatedCameraHost::Sent> SimulatedCameraHost::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void SimulatedCameraHost::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

void SimulatedCameraHost::failConsumes(int count) {
    std::lock_guard lock(mutex_);
    failing_ = count;
}

size_t SimulatedCameraHost::consumeCalls() const {
    std::lock_guard lock(mutex_);
    return consumeCalls_;
}

void SimulatedCameraHost::consume(ExtensionStream& stream, const ClientRef& client,
                                  ConsumeCompletion completion) {
    bool fail = false;
    {
        std::lock_guard lock(mutex_);
        ++consumeCalls_;
        if (failing_ > 0) {
            --failing_;
            fail = true;
        }
    }
    if (!fail) return CameraHost::consume(stream, client, std::move(completion));
    ConsumeResult result;
    result.error = HostError{"camhost", -4, "Consume failed"};
    completion(std::move(result));
}

void SimulatedCameraHost::deliver(ExtensionStream& stream, const SampleBufferRef& sample,
                                  uint64_t hostTimeNs) {
    std::lock_guard lock(mutex_);
    sent_.push_back({&stream, sample, hostTimeNs});
}

std::optional<HostError> SimulatedCameraHost::admitDevice(ExtensionDevice&) {
    if (refuseDevices_) return HostError{"camhost", -5, "Device refused"};
    return std::nullopt;
}

SimulatedCamera::SimulatedCamera(std::shared_ptr<ManualClock> clock_, std::string procRoot, SinkFeeder feeder,
                                 bool refuseDevice)
    : clock(std::move(clock_)), host(std::make_shared<SimulatedCameraHost>(clock, std::move(procRoot))) {
    host->refuseDevices(refuseDevice);
    for (const auto name : {CamExtConfig::demandOnNotification, CamExtConfig::demandOffNotification}) {
        observations_.push_back(notifications.observe(std::string(name), [this, name] {
            std::lock_guard lock(mutex_);
            ++posts_[std::string(name)];
        }));
    }
    CameraExtensionEnvironment environment{
        *host, notifications, std::make_shared<platform::SwsPixelTransfer>(), std::move(feeder), {}};
    environment.log = [this](std::string_view, Logger::Level, std::string_view line) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(line);
    };
    provider = std::make_unique<TavlinCameraProviderSource>(environment);
    host->serve(provider->provider());
}

SimulatedCamera::~SimulatedCamera() {
    provider.reset();
    observations_.clear();
}

TavlinCameraSourceStreamSource& SimulatedCamera::source() const {
    return *provider->deviceSource().sourceStreamSource();
}
TavlinCameraSinkStreamSource& SimulatedCamera::sink() const {
    return *provider->deviceSource().sinkStreamSource();
}

void SimulatedCamera::settle() const {
    // The sink's pulls and the standby ticks run on queues of the camera's own, and a pull may queue
    // the next one: drain until nothing new was queued.
    uint64_t before = 0;
    uint64_t after = source().drainQueue() + sink().drainQueue();
    while (after != before) {
        before = after;
        after = source().drainQueue() + sink().drainQueue();
    }
}

std::vector<SimulatedCameraHost::Sent> SimulatedCamera::frames() const {
    std::vector<SimulatedCameraHost::Sent> out;
    for (const auto& sent : host->sent())
        if (sent.stream == provider->deviceSource().sourceStreamSource()->stream().get()) out.push_back(sent);
    return out;
}

int SimulatedCamera::posts(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = posts_.find(std::string(name));
    return found == posts_.end() ? 0 : found->second;
}

std::vector<std::string> SimulatedCamera::logLines() const {
    std::lock_guard lock(mutex_);
    return log_;
}

VideoAppClient::VideoAppClient(SimulatedCamera& camera, int32_t pid)
    : camera_(camera), client_(camera.host->connectClient(pid)) {}

VideoAppClient::~VideoAppClient() {
    if (client_) camera_.host->disconnectClient(client_);
}

std::optional<HostError> VideoAppClient::start() {
    return camera_.host->startStream(client_, camera_.sourceStream());
}

void VideoAppClient::stop() {
    camera_.host->stopStream(client_, camera_.sourceStream());
}

PixelBufferRef solidPicture(int width, int height, uint8_t luma, uint8_t cb, uint8_t cr) {
    auto picture = std::make_shared<PixelBuffer>(width, height);
    picture->fillPlane(0, luma);
    for (int row = 0; row < picture->planeHeight(1); ++row) {
        uint8_t* line = picture->plane(1) + size_t(row) * size_t(picture->bytesPerRow(1));
        for (int x = 0; x + 1 < picture->bytesPerRow(1); x += 2) {
            line[x] = cb;
            line[x + 1] = cr;
        }
    }
    return picture;
}

SampleBufferRef sampleOf(PixelBufferRef picture) {
    auto sample = std::make_shared<SampleBuffer>();
    sample->format = {picture->pixelFormat(), picture->width(), picture->height()};
    sample->image = std::move(picture);
    sample->duration = MediaTime::make(1, 30);
    return sample;
}

}  // namespace tavlin
