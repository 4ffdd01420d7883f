// Two seconds of the phone's 720p camera stream through the camera bridge (receive on a socket,
// open, decode, convert to NV12 and hand to the camera), beside bare libavcodec decoding plus the
// libswscale conversion of the same access units, in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "bench/ratio_reporter.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/camera/crafted_sps.h"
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

// The bridge reading one socket of a phone, with the camera counting what reaches it.
struct BridgeRig {
    BridgeRig() {
        WirelessCameraBridge::Dependencies dependencies;
        dependencies.devices = camera;
        dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
        dependencies.bundledBuild = "1";
        dependencies.logWriter = [](Logger::Level, std::string_view) {};
        bridge = WirelessCameraBridge::make(std::move(dependencies));
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        asio::io_context serverIo;
        asio::ip::tcp::socket socket(serverIo);
        socket.assign(asio::ip::tcp::v4(), fds[0]);
        bridge->acceptStream(std::move(socket), "phone-1", key, {});
    }
    ~BridgeRig() {
        if (fds[1] >= 0) ::close(fds[1]);
        bridge.reset();
    }
    bool send(const std::vector<uint8_t>& record) {
        for (size_t at = 0; at < record.size();) {
            const ssize_t wrote = ::send(fds[1], record.data() + at, record.size() - at, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            at += size_t(wrote);
        }
        return true;
    }

    std::shared_ptr<CountingCamera> camera = std::make_shared<CountingCamera>();
    std::shared_ptr<WirelessCameraBridge> bridge;
    int fds[2] = {-1, -1};
};

void BM_BridgeReceiveOpenDecodeEnqueue(benchmark::State& state) {
    const auto& stream = encodedStream();
    if (stream.records.empty()) return state.SkipWithError("no H.264 encoder in this libavcodec");
    BridgeRig rig;
    if (rig.fds[1] < 0) return state.SkipWithError("no socket pair");
    int64_t sent = 0;
    for (auto _ : state) {
        for (const auto& record : stream.records)
            if (!rig.send(record)) return state.SkipWithError("the stream closed");
        sent += frameCount;
        rig.camera->queue->waitFor(sent);
    }
    state.counters["frames"] = double(sent);
}
BENCHMARK(BM_BridgeReceiveOpenDecodeEnqueue)->UseRealTime()->Unit(benchmark::kMillisecond);

// Peak memory: each case runs in a fresh process of this program (what earlier cases freed would
// otherwise be reused unseen). Both cases make the same records first; then the high-water mark is
// reset, and each reports what the bridge added on top of what the process held at that point.
uint64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

bool resetPeak() {
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

// What a hostile phone sends before the stream: the 720p key frame declaring 65535 x 65535, records
// alternating 16384 and 16382 a side, an SPS of 8192 x 8192 with 16 reference frames in the header
// and inside the access unit.
std::vector<std::vector<uint8_t>> oversizedRecords() {
    std::vector<std::vector<uint8_t>> out;
    auto encoder = test::H264TestEncoder::make(width, height, 30);
    if (!encoder) return out;
    const auto key0 = encoder->encode(test::testPattern(width, height, 0));
    if (!key0) return out;
    uint64_t counter = 1'000'000;
    const auto seal = [&](const test::CameraRecordFields& fields) {
        out.push_back(test::sealCameraRecord(key, counter++, test::cameraRecordPlaintext(fields)));
    };
    seal(test::recordFieldsOf(*key0, 65535, 65535));
    for (int index = 0; index < 40; ++index) {
        const uint16_t side = index % 2 ? 16382 : 16384;
        seal(test::recordFieldsOf(*key0, side, side));
    }
    const auto huge = test::writeSps({512, 512, true, 16, 100});
    auto header = test::recordFieldsOf(*key0, width, height);
    header.sps = huge;
    seal(header);
    auto inBand = test::recordFieldsOf(*key0, width, height);
    inBand.withParameterSets = false;
    inBand.accessUnit = {uint8_t(huge.size() >> 24), uint8_t(huge.size() >> 16), uint8_t(huge.size() >> 8),
                         uint8_t(huge.size())};
    inBand.accessUnit.insert(inBand.accessUnit.end(), huge.begin(), huge.end());
    inBand.accessUnit.insert(inBand.accessUnit.end(), key0->accessUnit.begin(), key0->accessUnit.end());
    for (int index = 0; index < 17; ++index) seal(inBand);
    return out;
}

constexpr const char* peakCaseFlag = "--peak-case=";

// The child's side: prints the growth of the high-water mark in MB, or nothing.
int runPeakCase(const std::string& name) {
    const auto& stream = encodedStream();
    const auto hostile = oversizedRecords();
    if (stream.records.empty() || hostile.empty() || !resetPeak()) return 1;
    const uint64_t before = statusKilobytes("VmRSS:");
    {
        BridgeRig rig;
        if (name == "oversized")
            for (const auto& record : hostile)
                if (!rig.send(record)) return 1;
        for (const auto& record : stream.records)
            if (!rig.send(record)) return 1;
        rig.camera->queue->waitFor(frameCount);
    }
    std::printf("%.2f\n", double(statusKilobytes("VmHWM:") - before) / 1024.0);
    return 0;
}

std::map<std::string, double>& peaks() {
    static std::map<std::string, double> figures;
    return figures;
}

void measurePeak(benchmark::State& state, const std::string& name) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return state.SkipWithError("no program path");
    const std::string command = std::string("'") + self + "' " + peakCaseFlag + name;
    for (auto _ : state) {
        FILE* child = ::popen(command.c_str(), "r");
        if (!child) return state.SkipWithError("the case could not start");
        double grown = -1;
        const int read = std::fscanf(child, "%lf", &grown);
        if (::pclose(child) != 0 || read != 1) return state.SkipWithError("the case failed");
        state.counters["peak_growth_MB"] = grown;
        peaks()[name] = grown;
    }
}

void BM_Memory_Baseline720pStream(benchmark::State& state) {
    measurePeak(state, "720p");
}
BENCHMARK(BM_Memory_Baseline720pStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Memory_OversizedRecordsThen720pStream(benchmark::State& state) {
    measurePeak(state, "oversized");
}
BENCHMARK(BM_Memory_OversizedRecordsThen720pStream)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void printPeaks() {
    const auto& figures = peaks();
    const auto base = figures.find("720p");
    const auto hostile = figures.find("oversized");
    if (base == figures.end() || hostile == figures.end()) return;
    std::printf(
        "peak memory growth: oversized records then the 720p stream %.1f MB, the 720p stream alone %.1f MB\n",
        hostile->second, base->second);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], peakCaseFlag, std::strlen(peakCaseFlag)) == 0)
        return runPeakCase(argv[1] + std::strlen(peakCaseFlag));
    return bench_support::runWithRatios(
        argc, argv,
        {{"bridge records / bare avcodec + swscale", "BM_BridgeReceiveOpenDecodeEnqueue/real_time",
          "BM_Baseline_BareDecodeAndScale/real_time", 1.25}},
        printPeaks);
}
