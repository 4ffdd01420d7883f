// Another phone's pointer while one phone floods the speaker with control packets: move-to-pointer
// latency (a sealed move datagram through the running server, the input engine and XTest, until
// XQueryPointer sees the pointer move) while 2,000 speaker-control packets flip the host's muting, each
// a trip to the sound server, beside the same run with 2,000 packets that change nothing.
//
//   ratio  move p99 during the flips / move p99 during the packets that change nothing   target at most 2
//
// Run it where DISPLAY names an X server and PULSE_SERVER a sound server (scripts/test-env.sh starts both).

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/probes/injection_engine.h"
#include "bench/percentiles.h"
#include "bench/ratio_reporter.h"
#include "bench/server_bench.h"
#include "bench/x_pointer.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr int kPackets = 2000;

struct Figures {
    Percentiles flips;
    Percentiles unchanged;
} figures;

class Rig {
  public:
    Rig() {
        capture_ = std::make_shared<PulseSystemAudioCapture>(connection_);
        speaker_ = WirelessSpeakerBridge::make({capture_, std::make_shared<PulseFallbackAudioCapture>(capture_),
                                                nullptr, [](double rate) { return makeSwrResampler(rate); }});
        auto displays = std::make_shared<X11Displays>();
        auto poster = std::make_shared<X11EventPoster>(displays);
        if (!poster->available()) throw std::runtime_error("the XTest event poster is unavailable");
        InjectionEngine::Dependencies deps;
        deps.poster = std::move(poster);
        deps.displays = std::move(displays);
        engine_ = std::make_shared<InjectionEngine>(false, std::move(deps));
        server_ = std::make_unique<Bench>(engine_, speaker_);
        mover_ = std::make_unique<Sender>(server_->deviceID, server_->secret, server_->server->udpPort());
        const std::string speakerSecret = server_->pairAnother("bench-speaker-phone");
        flooder_ = std::make_unique<Sender>("bench-speaker-phone", speakerSecret, server_->server->udpPort());
        XWarpPointer(query_.get(), None, DefaultRootWindow(query_.get()), 0, 0, 0, 0, 400, 300);
        XSync(query_.get(), False);
        at_ = queryPointer(query_.get());
        // The stream runs, unmuted, before either run.
        flooder_->send(flooder_->seal(CVPacket::speakerControl{true, false, 0}));
        const auto deadline = Steady::now() + std::chrono::seconds(10);
        while (!speaker_->isActive()) {
            if (Steady::now() > deadline) throw std::runtime_error("the speaker did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Rig() {
        flooder_->send(flooder_->seal(CVPacket::speakerControl{false, false, 0}));
        speaker_->settle();
        mover_.reset();
        flooder_.reset();
        server_.reset();
        engine_->waitUntilIdle();
        speaker_.reset();
    }

    // Move latencies while the other phone sends its packets; `flip` alternates the muting.
    std::vector<int64_t> run(bool flip) {
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            for (int i = 0; i < kPackets; ++i) {
                const bool mute = flip && i % 2 == 0;
                flooder_->send(flooder_->seal(CVPacket::speakerControl{true, mute, 0}));
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            flooding = false;
        });
        std::vector<int64_t> samples;
        while (flooding.load()) samples.push_back(move());
        flood.join();
        // Back to the stream unmuted and settled before the next run.
        flooder_->send(flooder_->seal(CVPacket::speakerControl{true, false, 0}));
        const auto deadline = Steady::now() + std::chrono::seconds(10);
        while (speaker_->statusSnapshot().muteHost && Steady::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        speaker_->settle();
        return samples;
    }

  private:
    int64_t move() {
        const CVPacket packet = CVPacket::move{(turn_++ & 1) ? -4.0f : 4.0f, 0, 8};
        const auto frame = mover_->seal(packet);
        const RootPoint from = at_;
        const int64_t start = steadyNanos();
        mover_->send(frame);
        const auto deadline = Steady::now() + std::chrono::seconds(30);
        while ((at_ = queryPointer(query_.get())) == from) {
            if (Steady::now() > deadline) throw std::runtime_error("a move never reached the pointer");
        }
        return steadyNanos() - start;
    }

    DisplayHandle query_ = openDisplay();
    PulseThreadedConnection connection_;
    std::shared_ptr<PulseSystemAudioCapture> capture_;
    std::shared_ptr<WirelessSpeakerBridge> speaker_;
    std::shared_ptr<InjectionEngine> engine_;
    std::unique_ptr<Bench> server_;
    std::unique_ptr<Sender> mover_;
    std::unique_ptr<Sender> flooder_;
    RootPoint at_;
    unsigned turn_ = 0;
};

void BM_MovesBesideSpeakerFlood(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    const char* sound = std::getenv("PULSE_SERVER");
    if (!display || !*display || !sound || !*sound) {
        state.SkipWithError("no X display or sound server: run under scripts/test-env.sh");
        return;
    }
    try {
        Rig rig;
        for (auto _ : state) {
            // The run that changes nothing first, so that both runs find the stream as it was.
            figures.unchanged = percentiles(rig.run(false));
            figures.flips = percentiles(rig.run(true));
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["flips_move_p99_us"] = figures.flips.p99Us;
    state.counters["unchanged_move_p99_us"] = figures.unchanged.p99Us;
}
BENCHMARK(BM_MovesBesideSpeakerFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void print(const char* label, const Percentiles& p) {
    std::printf("%-44s p50 %9.1f us  p99 %9.1f us  (%zu moves)\n", label, p.p50Us, p.p99Us, p.samples);
}

void printFigures() {
    if (figures.unchanged.samples == 0 || figures.unchanged.p99Us <= 0) return;
    print("moves beside 2,000 packets flipping the mute", figures.flips);
    print("moves beside 2,000 packets that change nothing", figures.unchanged);
    const double ratio = figures.flips.p99Us / figures.unchanged.p99Us;
    std::printf("ratio %-50s %.2f  (target <= 2.00: %s)\n", "move p99 flipping / move p99 unchanged", ratio,
                ratio <= 2.0 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv, {}, printFigures);
}
