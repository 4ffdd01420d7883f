#include "TavlinMac/media/camera/camera_frame_feed.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TavlinMac/media/camera/camera_stream_bound.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr uint64_t streamingWindowNs = 1'500'000'000;
constexpr uint64_t rateWindowNs = 1'000'000'000;
// Frames the decoder may hold in flight on top of what the sink queue keeps.
constexpr size_t framePoolMinimum = 4;

std::string sinkName(const CameraSinkLocation& sink) {
    return " device=" + sink.deviceUID + " stream=" + std::to_string(sink.streamIndex);
}

}  // namespace

CameraFrameFeed::CameraFrameFeed(Guarded<CameraStreamState>& state,
                                 std::shared_ptr<platform::VideoDecoder> decoder,
                                 std::shared_ptr<platform::CameraDevices> devices,
                                 std::shared_ptr<CameraDiagnostics> diagnostics,
                                 std::function<void()> publishState)
    : state_(state),
      decoder_(std::move(decoder)),
      devices_(std::move(devices)),
      diagnostics_(std::move(diagnostics)),
      publishState_(std::move(publishState)) {}

void CameraFrameFeed::diagnose(const char* tag, Logger::Level level, const std::string& message) {
    diagnostics_->logThrottled(tag, CameraDiagnostics::frameIntervalNs, level, message);
}

void CameraFrameFeed::handleRecord(const CameraStreamRecords::Record& record, uint64_t generation) {
    // Nothing the phone declares reaches the decoder or the frame pool unless it fits the bound.
    if (const auto why = CameraStreamBound::refusal(record)) {
        diagnose("size-limit", Logger::Level::error, "Dropping camera record above the size bound: " + *why);
        return;
    }
    if (record.sps && record.pps) rebuildDecoder(*record.sps, *record.pps, record.width, record.height);
    if (!record.accessUnit.empty())
        decodeAccessUnit(record.accessUnit, record.width, record.height, record.fps, generation);
}

std::optional<CameraSinkLocation> CameraFrameFeed::findCameraDevice() {
    for (const auto& device : devices_->devices()) {
        if (!equalsIgnoringASCIICase(device.uid, CameraIdentity::deviceUID)) continue;
        for (size_t index = 0; index < device.streams.size(); ++index)
            if (device.streams[index].direction == platform::CameraStreamDirection::output)
                return CameraSinkLocation{device.uid, index, device.streams[index].formats};
    }
    return std::nullopt;
}

void CameraFrameFeed::rebuildDecoder(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                     int32_t width, int32_t height) {
    const auto reason = state_.withLock([&](CameraStreamState& state) -> std::optional<std::string> {
        if (!state.decoderSession) return "no session";
        if (!std::equal(sps.begin(), sps.end(), state.currentSPS.begin(), state.currentSPS.end()))
            return "SPS changed";
        if (!std::equal(pps.begin(), pps.end(), state.currentPPS.begin(), state.currentPPS.end()))
            return "PPS changed";
        if (width != state.currentWidth || height != state.currentHeight)
            return "dimensions " + std::to_string(state.currentWidth) + "x" +
                   std::to_string(state.currentHeight) + " -> " + std::to_string(width) + "x" +
                   std::to_string(height);
        return std::nullopt;
    });
    if (!reason) return;
    diagnostics_->log(Logger::Level::notice, "Rebuilding VTDecompressionSession: " + *reason + " " +
                                                 std::to_string(width) + "x" + std::to_string(height) +
                                                 " sps=" + std::to_string(sps.size()) +
                                                 "B pps=" + std::to_string(pps.size()) + "B");
    auto made = decoder_->makeH264Session(sps, pps, CameraStreamBound::decoderMaxPixels);
    if (made.failure == platform::VideoDecoderFailure::formatDescription) {
        diagnose("fmt-desc", Logger::Level::error,
                 "CMVideoFormatDescriptionCreateFromH264ParameterSets failed OSStatus=" +
                     std::to_string(made.status));
        return;
    }
    if (!made.session) {
        diagnose("vt-session-create", Logger::Level::error,
                 "VTDecompressionSessionCreate failed OSStatus=" + std::to_string(made.status));
        return;
    }
    auto old = state_.withLock([&](CameraStreamState& state) {
        auto previous = std::move(state.decoderSession);
        state.decoderSession = made.session;
        state.currentSPS.assign(sps.begin(), sps.end());
        state.currentPPS.assign(pps.begin(), pps.end());
        state.currentWidth = width;
        state.currentHeight = height;
        return previous;
    });
    if (old) old->invalidate();
    diagnostics_->log(Logger::Level::notice, "VTDecompressionSession ready for " + std::to_string(width) +
                                                 "x" + std::to_string(height));
}

