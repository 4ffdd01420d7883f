// The eyedropper's sampling on the X screen, beside bare XGetImage reads of the same blocks at the
// same rate, in the same run against the same display. Run it where DISPLAY names an X server
// (scripts/test-env.sh starts an Xvfb).
//
//   BM_EyedropperSampling         5 s of a running session: 24 reads a second of the block under the
//                                 pointer, averaged, with the pointer and display checks
//   BM_Baseline_BareXGetImage24Hz 5 s of XGetImage of that block and the same average, 24 a second,
//                                 on a connection of the benchmark's own
//
// Both report the process's CPU time (user and system) over the 5 s as their time. Target: at most
// 1.5 times the bare reads.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>

#include "TavlinMac/overlays/eyedropper.h"
#include "bench/ratio_reporter.h"
#include "bench/x_display.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr auto sampleTime = std::chrono::seconds(5);
constexpr auto tick = std::chrono::microseconds(1'000'000 / 24);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class NoClipboard final : public tavlin::ClipboardService {};

void BM_EyedropperSampling(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    auto displays = std::make_shared<tavlin::X11Displays>();
    auto poster = std::make_shared<tavlin::X11EventPoster>(displays);
    auto eyedropper = tavlin::SampledEyedropper::create({std::make_shared<tavlin::X11ScreenCapture>(displays),
                                                         poster, displays, std::make_shared<NoClipboard>(),
                                                         tavlin::Clock::system()});
    for (auto _ : state) {
        const double before = cpuSeconds();
        if (!eyedropper->start().ok) {
            state.SkipWithError("the eyedropper did not start");
            return;
        }
        std::this_thread::sleep_for(sampleTime);
        eyedropper->stop(false);
        eyedropper->settle();
        state.SetIterationTime(cpuSeconds() - before);
    }
}
BENCHMARK(BM_EyedropperSampling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Baseline_BareXGetImage24Hz(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    ::Display* display = XOpenDisplay(nullptr);
    const ::Window root = DefaultRootWindow(display);
    // The block a quarter-size pixel covers on the 1280-point screen of the test display, at its centre.
    constexpr int block = 4;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const auto end = std::chrono::steady_clock::now() + sampleTime;
        auto next = std::chrono::steady_clock::now();
        uint64_t sum = 0;
        while (next < end) {
            next += tick;
            ::Window rootReturn = 0, child = 0;
            int rootX = 0, rootY = 0, winX = 0, winY = 0;
            unsigned mask = 0;
            XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
            if (XImage* image = XGetImage(display, root, 640, 400, block, block, AllPlanes, ZPixmap)) {
                for (int y = 0; y < block; ++y) {
                    for (int x = 0; x < block; ++x) sum += XGetPixel(image, x, y) & 0xff;
                }
                XDestroyImage(image);
            }
            std::this_thread::sleep_until(next);
        }
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(cpuSeconds() - before);
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_Baseline_BareXGetImage24Hz)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"eyedropper sampling / bare XGetImage of the same blocks at 24 Hz, CPU time over 5 s",
          "BM_EyedropperSampling/iterations:1/manual_time", "BM_Baseline_BareXGetImage24Hz/iterations:1/manual_time",
          1.5}});
}
