#include "camera-extension/tavlin_camera_sink_stream_source.h"

#include <algorithm>
#include <chrono>

namespace tavlin {

using namespace camhost;

std::shared_ptr<TavlinCameraSinkStreamSource> TavlinCameraSinkStreamSource::make(
    const std::string& localizedName, const std::string& streamID, std::vector<StreamFormat> streamFormats,
    Forwarder forwarder, const CameraExtensionEnvironment& environment) {
    auto sink = std::shared_ptr<TavlinCameraSinkStreamSource>(
        new TavlinCameraSinkStreamSource(std::move(streamFormats), std::move(forwarder), environment));
    sink->stream_ = std::make_shared<ExtensionStream>(environment.host, localizedName, streamID,
                                                      StreamDirection::sink, *sink);
    return sink;
}

TavlinCameraSinkStreamSource::TavlinCameraSinkStreamSource(std::vector<StreamFormat> streamFormats,
                                                           Forwarder forwarder,
                                                           const CameraExtensionEnvironment& environment)
    : environment_(environment),
      streamFormats_(std::move(streamFormats)),
      forwarder_(std::move(forwarder)),
      sinkQueue_(
          std::make_unique<SerialQueue>("com.oxenfold.tavlin.mac.camera.sink", environment.host.clock())) {}

PropertySet TavlinCameraSinkStreamSource::availableProperties() const {
    return {PropertyKey::streamActiveFormatIndex,
            PropertyKey::streamFrameDuration,
            PropertyKey::streamMaxFrameDuration,
            PropertyKey::streamSinkBufferQueueSize,
            PropertyKey::streamSinkBuffersRequiredForStartup,
            PropertyKey::streamSinkEndOfData};
}

PropertyValues TavlinCameraSinkStreamSource::streamProperties(const PropertySet& requested) const {
    const SinkState state = state_.snapshot();
    const PropertyValues all = {
        {PropertyKey::streamActiveFormatIndex, state.activeFormatIndex},
        {PropertyKey::streamFrameDuration, state.frameDuration},
        {PropertyKey::streamMaxFrameDuration, state.maxFrameDuration},
        {PropertyKey::streamSinkBufferQueueSize, state.sinkBufferQueueSize},
        {PropertyKey::streamSinkBuffersRequiredForStartup, state.sinkBuffersRequiredForStartup},
        {PropertyKey::streamSinkEndOfData, state.sinkEndOfData},
    };
    PropertyValues values;
    for (const auto& [key, value] : all)
        if (requested.count(key)) values.emplace(key, value);
    return values;
}

bool TavlinCameraSinkStreamSource::setStreamProperties(const PropertyValues& values) {
    const int64_t lastFormat = std::max<int64_t>(0, int64_t(streamFormats_.size()) - 1);
    state_.withLock([&](SinkState& state) {
        for (const auto& [key, value] : values) {
            const auto* number = std::get_if<int64_t>(&value);
            const auto* time = std::get_if<MediaTime>(&value);
            switch (key) {
                case PropertyKey::streamActiveFormatIndex:
                    if (number) state.activeFormatIndex = std::clamp<int64_t>(*number, 0, lastFormat);
                    break;
                case PropertyKey::streamFrameDuration:
                    if (time) state.frameDuration = *time;
                    break;
                case PropertyKey::streamMaxFrameDuration:
                    if (time) state.maxFrameDuration = *time;
                    break;
                case PropertyKey::streamSinkBufferQueueSize:
                    if (number) state.sinkBufferQueueSize = std::clamp<int64_t>(*number, 1, 8);
                    break;
                case PropertyKey::streamSinkBuffersRequiredForStartup:
                    if (number) state.sinkBuffersRequiredForStartup = std::clamp<int64_t>(*number, 1, 4);
                    break;
                case PropertyKey::streamSinkEndOfData:
                    if (number) state.sinkEndOfData = *number;
                    break;
                default:
                    break;
            }
        }
    });
    return true;
}

bool TavlinCameraSinkStreamSource::mayFeed(const ClientRef& client) const {
    // Anyone may read the camera; feeding it would let another program show its own pictures in our
    // name, so only this program run by this user may.
    return client && client->uid && *client->uid == environment_.feeder.uid && !client->executable.empty() &&
           client->executable == environment_.feeder.executable;
}

bool TavlinCameraSinkStreamSource::authorizedToStartStream(const ClientRef& client) {
    if (!mayFeed(client)) {
        log(Logger::Level::error, "Sink refused a client that is not this program");
        return false;
    }
    state_.withLock([&](SinkState& state) { state.client = client; });
    return true;
}

std::optional<HostError> TavlinCameraSinkStreamSource::startStream() {
    ClientRef firstStreaming;
    for (const auto& candidate : stream_->streamingClients()) {
        firstStreaming = candidate;
        break;
    }
    if (firstStreaming && !mayFeed(firstStreaming)) firstStreaming = nullptr;
    ClientRef client;
    const uint64_t generation = state_.withLock([&](SinkState& state) {
        client = state.client ? state.client : firstStreaming;
        state.client = client;
        state.streaming = client != nullptr;
        return ++state.generation;
    });
    if (!client) {
        log(Logger::Level::error, "Sink startStream failed: no CMIOExtensionClient available");
        return HostError{"TavlinCamera", -1, "No sink client"};
    }
    log(Logger::Level::notice, "Sink stream started generation=" + std::to_string(generation));
    consumeNext(client, generation);
    return std::nullopt;
}

std::optional<HostError> TavlinCameraSinkStreamSource::stopStream() {
    state_.withLock([](SinkState& state) {
        state.streaming = false;
        ++state.generation;
    });
    log(Logger::Level::notice, "Sink stream stopped");
    return std::nullopt;
}

void TavlinCameraSinkStreamSource::shutdown() {
    state_.withLock([](SinkState& state) {
        state.streaming = false;
        ++state.generation;
    });
    sinkQueue_->drain();
}

void TavlinCameraSinkStreamSource::forgetClient(const ClientRef& client) {
    if (!client) return;
    state_.withLock([&](SinkState& state) {
        if (state.client && state.client->clientID == client->clientID) {
            state.client = nullptr;
            state.streaming = false;
            ++state.generation;
        }
    });
}

uint64_t TavlinCameraSinkStreamSource::generation() const {
    return state_.withLock([](const SinkState& state) { return state.generation; });
}

void TavlinCameraSinkStreamSource::consumeNext(const ClientRef& client, uint64_t generation) {
    const bool current = state_.withLock(
        [&](const SinkState& state) { return state.streaming && state.generation == generation; });
    if (!current) return;
    std::weak_ptr<TavlinCameraSinkStreamSource> weak = weak_from_this();
    stream_->consumeSampleBuffer(client, [weak, generation, client](ConsumeResult result) {
        if (auto self = weak.lock()) self->handleConsumed(std::move(result), generation, client);
    });
}

void TavlinCameraSinkStreamSource::handleConsumed(ConsumeResult result, uint64_t generation,
                                                  const ClientRef& client) {
    if (result.sample) {
        forwarder_(result.sample);
        stream_->notifyScheduledOutputChanged({result.sequenceNumber, environment_.host.hostTimeNs()});
    }
    const bool current = state_.withLock(
        [&](const SinkState& state) { return state.streaming && state.generation == generation; });
    if (!current) return;
    // Held weakly: a pull still waiting when the camera goes must not keep it alive.
    std::weak_ptr<TavlinCameraSinkStreamSource> weak = weak_from_this();
    auto pull = [weak, client, generation] {
        if (auto self = weak.lock()) self->consumeNext(client, generation);
    };
    if (!result.error && result.moreWaiting) {
        sinkQueue_->async(std::move(pull));
    } else {
        const auto delay = result.error ? std::chrono::milliseconds(25) : std::chrono::milliseconds(2);
        sinkQueue_->asyncAfter(delay, std::move(pull));
    }
}

}  // namespace tavlin
