// How long a click in the phone's audio takes to reach a recorder of the virtual microphone: packets of
// 10 ms go into the microphone bridge's ingest at the phone's pace, one carries a click, and a recorder
// of the microphone device notes when it hears it. Beside it, in the same run, the same chunks played
// straight into the test server's null sink by a bare libpulse playback stream and heard by a recorder
// of its monitor. Needs the PulseAudio of scripts/test-env.sh.
//
// On a busy machine the feed's render thread (or this sender) falls behind now and then, and the bridge's
// ring trims the backlog that built up, as it is meant to: a click among the trimmed samples is never
// played. Such clicks are counted ("trimmed_clicks", beside the latency) and the click is sent again; a
// click lost any other way stops the benchmark.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/app/virtual_microphone.h"
#include "TavlinMac/media/mic/wireless_mic_bridge.h"
#include "bench/ratio_reporter.h"
#include "mic-driver/corvane_mic.h"
#include "mic-driver/host/pulse/pulse_mic_host.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace {

using namespace tavlin;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 480;  // 10 ms at 48 kHz
constexpr const char* kMicSource = "com.corvane.pro.mic.input";
constexpr const char* kTestSink = "tavlin_test";

// Records a source and notes when it first hears a loud sample after being armed.
class ClickListener {
  public:
    explicit ClickListener(const std::string& source) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.fragsize = kChunk * sizeof(float);
        int error = 0;
        stream_ = pa_simple_new(nullptr, "Tavlin bench listener", PA_STREAM_RECORD, source.c_str(), "listen",
                                &spec, nullptr, &attributes, &error);
        if (!stream_) return;
        thread_ = std::thread([this] {
            std::vector<float> chunk(kChunk);
            while (running_.load()) {
                if (pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
                if (!armed_.load()) continue;
                for (float s : chunk) {
                    if (std::fabs(s) > 0.25f) {
                        heardAt_.store(Clock::now().time_since_epoch().count());
                        armed_.store(false);
                        break;
                    }
                }
            }
        });
    }
    ~ClickListener() {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool open() const { return stream_ != nullptr; }
    void arm() {
        heardAt_.store(0);
        armed_.store(true);
    }
    // When the click was heard; none yet.
    std::optional<Clock::time_point> heard() const {
        const auto at = heardAt_.load();
        if (at == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }

  private:
    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> armed_{false};
    std::atomic<Clock::rep> heardAt_{0};
    std::thread thread_;
};

constexpr auto kHearingLimit = std::chrono::seconds(2);
// Trimmed clicks sent again within one measurement before it gives up.
constexpr int kTrimmedRetries = 20;

void waitForNextChunk(Clock::time_point& due) {
    due += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(due);
}

// Sends 10 ms chunks at their pace, one with a click, until the listener hears it; the time from the
// click's chunk to hearing it. `send(click)` answers false once the click can no longer be heard by
// design (trimmed away): that click is counted in `trimmed` and another one is sent. Keeps sending
// silence a little longer, so the next click finds the path as this one did.
template <class Send>
std::optional<double> clickLatency(ClickListener& listener, Clock::time_point& due, Send send,
                                   int64_t& trimmed) {
    for (int attempt = 0; attempt <= kTrimmedRetries; ++attempt) {
        // The click's chunk is due like any other: sent early, each click would add 10 ms to what the
        // bridge has queued until its ring trims it.
        waitForNextChunk(due);
        listener.arm();
        const auto sent = Clock::now();
        bool onItsWay = send(true);
        std::optional<Clock::time_point> heard;
        while (onItsWay && !(heard = listener.heard())) {
            if (Clock::now() - sent > kHearingLimit) return std::nullopt;
            waitForNextChunk(due);
            onItsWay = send(false);
        }
        if (!heard) heard = listener.heard();
        if (!heard) {
            ++trimmed;
            continue;
        }
        for (int i = 0; i < 5; ++i) {
            waitForNextChunk(due);
            send(false);
        }
        return std::chrono::duration<double>(*heard - sent).count();
    }
    return std::nullopt;
}

std::vector<float> chunkOf(bool click) {
    std::vector<float> samples(kChunk, 0.0f);
    if (click) std::fill(samples.begin(), samples.begin() + 48, 0.5f);
    return samples;
}

void BM_BarePlaybackClick(benchmark::State& state) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    // A plain player's 40 ms in flight and 10 ms requests (the microphone's feed asks for half of both).
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.tlength = 1920 * sizeof(float);
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = kChunk * sizeof(float);
    attributes.fragsize = UINT32_MAX;
    int error = 0;
    pa_simple* playback = pa_simple_new(nullptr, "Tavlin bench playback", PA_STREAM_PLAYBACK, kTestSink,
                                        "play", &spec, nullptr, &attributes, &error);
    ClickListener listener(std::string(kTestSink) + ".monitor");
    if (!playback || !listener.open()) {
        state.SkipWithError("no PulseAudio test server (run under scripts/test-env.sh)");
        if (playback) pa_simple_free(playback);
        return;
    }
    const auto send = [&](bool click) {
        const auto samples = chunkOf(click);
        pa_simple_write(playback, samples.data(), samples.size() * sizeof(float), nullptr);
        return true;
    };
    auto due = Clock::now();
    for (int i = 0; i < 30; ++i) {  // the stream and the sink settle
        waitForNextChunk(due);
        send(false);
    }
    int64_t trimmed = 0;
    for (auto _ : state) {
        const auto latency = clickLatency(listener, due, send, trimmed);
        if (!latency) {
            state.SkipWithError("the click was not heard");
            break;
        }
        state.SetIterationTime(*latency);
    }
    pa_simple_free(playback);
}
BENCHMARK(BM_BarePlaybackClick)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The driver's host alone, its feed rendering the click as soon as it is asked for: the share of the
// sound server's path (feed stream, null sink, monitor, remap source) without the bridge's ring.
void BM_HostFeedClick(benchmark::State& state) {
    PulseThreadedConnection connection;
    PulseMicHost host(connection, CorvaneMicPlugInFactory);
    std::atomic<bool> clickPending{false};
    if (!host.publish() || !host.attachFeed([&](float* samples, size_t frames) {
            std::fill(samples, samples + frames, 0.0f);
            if (clickPending.exchange(false))
                std::fill(samples, samples + std::min<size_t>(frames, 48), 0.5f);
        })) {
        state.SkipWithError("the driver's host could not publish (run under scripts/test-env.sh)");
        return;
    }
    {
        ClickListener listener(kMicSource);
        auto due = Clock::now();
        const auto send = [&](bool click) {
            if (click) clickPending.store(true);
            return true;
        };
        for (int i = 0; i < 30; ++i) waitForNextChunk(due);
        int64_t trimmed = 0;
        for (auto _ : state) {
            const auto latency = clickLatency(listener, due, send, trimmed);
            if (!latency) {
                state.SkipWithError("the click was not heard");
                break;
            }
            state.SetIterationTime(*latency);
        }
    }
    host.withdraw();
}
BENCHMARK(BM_HostFeedClick)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_MicBridgeClick(benchmark::State& state) {
    char stateTemplate[] = "/tmp/tavlin-mic-bench-XXXXXX";
    if (!mkdtemp(stateTemplate)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path stateDir(stateTemplate);
    {
        PulseThreadedConnection connection;
        const std::shared_ptr<MicBridge> mic = makeVirtualMicrophone(connection, stateDir);
        // The ring's bookkeeping tells a click trimmed away from one lost on the way.
        const auto bridge = std::dynamic_pointer_cast<WirelessMicBridge>(mic);
        std::promise<ServiceActionResult> installed;
        mic->installEmbeddedDriver([&](ServiceActionResult r) { installed.set_value(std::move(r)); });
        const bool ready = installed.get_future().get().ok && mic->enableStandby().ok;
        if (!bridge) {
            state.SkipWithError("the virtual microphone is not the bridge");
        } else if (!ready) {
            state.SkipWithError(
                "the virtual microphone could not be installed (run under scripts/test-env.sh)");
        } else {
            ClickListener listener(kMicSource);
            uint32_t sequence = 1;
            // The ring index of the click's first sample while it waits in the ring.
            std::optional<uint64_t> clickAt;
            const auto send = [&](bool click) {
                std::vector<uint8_t> pcm;
                for (float s : chunkOf(click)) {
                    const auto value = int16_t(std::lround(s * 32767));
                    pcm.push_back(uint8_t(uint16_t(value) & 0xff));
                    pcm.push_back(uint8_t(uint16_t(value) >> 8));
                }
                const MicFeedRing::State before = bridge->ringState();
                mic->ingestPCM(1, sequence++, 48000, pcm);
                const MicFeedRing::State after = bridge->ringState();
                // Only ingest moves the write index, and only on this thread.
                if (after.writeIndex != before.writeIndex + kChunk) {
                    clickAt.reset();  // emptied by a reset: not by design, so the click is waited for
                    return true;
                }
                if (click) {
                    clickAt = before.writeIndex;
                    return true;
                }
                // Only a backlog above the limit is trimmed, to exactly `prefillSamples`: a backlog above it
                // before this chunk and no more than that after it mean a trim, as the render thread cannot
                // take thousands of samples in the moment between the two looks.
                const uint64_t kept = after.writeIndex - MicFeedRing::prefillSamples;
                const bool trim = after.writeIndex - before.readIndex > MicFeedRing::overrunLimit &&
                                  after.readIndex >= kept;
                if (trim && clickAt && *clickAt >= before.readIndex && *clickAt < kept) {
                    clickAt.reset();
                    return false;
                }
                return true;
            };
            auto due = Clock::now();
            for (int i = 0; i < 30; ++i) {  // demand, the unit's prefill and the feed stream settle
                waitForNextChunk(due);
                send(false);
            }
            if (!listener.open()) state.SkipWithError("no recorder of the microphone");
            int64_t trimmed = 0;
            for (auto _ : state) {
                const auto latency = clickLatency(listener, due, send, trimmed);
                if (!latency) {
                    state.SkipWithError("the click was not heard");
                    break;
                }
                state.SetIterationTime(*latency);
            }
            state.counters["trimmed_clicks"] = benchmark::Counter(double(trimmed));
        }
        mic->stop(true);
        std::promise<void> removed;
        mic->uninstallDriver([&](ServiceActionResult) { removed.set_value(); });
        removed.get_future().wait();
    }
    std::filesystem::remove_all(stateDir);
}
BENCHMARK(BM_MicBridgeClick)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv,
                                        {{"click to the microphone's recorder vs bare playback to a monitor",
                                          "BM_MicBridgeClick/iterations:40/manual_time",
                                          "BM_BarePlaybackClick/iterations:40/manual_time", 1.5},
                                         {"the driver's host alone vs bare playback to a monitor",
                                          "BM_HostFeedClick/iterations:40/manual_time",
                                          "BM_BarePlaybackClick/iterations:40/manual_time", 0}});
}
