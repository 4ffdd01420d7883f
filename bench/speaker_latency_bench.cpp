// Time from a click played into the default sink to the speaker frame that carries it, beside a bare
// libpulse recording of the same sink's monitor with the same 256-frame fragments, in the same run. Both
// include the player's own buffering, which is kept short. Needs the PulseAudio of scripts/test-env.sh.
#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "bench/ratio_reporter.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float clickLevel = 0.9f;
constexpr size_t playBlockFrames = 128;

// Plays silence into the default sink without pause and a click when asked; the moment the click's
// block is handed to the server is kept.
class ClickPlayer {
  public:
    ClickPlayer() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.tlength = 512 * 8;
        attributes.prebuf = UINT32_MAX;
        attributes.minreq = playBlockFrames * 8;
        attributes.fragsize = UINT32_MAX;
        int error = 0;
        simple_ = pa_simple_new(nullptr, "tavlin-bench-click", PA_STREAM_PLAYBACK, nullptr, "click", &spec, nullptr,
                                &attributes, &error);
        if (!simple_) return;
        thread_ = std::thread([this] { run(); });
    }
    ~ClickPlayer() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (simple_) pa_simple_free(simple_);
    }
    bool ready() const { return simple_ != nullptr; }
    // Plays one click; returns when its block was handed over.
    Clock::time_point click() {
        requested_ = true;
        while (requested_.load()) std::this_thread::yield();
        return Clock::time_point(Clock::duration(playedAt_.load()));
    }

  private:
    void run() {
        std::vector<float> silence(playBlockFrames * 2, 0.0f);
        std::vector<float> click(playBlockFrames * 2, 0.0f);
        for (size_t i = 0; i < 32; ++i) click[2 * i] = click[2 * i + 1] = clickLevel;
        while (running_) {
            const bool clicking = requested_.load();
            if (clicking) playedAt_ = Clock::now().time_since_epoch().count();
            int error = 0;
            if (pa_simple_write(simple_, clicking ? click.data() : silence.data(), silence.size() * sizeof(float),
                                &error) < 0)
                return;
            if (clicking) requested_ = false;
        }
    }

    pa_simple* simple_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<bool> requested_{false};
    std::atomic<Clock::rep> playedAt_{0};
};

ClickPlayer& player() {
    static ClickPlayer instance;
    return instance;
}

// Where a detector notes the first loud sample after being armed.
struct Detector {
    std::atomic<bool> armed{false};
    std::atomic<Clock::rep> seenAt{0};

    void arm() {
        seenAt = 0;
        armed = true;
    }
    void heard() {
        if (armed.exchange(false)) seenAt = Clock::now().time_since_epoch().count();
    }
    bool waitHeard(std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (seenAt.load() == 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// One click per iteration, after a pause that lets the previous one pass.
void measureClicks(benchmark::State& state, Detector& detector) {
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        detector.arm();
        const Clock::time_point played = player().click();
        if (!detector.waitHeard(std::chrono::seconds(2))) {
            state.SkipWithError("the click never arrived");
            return;
        }
        const Clock::time_point heard = Clock::time_point(Clock::duration(detector.seenAt.load()));
        state.SetIterationTime(std::chrono::duration<double>(heard - played).count());
    }
}

void BM_BareMonitorRecording(benchmark::State& state) {
    if (!player().ready()) {
        state.SkipWithError("no sound server");
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.fragsize = 256 * 8;
    int error = 0;
    pa_simple* recorder = pa_simple_new(nullptr, "tavlin-bench-bare", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                        "bare", &spec, nullptr, &attributes, &error);
    if (!recorder) {
        state.SkipWithError(pa_strerror(error));
        return;
    }
    Detector detector;
    std::atomic<bool> running{true};
    std::thread reader([&] {
        std::vector<float> block(256 * 2);
        while (running) {
            if (pa_simple_read(recorder, block.data(), block.size() * sizeof(float), &error) < 0) return;
            for (float sample : block)
                if (sample > clickLevel / 2) detector.heard();
        }
    });
    measureClicks(state, detector);
    running = false;
    reader.join();
    pa_simple_free(recorder);
}
BENCHMARK(BM_BareMonitorRecording)->UseManualTime()->Iterations(60);

void BM_SpeakerFrame(benchmark::State& state) {
    if (!player().ready()) {
        state.SkipWithError("no sound server");
        return;
    }
    tavlin::PulseThreadedConnection connection;
    auto capture = std::make_shared<tavlin::PulseSystemAudioCapture>(connection);
    Detector detector;
    {
        auto speaker = tavlin::WirelessSpeakerBridge::make(
            {capture, std::make_shared<tavlin::PulseFallbackAudioCapture>(capture), nullptr,
             [](double rate) { return tavlin::makeSwrResampler(rate); }});
        speaker->setOnAudioFrame([&](uint32_t, uint32_t, uint8_t, uint8_t, std::span<const uint8_t> payload) {
            for (size_t i = 0; i + 1 < payload.size(); i += 2) {
                const int16_t sample = int16_t(uint16_t(payload[i]) | uint16_t(payload[i + 1]) << 8);
                if (sample > int16_t(clickLevel / 2 * 32767)) detector.heard();
            }
        });
        if (!speaker->startAsync(false, {}).active) {
            state.SkipWithError("the speaker did not start");
            return;
        }
        measureClicks(state, detector);
        speaker->stop(tavlin::WirelessSpeakerService::StopReason::userRequested);
    }
}
BENCHMARK(BM_SpeakerFrame)->UseManualTime()->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv,
                                        {{"click to speaker frame vs bare monitor recording",
                                          "BM_SpeakerFrame/iterations:60/manual_time",
                                          "BM_BareMonitorRecording/iterations:60/manual_time", 1.3}});
}
