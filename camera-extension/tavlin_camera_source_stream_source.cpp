#include "camera-extension/tavlin_camera_source_stream_source.h"

#include <algorithm>
#include <chrono>

namespace tavlin {

using namespace camhost;

namespace {

int64_t clampedIndex(int64_t index, size_t count) {
    if (count == 0) return 0;
    return std::clamp<int64_t>(index, 0, int64_t(count) - 1);
}

}  // namespace

std::shared_ptr<TavlinCameraSourceStreamSource> TavlinCameraSourceStreamSource::make(
    const std::string& localizedName, const std::string& streamID, std::vector<StreamFormat> streamFormats,
    std::vector<CamExtConfig::FormatSpec> formatSpecs, const CameraExtensionEnvironment& environment) {
    auto source = std::shared_ptr<TavlinCameraSourceStreamSource>(
        new TavlinCameraSourceStreamSource(std::move(streamFormats), std::move(formatSpecs), environment));
    source->stream_ = std::make_shared<ExtensionStream>(environment.host, localizedName, streamID,
                                                        StreamDirection::source, *source);
    return source;
}

TavlinCameraSourceStreamSource::TavlinCameraSourceStreamSource(
    std::vector<StreamFormat> streamFormats, std::vector<CamExtConfig::FormatSpec> formatSpecs,
    const CameraExtensionEnvironment& environment)
    : environment_(environment),
      streamFormats_(std::move(streamFormats)),
      formatSpecs_(std::move(formatSpecs)),
      standbyQueue_(
          std::make_unique<SerialQueue>("com.oxenfold.tavlin.mac.camera.standby", environment.host.clock())) {
    // A uniform near-black grey, written once: every standby frame sends the same buffer.
    for (const auto& spec : formatSpecs_) {
        auto buffer = std::make_shared<PixelBuffer>(spec.width, spec.height);
        if (buffer->empty()) {
            standbyPixelBuffers_.push_back(nullptr);
            continue;
        }
        buffer->fillPlane(0, 20);
        buffer->fillPlane(1, 128);
        standbyPixelBuffers_.push_back(std::move(buffer));
    }
}

PropertySet TavlinCameraSourceStreamSource::availableProperties() const {
    return {PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration,
            PropertyKey::streamMaxFrameDuration};
}

PropertyValues TavlinCameraSourceStreamSource::streamProperties(const PropertySet& requested) const {
    const State state = state_.snapshot();
    PropertyValues values;
    if (requested.count(PropertyKey::streamActiveFormatIndex))
        values[PropertyKey::streamActiveFormatIndex] = state.activeFormatIndex;
    if (requested.count(PropertyKey::streamFrameDuration))
        values[PropertyKey::streamFrameDuration] = state.frameDuration;
    if (requested.count(PropertyKey::streamMaxFrameDuration))
        values[PropertyKey::streamMaxFrameDuration] = state.maxFrameDuration;
    return values;
}

bool TavlinCameraSourceStreamSource::setStreamProperties(const PropertyValues& values) {
    const size_t formatCount = streamFormats_.size();
    state_.withLock([&](State& state) {
        for (const auto& [key, value] : values) {
            if (key == PropertyKey::streamActiveFormatIndex) {
                if (auto* index = std::get_if<int64_t>(&value))
                    state.activeFormatIndex = clampedIndex(*index, formatCount);
            } else if (key == PropertyKey::streamFrameDuration) {
                if (auto* time = std::get_if<MediaTime>(&value)) state.frameDuration = *time;
            } else if (key == PropertyKey::streamMaxFrameDuration) {
                if (auto* time = std::get_if<MediaTime>(&value)) state.maxFrameDuration = *time;
            }
        }
    });
    return true;
}

std::optional<HostError> TavlinCameraSourceStreamSource::startStream() {
    const uint64_t before = state_.withLock([](State& state) { return state.streamingClientCount++; });
    if (before == 0) {
        postDemandNotification(CamExtConfig::demandOnNotification);
        std::weak_ptr<TavlinCameraSourceStreamSource> weak = weak_from_this();
        standbyQueue_->async([weak] {
            if (auto self = weak.lock()) self->startStandbyTimer();
        });
    }
    return std::nullopt;
}

std::optional<HostError> TavlinCameraSourceStreamSource::stopStream() {
    const uint64_t before = state_.withLock([](State& state) {
        const uint64_t count = state.streamingClientCount;
        if (count > 0) state.streamingClientCount = count - 1;
        return count;
    });
    if (before == 1) {
        std::weak_ptr<TavlinCameraSourceStreamSource> weak = weak_from_this();
        standbyQueue_->async([weak] {
            if (auto self = weak.lock()) self->stopStandbyTimer();
        });
        postDemandNotification(CamExtConfig::demandOffNotification);
    }
    return std::nullopt;
}

void TavlinCameraSourceStreamSource::shutdown() {
    standbyQueue_->sync([this] { stopStandbyTimer(); });
}

void TavlinCameraSourceStreamSource::postDemandNotification(std::string_view name) {
    environment_.notifications.post(std::string(name));
}

void TavlinCameraSourceStreamSource::startStandbyTimer() {
    standbyNext_.cancel();
    const uint64_t timer = ++standbyTimer_;
    standbyTick(timer);
}

void TavlinCameraSourceStreamSource::stopStandbyTimer() {
    standbyNext_.cancel();
    ++standbyTimer_;
}

void TavlinCameraSourceStreamSource::standbyTick(uint64_t timer) {
    if (timer != standbyTimer_) return;
    sendStandbyFrameIfNeeded();
    std::weak_ptr<TavlinCameraSourceStreamSource> weak = weak_from_this();
    standbyNext_ =
        standbyQueue_->asyncAfter(std::chrono::nanoseconds(CamExtConfig::standbyIntervalNs), [weak, timer] {
            if (auto self = weak.lock()) self->standbyTick(timer);
        });
}

void TavlinCameraSourceStreamSource::sendStandbyFrameIfNeeded() {
    const uint64_t now = uptimeNs();
    std::optional<int64_t> index = state_.withLock([&](const State& state) -> std::optional<int64_t> {
        if (state.streamingClientCount == 0) return std::nullopt;
        const uint64_t last = state.lastLiveSinkFrameNs;
        const bool stale = last == 0 || last > now || now - last >= CamExtConfig::liveFrameTimeoutNs;
        if (!stale) return std::nullopt;
        return state.activeFormatIndex;
    });
    if (!index || standbyPixelBuffers_.empty()) return;
    const auto& buffer = standbyPixelBuffers_[size_t(clampedIndex(*index, standbyPixelBuffers_.size()))];
    if (!buffer) return;
    auto sample = std::make_shared<SampleBuffer>();
    sample->image = buffer;
    sample->format = {pixelFormat420v, buffer->width(), buffer->height()};
    sample->duration = MediaTime::make(1, 2);
    const uint64_t hostTime = uptimeNs();
    sample->presentationTime = MediaTime::make(int64_t(hostTime), 1'000'000'000);
    sample->decodeTime = MediaTime::invalid();
    stream_->send(std::move(sample), hostTime);
}

void TavlinCameraSourceStreamSource::forwardSinkFrame(const SampleBufferRef& sample) {
    const uint64_t now = uptimeNs();
    const State state = state_.withLock([&](State& state) {
        state.lastLiveSinkFrameNs = now;
        return state;
    });
    if (state.streamingClientCount == 0 || !sample) return;
    if (formatSpecs_.empty()) return sendOnStream(sample);
    const auto& target = formatSpecs_[size_t(clampedIndex(state.activeFormatIndex, formatSpecs_.size()))];
    const auto& image = sample->image;
    if (!image || (image->width() == target.width && image->height() == target.height))
        return sendOnStream(sample);
    auto copy = scaled(sample, target, state.frameDuration);
    sendOnStream(copy ? copy : sample);
}

SampleBufferRef TavlinCameraSourceStreamSource::scaled(const SampleBufferRef& sample,
                                                       const CamExtConfig::FormatSpec& target,
                                                       MediaTime frameDuration) {
    auto cached = scaleState_.snapshot();
    if (!cached.transferSession || !cached.pool || cached.width != target.width ||
        cached.height != target.height) {
        // Made outside the lock; when two frames race, the last one stored wins.
        if (!environment_.pixelTransfer) return nullptr;
        auto session = environment_.pixelTransfer->makeLetterboxSession();
        if (!session) return nullptr;
        auto pool = PixelBufferPool::make(target.width, target.height, 3);
        if (!pool) {
            session->invalidate();
            return nullptr;
        }
        cached = {session, pool, target.width, target.height};
        auto replaced = scaleState_.withLock([&](ScaleState& scale) {
            auto old = std::move(scale.transferSession);
            scale = cached;
            return old;
        });
        if (replaced) replaced->invalidate();
    }
    auto buffer = cached.pool->makeBuffer();
    if (!buffer || !cached.transferSession->transfer(*sample->image, *buffer)) return nullptr;
    auto out = std::make_shared<SampleBuffer>();
    out->image = std::move(buffer);
    out->format = {pixelFormat420v, target.width, target.height};
    out->duration =
        frameDuration.valid() ? frameDuration : MediaTime::make(1, CamExtConfig::defaultFrameRate);
    out->presentationTime = MediaTime::make(int64_t(uptimeNs()), 1'000'000'000);
    out->decodeTime = MediaTime::invalid();
    return out;
}

void TavlinCameraSourceStreamSource::sendOnStream(const SampleBufferRef& sample) {
    stream_->send(sample, uptimeNs());
}

}  // namespace tavlin