void CameraFrameFeed::decodeAccessUnit(std::span<const uint8_t> accessUnit, int32_t width, int32_t height,
                                       uint32_t fps, uint64_t generation) {
    auto [session, pool] = state_.withLock(
        [&](const CameraStreamState& state) { return std::pair(state.decoderSession, state.framePool); });
    if (!session) {
        diagnose("decode-no-session", Logger::Level::error,
                 "Dropping H.264 frame: decompression session/format description missing (waiting for IDR + "
                 "SPS/PPS)");
        return;
    }
    // The pool is the sink's frame size; a size change makes a new one (outside the lock, which the
    // status reads) and the old buffers go when their last frame is taken.
    if (!pool || pool->width() != width || pool->height() != height) {
        pool = platform::PixelBufferPool::make(width, height, framePoolMinimum);
        // The old pool and its spare buffers go after the lock is released.
        auto old = state_.withLock(
            [made = pool](CameraStreamState& state) { return std::exchange(state.framePool, made); });
    }
    const std::string bytes = std::to_string(accessUnit.size());
    if (!pool) {
        diagnose("out-fmt", Logger::Level::error,
                 "CMVideoFormatDescriptionCreateForImageBuffer failed OSStatus=-1");
        return;
    }
    const auto result = session->decode(accessUnit, *pool);
    const std::string status = std::to_string(result.status);
    switch (result.failure) {
        case platform::VideoDecoderFailure::none:
            break;
        case platform::VideoDecoderFailure::formatDescription:
        case platform::VideoDecoderFailure::sessionCreate:
            diagnose(
                "decode-no-session", Logger::Level::error,
                "Dropping H.264 frame: decompression session/format description missing (waiting for IDR + "
                "SPS/PPS)");
            return;
        case platform::VideoDecoderFailure::decodeStatus:
            diagnose("decode-status", Logger::Level::error,
                     "VTDecompressionSessionDecodeFrame failed OSStatus=" + status + " infoFlags=0");
            return;
        case platform::VideoDecoderFailure::noPicture:
            diagnose("decode-nil-buffer", Logger::Level::error,
                     "Decoder produced no pixel buffer (infoFlags=0, bytes=" + bytes + ")");
            return;
        case platform::VideoDecoderFailure::outputFormat:
            diagnose("out-fmt", Logger::Level::error,
                     "CMVideoFormatDescriptionCreateForImageBuffer failed OSStatus=" + status);
            return;
    }
    const double rate = fps >= 16 ? double(fps) : 15.0;
    enqueueDecodedFrame(result.frame, width, height, 1.0 / rate, generation);
}

