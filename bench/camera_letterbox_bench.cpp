// Letterboxed forwarding of 4:3 camera frames (1440 x 1080) to the camera's 1920 x 1080 format,
// through the source stream with a reader, beside bare libswscale calls plus the bar fill on the
// same frames in the same run.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/ratio_reporter.h"
#include "camera-extension/host/camera_host.h"
#include "camera-extension/tavlin_camera_provider_source.h"
#include "platform/ffmpeg/sws_pixel_transfer.h"

namespace {

using namespace tavlin;
using namespace tavlin::camhost;

// A host whose readers take every frame and do nothing with it.
class DiscardingHost final : public CameraHost {
  public:
    DiscardingHost() : CameraHost(Clock::system()) {}
    uint64_t delivered = 0;

  protected:
    void deliver(ExtensionStream&, const SampleBufferRef& sample, uint64_t) override {
        benchmark::DoNotOptimize(sample.get());
        ++delivered;
    }
};

std::shared_ptr<PixelBuffer> cameraFrame() {
    auto frame = std::make_shared<PixelBuffer>(1440, 1080);
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 0; row < frame->planeHeight(plane); ++row)
            for (int x = 0; x < frame->bytesPerRow(plane); ++x)
                frame->plane(plane)[size_t(row) * size_t(frame->bytesPerRow(plane)) + size_t(x)] =
                    uint8_t(x * 7 + row);
    return frame;
}

void BM_Baseline_BareScaleAndBars(benchmark::State& state) {
    const auto from = cameraFrame();
    PixelBuffer to(1920, 1080);
    const auto rect = platform::letterboxRect(1440, 1080, 1920, 1080);
    SwsContext* luma = sws_getContext(1440, 1080, AV_PIX_FMT_GRAY8, rect.width, rect.height, AV_PIX_FMT_GRAY8,
                                      SWS_AREA, nullptr, nullptr, nullptr);
    SwsContext* chroma = sws_getContext(720, 540, AV_PIX_FMT_YA8, rect.width / 2, rect.height / 2,
                                        AV_PIX_FMT_YA8, SWS_AREA, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        platform::fillLetterboxBars(to, rect);
        for (int plane = 0; plane < 2; ++plane) {
            const uint8_t* const source[4] = {from->plane(plane), nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {from->bytesPerRow(plane), 0, 0, 0};
            uint8_t* const target[4] = {to.plane(plane) + size_t(rect.x), nullptr, nullptr, nullptr};
            const int targetStrides[4] = {to.bytesPerRow(plane), 0, 0, 0};
            sws_scale(plane == 0 ? luma : chroma, source, sourceStrides, 0, from->planeHeight(plane), target,
                      targetStrides);
        }
        benchmark::DoNotOptimize(to.plane(0));
    }
    sws_freeContext(luma);
    sws_freeContext(chroma);
}
BENCHMARK(BM_Baseline_BareScaleAndBars);

void BM_LetterboxedForwarding(benchmark::State& state) {
    DiscardingHost host;
    platform::InProcessNotifyCenter notifications;
    CameraExtensionEnvironment environment{host, notifications,
                                           std::make_shared<platform::SwsPixelTransfer>(), SinkFeeder::self(),
                                           [](std::string_view, Logger::Level, std::string_view) {}};
    TavlinCameraProviderSource provider(environment);
    host.serve(provider.provider());
    auto& source = *provider.deviceSource().sourceStreamSource();
    const auto reader = host.connectClient(Client{});
    host.startStream(reader, *source.stream());
    auto sample = std::make_shared<SampleBuffer>();
    sample->image = cameraFrame();
    sample->format = {pixelFormat420v, 1440, 1080};
    sample->duration = MediaTime::make(1, 30);
    for (auto _ : state) source.forwardSinkFrame(sample);
    host.stopStream(reader, *source.stream());
    state.counters["delivered"] = double(host.delivered);
}
BENCHMARK(BM_LetterboxedForwarding);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv,
                                        {{"letterboxed forwarding / bare sws_scale + bars",
                                          "BM_LetterboxedForwarding", "BM_Baseline_BareScaleAndBars", 1.3}});
}
