#include "camera-extension/host/host_camera_devices.h"

#include <unistd.h>

namespace tavlin::camhost {

namespace {

class HostSinkQueue final : public platform::CameraSinkQueue {
  public:
    HostSinkQueue(std::shared_ptr<CameraHost> host, ClientRef client)
        : host_(std::move(host)), client_(std::move(client)) {}

    bool enqueue(PixelBufferRef frame, double presentationSeconds, double durationSeconds) override {
        if (!frame || frame->empty()) return false;
        auto sample = std::make_shared<SampleBuffer>();
        sample->format = {frame->pixelFormat(), frame->width(), frame->height()};
        sample->image = std::move(frame);
        sample->presentationTime = MediaTime::make(int64_t(presentationSeconds * 1e9), 1'000'000'000);
        sample->duration = MediaTime::make(int64_t(durationSeconds * 1e9), 1'000'000'000);
        return host_->enqueue(client_, std::move(sample));
    }
    bool full() const override { return host_->queued(client_) >= CameraHost::feedQueueCapacity; }

  private:
    std::shared_ptr<CameraHost> host_;
    ClientRef client_;
};

}  // namespace

HostCameraDevices::HostCameraDevices(std::shared_ptr<CameraHost> host, int32_t pid)
    : host_(std::move(host)), client_(host_->connectClient(pid > 0 ? pid : int32_t(::getpid()))) {}

HostCameraDevices::~HostCameraDevices() {
    if (client_) host_->disconnectClient(client_);
}

std::vector<platform::CameraDeviceInfo> HostCameraDevices::devices() {
    std::vector<platform::CameraDeviceInfo> list;
    auto provider = host_->provider();
    if (!provider) return list;
    for (const auto& device : provider->devices()) {
        platform::CameraDeviceInfo info;
        info.uid = device->legacyDeviceID();
        info.name = device->localizedName();
        for (const auto& stream : device->streams()) {
            platform::CameraStreamInfo streamInfo;
            streamInfo.name = stream->localizedName();
            const bool sink = stream->direction() == StreamDirection::sink;
            streamInfo.direction =
                sink ? platform::CameraStreamDirection::output : platform::CameraStreamDirection::input;
            for (const auto& format : stream->source().formats())
                streamInfo.formats.push_back({format.description.width, format.description.height});
            if (!sink && !host_->streamingClients(*stream).empty()) info.runningSomewhere = true;
            info.streams.push_back(std::move(streamInfo));
        }
        list.push_back(std::move(info));
    }
    return list;
}

std::shared_ptr<ExtensionStream> HostCameraDevices::streamOf(const std::string& uid,
                                                             size_t streamIndex) const {
    auto provider = host_->provider();
    if (!provider) return nullptr;
    for (const auto& device : provider->devices()) {
        if (device->legacyDeviceID() != uid) continue;
        const auto streams = device->streams();
        return streamIndex < streams.size() ? streams[streamIndex] : nullptr;
    }
    return nullptr;
}

bool HostCameraDevices::setSinkFormat(const std::string& uid, size_t streamIndex, size_t formatIndex) {
    auto stream = streamOf(uid, streamIndex);
    if (!stream || stream->direction() != StreamDirection::sink ||
        formatIndex >= stream->source().formats().size())
        return false;
    return stream->source().setStreamProperties(
        {{PropertyKey::streamActiveFormatIndex, int64_t(formatIndex)}});
}

std::shared_ptr<platform::CameraSinkQueue> HostCameraDevices::sinkQueue(const std::string& uid,
                                                                        size_t streamIndex) {
    auto stream = streamOf(uid, streamIndex);
    if (!stream || !client_ || stream->direction() != StreamDirection::sink) return nullptr;
    return std::make_shared<HostSinkQueue>(host_, client_);
}

std::optional<std::string> HostCameraDevices::startStream(const std::string& uid, size_t streamIndex) {
    auto stream = streamOf(uid, streamIndex);
    if (!stream) return "no such stream";
    if (!client_) return "not connected to the camera host";
    if (auto error = host_->startStream(client_, *stream)) return error->description;
    return std::nullopt;
}

void HostCameraDevices::stopStream(const std::string& uid, size_t streamIndex) {
    if (auto stream = streamOf(uid, streamIndex); stream && client_) host_->stopStream(client_, *stream);
}

}  // namespace tavlin::camhost