void CameraFrameFeed::enqueueDecodedFrame(platform::PixelBufferRef frame, int32_t width, int32_t height,
                                          double durationSeconds, uint64_t generation) {
    if (!ensureSinkStarted(width, height)) return;
    auto queue = state_.withLock(
        [&](CameraStreamState& state) { return state.generation == generation ? state.sinkQueue : nullptr; });
    if (!queue) {
        diagnose("sink-queue-missing", Logger::Level::error,
                 "Sink queue unavailable for generation " + std::to_string(generation) +
                     " (device not started or stream torn down)");
        return;
    }
    const uint64_t presented = diagnostics_->uptimeNs();
    if (queue->full()) {
        diagnose("sink-full", Logger::Level::debug,
                 "Sink queue full; dropping decoded frame until a video program drains it");
    } else if (!queue->enqueue(std::move(frame), double(presented) / 1e9, durationSeconds)) {
        diagnose("sink-enqueue", Logger::Level::error, "CMSimpleQueueEnqueue failed OSStatus=-1 count=full");
    }

    // The rate is counted at the frame's presentation time, the one the sink was given.
    const uint64_t now = presented;
    auto [publish, firstFrame] = state_.withLock([&](CameraStreamState& state) {
        if (state.generation != generation) return std::pair(false, false);
        bool publish = state.lastFrameUptimeNs == 0 ||
                       (now >= state.lastFrameUptimeNs && now - state.lastFrameUptimeNs >= streamingWindowNs);
        state.lastFrameUptimeNs = now;
        const bool first = state.fpsFrameCount == 0 && state.currentFPS == 0;
        state.fpsFrameCount += 1;
        if (state.fpsWindowStartNs == 0) {
            state.fpsWindowStartNs = now;
        } else if (now > state.fpsWindowStartNs && now - state.fpsWindowStartNs >= rateWindowNs) {
            const double seconds = double(now - state.fpsWindowStartNs) / 1e9;
            const int rate = int(std::lround(double(state.fpsFrameCount) / seconds));
            state.currentFPS = rate >= 2 ? rate : 1;
            state.fpsWindowStartNs = now;
            state.fpsFrameCount = 0;
            publish = true;
        }
        return std::pair(publish, first);
    });
    if (firstFrame)
        diagnostics_->log(Logger::Level::notice,
                          "Wireless camera feeding live NV12 frames into Tavlin Camera sink stream");
    if (publish && publishState_) publishState_();
}

bool CameraFrameFeed::ensureSinkStarted(int32_t width, int32_t height) {
    struct Started {
        bool started;
        bool ready;
        std::string uid;
        std::optional<size_t> index;
    };
    const auto current = state_.withLock([&](const CameraStreamState& state) {
        return Started{
            state.sinkStarted,
            state.sinkStarted && state.sinkQueue && state.sinkWidth == width && state.sinkHeight == height,
            state.activeDeviceUID, state.activeSinkStreamIndex};
    });
    if (current.ready) return true;
    if (current.started && !current.uid.empty() && current.index) {
        devices_->stopStream(current.uid, *current.index);
        state_.withLock([](CameraStreamState& state) {
            state.sinkStarted = false;
            state.sinkQueue.reset();
            state.sinkWidth = 0;
            state.sinkHeight = 0;
        });
    }
    const auto sink = findCameraDevice();
    if (!sink) {
        diagnose("sink-no-device", Logger::Level::error,
                 "Tavlin Camera's v4l2loopback video device is not present (the camera is not turned on); "
                 "sink not started");
        return false;
    }
    selectSinkFormat(*sink, width, height);
    auto queue = devices_->sinkQueue(sink->deviceUID, sink->streamIndex);
    if (!queue) {
        diagnose("sink-copy-queue", Logger::Level::error,
                 "CMIOStreamCopyBufferQueue failed OSStatus=-1" + sinkName(*sink));
        return false;
    }
    if (const auto failure = devices_->startStream(sink->deviceUID, sink->streamIndex)) {
        diagnose("sink-start", Logger::Level::error,
                 "CMIODeviceStartStream failed OSStatus=-1" + sinkName(*sink) + " (" + *failure + ")");
        return false;
    }
    state_.withLock([&](CameraStreamState& state) {
        state.activeDeviceUID = sink->deviceUID;
        state.activeSinkStreamIndex = sink->streamIndex;
        state.sinkQueue = queue;
        state.sinkStarted = true;
        state.sinkWidth = width;
        state.sinkHeight = height;
    });
    diagnostics_->log(Logger::Level::notice, "Started Tavlin Camera sink stream" + sinkName(*sink) + " " +
                                                 std::to_string(width) + "x" + std::to_string(height));
    return true;
}

void CameraFrameFeed::selectSinkFormat(const CameraSinkLocation& sink, int32_t width, int32_t height) {
    if (sink.formats.empty()) return;
    size_t chosen = 0;
    for (size_t index = 0; index < sink.formats.size(); ++index)
        if (sink.formats[index] == platform::CameraFormatSize{width, height}) {
            chosen = index;
            break;
        }
    // The camera scales to what the watching program chose; the result is not needed.
    (void)devices_->setSinkFormat(sink.deviceUID, sink.streamIndex, chosen);
}

}  // namespace tavlin
