// Two seconds of the phone's 720p camera stream through the camera bridge (receive on a socket,
// open, decode, convert to NV12 and hand to the camera), beside bare libavcodec decoding plus the
// libswscale conversion of the same access units, in the same run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "bench/ratio_reporter.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/camera/h264_test_encoder.h"

namespace {

using namespace tavlin;

constexpr int width = 1280;
constexpr int height = 720;
constexpr int frameCount = 60;

const CVSessionKey key(std::vector<uint8_t>(32, 0x5a));

struct EncodedStream {
    std::vector<std::vector<uint8_t>> records;
    // The same pictures as the decoder library takes them: start codes, parameter sets in-band.
    std::vector<std::vector<uint8_t>> annexB;
};

void appendAnnexB(std::vector<uint8_t>& out, const uint8_t* unit, size_t size) {
    static constexpr uint8_t startCode[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(startCode), std::end(startCode));
    out.insert(out.end(), unit, unit + size);
}

const EncodedStream& encodedStream() {
    static const EncodedStream stream = [] {
        EncodedStream made;
        auto encoder = test::H264TestEncoder::make(width, height, 30);
        if (!encoder) return made;
        for (int index = 0; index < frameCount; ++index) {
            const auto sample = encoder->encode(test::testPattern(width, height, index));
            if (!sample) return EncodedStream{};
            const auto fields = test::recordFieldsOf(*sample, width, height);
            made.records.push_back(
                test::sealCameraRecord(key, uint64_t(index), test::cameraRecordPlaintext(fields)));
            std::vector<uint8_t> annexB;
            if (fields.withParameterSets) {
                appendAnnexB(annexB, sample->sps.data(), sample->sps.size());
                appendAnnexB(annexB, sample->pps.data(), sample->pps.size());
            }
            const auto& unit = sample->accessUnit;
            for (size_t at = 0; at + 4 <= unit.size();) {
                const size_t length = (size_t(unit[at]) << 24) | (size_t(unit[at + 1]) << 16) |
                                      (size_t(unit[at + 2]) << 8) | size_t(unit[at + 3]);
                appendAnnexB(annexB, unit.data() + at + 4, length);
                at += 4 + length;
            }
            made.annexB.push_back(std::move(annexB));
        }
        return made;
    }();
    return stream;
}

void BM_Baseline_BareDecodeAndScale(benchmark::State& state) {
    const auto& stream = encodedStream();
    if (stream.annexB.empty()) return state.SkipWithError("no H.264 encoder in this libavcodec");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_NV12,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    platform::PixelBuffer out(width, height);
    int64_t decoded = 0;
    for (auto _ : state) {
        for (const auto& unit : stream.annexB) {
            packet->data = const_cast<uint8_t*>(unit.data());
            packet->size = int(unit.size());
            if (avcodec_send_packet(context, packet) < 0) continue;
            while (avcodec_receive_frame(context, frame) == 0) {
                uint8_t* const target[4] = {out.plane(0), out.plane(1), nullptr, nullptr};
                const int strides[4] = {out.bytesPerRow(0), out.bytesPerRow(1), 0, 0};
                sws_scale(scale, frame->data, frame->linesize, 0, height, target, strides);
                ++decoded;
            }
        }
        benchmark::DoNotOptimize(out.plane(0));
    }
    state.counters["frames"] = double(decoded);
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}
BENCHMARK(BM_Baseline_BareDecodeAndScale)->UseRealTime()->Unit(benchmark::kMillisecond);

// The virtual camera as the bridge sees it: one sink that takes every frame and counts it.
class CountingCamera final : public platform::CameraDevices {
  public:
    std::vector<platform::CameraDeviceInfo> devices() override {
        platform::CameraDeviceInfo device;
        device.uid = CameraIdentity::deviceUID;
        device.name = CameraIdentity::deviceName;
        device.streams.push_back({"sink", platform::CameraStreamDirection::output, {{width, height}}});
        return {device};
    }
    bool setSinkFormat(const std::string&, size_t, size_t) override { return true; }
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string&, size_t) override {
        return queue;
    }
    std::optional<std::string> startStream(const std::string&, size_t) override { return std::nullopt; }
    void stopStream(const std::string&, size_t) override {}

    class Queue final : public platform::CameraSinkQueue {
      public:
        bool enqueue(platform::PixelBufferRef frame, double, double) override {
            benchmark::DoNotOptimize(frame.get());
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
            return true;
        }
        bool full() const override { return false; }
        void waitFor(int64_t total) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return count >= total; });
        }

        std::mutex mutex;
        std::condition_variable changed;
        int64_t count = 0;
    };
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
};

void BM_BridgeReceiveOpenDecodeEnqueue(benchmark::State& state) {
    const auto& stream = encodedStream();
    if (stream.records.empty()) return state.SkipWithError("no H.264 encoder in this libavcodec");
    auto camera = std::make_shared<CountingCamera>();
    WirelessCameraBridge::Dependencies dependencies;
    dependencies.devices = camera;
    dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
    dependencies.bundledBuild = "1";
    dependencies.logWriter = [](Logger::Level, std::string_view) {};
    auto bridge = WirelessCameraBridge::make(std::move(dependencies));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return state.SkipWithError("no socket pair");
    {
        asio::io_context serverIo;
        asio::ip::tcp::socket socket(serverIo);
        socket.assign(asio::ip::tcp::v4(), fds[0]);
        bridge->acceptStream(std::move(socket), key, {});
    }
    int64_t sent = 0;
    for (auto _ : state) {
        for (const auto& record : stream.records) {
            for (size_t at = 0; at < record.size();) {
                const ssize_t wrote = ::send(fds[1], record.data() + at, record.size() - at, MSG_NOSIGNAL);
                if (wrote <= 0) return state.SkipWithError("the stream closed");
                at += size_t(wrote);
            }
        }
        sent += frameCount;
        camera->queue->waitFor(sent);
    }
    state.counters["frames"] = double(sent);
    ::close(fds[1]);
    bridge.reset();
}
BENCHMARK(BM_BridgeReceiveOpenDecodeEnqueue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"bridge records / bare avcodec + swscale", "BM_BridgeReceiveOpenDecodeEnqueue/real_time",
          "BM_Baseline_BareDecodeAndScale/real_time", 1.25}});
}
