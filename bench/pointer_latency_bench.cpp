// Move-to-pointer latency: a paired phone's sealed move datagram through the running server's UDP
// path, the input engine and the XTest event poster, until XQueryPointer on a connection of the
// benchmark's own sees the pointer where it went. Beside it, in turn with every sample of the same
// run: a bare UDP echo over loopback, and a bare XTestFakeMotionEvent + XFlush polled the same way.
//
//   ratio  move p99 / (echo p99 + bare motion p99)    target at most 2
//
// Run it where DISPLAY names an X server (scripts/test-env.sh starts an Xvfb).
// Samples per measurement: TAVLIN_POINTER_BENCH_SAMPLES (default 3000).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "TavlinMac/probes/injection_engine.h"
#include "bench/percentiles.h"
#include "bench/ratio_reporter.h"
#include "bench/server_bench.h"
#include "bench/x_pointer.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr int kHomeX = 400;
constexpr int kHomeY = 300;
// Samples taken before these count, so that caches, queues and the server's lanes are warm.
constexpr size_t kWarmUp = 200;

size_t sampleCount() {
    const char* text = std::getenv("TAVLIN_POINTER_BENCH_SAMPLES");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : 3000;
}

// Polls until the pointer leaves `from`; nanoseconds since `start` at the poll that saw it.
int64_t pollUntilMoved(::Display* display, RootPoint from, int64_t start, RootPoint& now) {
    const auto deadline = Steady::now() + std::chrono::seconds(2);
    while ((now = queryPointer(display)) == from) {
        if (Steady::now() > deadline) throw std::runtime_error("the pointer did not move");
    }
    return steadyNanos() - start;
}

// Sends every datagram back where it came from, until an empty one arrives.
class UdpEcho {
  public:
    UdpEcho() : serverFd_(udpSocket()), clientFd_(udpSocket()) {
        connectTo(clientFd_, portOf(serverFd_));
        thread_ = std::thread([this] {
            uint8_t buffer[2048];
            while (true) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(serverFd_, buffer, sizeof buffer, 0,
                                               reinterpret_cast<sockaddr*>(&from), &length);
                if (got <= 0) return;
                ::sendto(serverFd_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                         length);
            }
        });
    }
    ~UdpEcho() {
        ::send(clientFd_, nullptr, 0, 0);
        thread_.join();
        ::close(clientFd_);
        ::close(serverFd_);
    }

    // One datagram of the given bytes there and back.
    int64_t roundTrip(const std::vector<uint8_t>& datagram) {
        uint8_t buffer[2048];
        const int64_t start = steadyNanos();
        ::send(clientFd_, datagram.data(), datagram.size(), 0);
        if (::recv(clientFd_, buffer, sizeof buffer, 0) != static_cast<ssize_t>(datagram.size()))
            throw std::runtime_error("the echo came back wrong");
        return steadyNanos() - start;
    }

  private:
    int serverFd_;
    int clientFd_;
    std::thread thread_;
};

struct Samples {
    std::vector<int64_t> moves;
    std::vector<int64_t> echoes;
    std::vector<int64_t> bareMotions;
};

struct Result {
    Percentiles move;
    Percentiles echo;
    Percentiles bareMotion;

    double ratio() const {
        const double base = echo.p99Us + bareMotion.p99Us;
        return base > 0 ? move.p99Us / base : 0;
    }
};

Result result;

class PointerRig {
  public:
    PointerRig() {
        auto displays = std::make_shared<X11Displays>();
        auto poster = std::make_shared<X11EventPoster>(displays);
        if (!poster->available()) throw std::runtime_error("the XTest event poster is unavailable");
        InjectionEngine::Dependencies deps;
        deps.poster = std::move(poster);
        deps.displays = std::move(displays);
        engine_ = std::make_shared<InjectionEngine>(false, std::move(deps));
        server_ = std::make_unique<Bench>(engine_);
        phone_ = std::make_unique<Sender>(server_->deviceID, server_->secret, server_->server->udpPort());

        XWarpPointer(query_.get(), None, DefaultRootWindow(query_.get()), 0, 0, 0, 0, kHomeX, kHomeY);
        XSync(query_.get(), False);
        at_ = queryPointer(query_.get());
    }
    ~PointerRig() {
        phone_.reset();
        server_.reset();
        engine_->waitUntilIdle();
    }

    // One sample of each measurement, in turn.
    void measure(Samples& into) {
        const auto frame = phone_->seal(moves_[++turn_ & 1]);
        into.echoes.push_back(echo_.roundTrip(frame));
        into.bareMotions.push_back(bareMotion());
        into.moves.push_back(move(frame));
    }

  private:
    // The sealed move datagram until the pointer is seen to have moved.
    int64_t move(const std::vector<uint8_t>& frame) {
        const int64_t start = steadyNanos();
        phone_->send(frame);
        return pollUntilMoved(query_.get(), at_, start, at_);
    }

    // A bare motion a few pixels away and back, alternately, on a connection of its own.
    int64_t bareMotion() {
        const RootPoint home = at_;
        const int64_t start = steadyNanos();
        XTestFakeMotionEvent(motion_.get(), DefaultScreen(motion_.get()), home.x + ((turn_ & 1) ? 4 : -4),
                             home.y, CurrentTime);
        XFlush(motion_.get());
        const int64_t took = pollUntilMoved(query_.get(), home, start, at_);
        // The engine goes on from where it last put the pointer, so the pointer goes back there.
        XTestFakeMotionEvent(motion_.get(), DefaultScreen(motion_.get()), home.x, home.y, CurrentTime);
        XSync(motion_.get(), False);
        at_ = queryPointer(query_.get());
        return took;
    }

    // Back and forth by the same amount, so the pointer stays clear of the edges.
    const CVPacket moves_[2] = {CVPacket::move{4.0f, 2.0f, 8}, CVPacket::move{-4.0f, -2.0f, 8}};
    DisplayHandle query_ = openDisplay();
    DisplayHandle motion_ = openDisplay();
    std::shared_ptr<InjectionEngine> engine_;
    std::unique_ptr<Bench> server_;
    std::unique_ptr<Sender> phone_;
    UdpEcho echo_;
    RootPoint at_;
    unsigned turn_ = 0;
};

void BM_MoveToPointer(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no X display: run under scripts/test-env.sh");
        return;
    }
    try {
        PointerRig rig;
        const size_t count = sampleCount();
        for (auto _ : state) {
            Samples warm;
            for (size_t i = 0; i < kWarmUp; ++i) rig.measure(warm);
            Samples samples;
            for (size_t i = 0; i < count; ++i) rig.measure(samples);
            result = {percentiles(std::move(samples.moves)), percentiles(std::move(samples.echoes)),
                      percentiles(std::move(samples.bareMotions))};
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["move_p50_us"] = result.move.p50Us;
    state.counters["move_p99_us"] = result.move.p99Us;
    state.counters["echo_p99_us"] = result.echo.p99Us;
    state.counters["motion_p99_us"] = result.bareMotion.p99Us;
}
BENCHMARK(BM_MoveToPointer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void print(const char* label, const Percentiles& p) {
    std::printf("%-36s p50 %8.1f us  p99 %8.1f us  (%zu samples)\n", label, p.p50Us, p.p99Us, p.samples);
}

void printResult() {
    if (result.move.samples == 0) return;
    print("sealed move datagram to pointer", result.move);
    print("bare UDP echo over loopback", result.echo);
    print("bare XTest motion to pointer", result.bareMotion);
    const double ratio = result.ratio();
    std::printf("ratio %-50s %.2f  (target <= 2.00: %s)\n", "move p99 / (echo p99 + bare motion p99)", ratio,
                ratio <= 2.0 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv, {}, printResult);
}
