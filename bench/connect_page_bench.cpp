// The Connect page with a phone connected while the coordinator publishes latency and packet counts
// 200 times a second for 30 s: main-thread CPU with the page shown (off screen) beside the same run
// with the window hidden. The page's slices throttle those values, so showing it should cost little.
#include <QApplication>
#include <QMainWindow>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TavlinMac/ui/pages/connect_page.h"
#include "bench/ratio_reporter.h"
#include "tests/shell/coordinator_fakes.h"

namespace {

using namespace tavlin;

constexpr int publishesPerSecond = 200;
constexpr int seconds = 30;

void BM_PublishWhileConnected(benchmark::State& state, bool shown) {
    CoordinatorRig rig;
    rig.make();
    rig.pairOnlineDevice("phone-1", "Phone");
    rig.startAndSucceed();
    rig.coordinator->refreshDevices();
    QMainWindow window;
    window.setCentralWidget(new ConnectPageView(*rig.coordinator, [] {}, true, nullptr));
    window.resize(840, 560);
    if (shown) window.show();
    QApplication::processEvents();

    const auto step = std::chrono::microseconds(1'000'000 / publishesPerSecond);
    uint64_t packets = 0;
    int i = 0;
    for (auto _ : state) {
        packets += 37;
        rig.server->packets = packets;
        rig.server->onActivity({"phone-1", CVTransportKind::lan, 8 + (i++ % 20), packets});
        rig.actor->advance(1.0 / publishesPerSecond);
        QApplication::processEvents();
        // Real time passes too, so the window system's own pacing is part of the run; the sleep is
        // not main-thread CPU.
        std::this_thread::sleep_for(step);
    }
}

BENCHMARK_CAPTURE(BM_PublishWhileConnected, hidden, false)
    ->Iterations(publishesPerSecond * seconds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PublishWhileConnected, shown, true)
    ->Iterations(publishesPerSecond * seconds)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return bench_support::runWithRatios(
        argc, argv,
        {{"connect page shown / hidden (main-thread CPU)", "BM_PublishWhileConnected/shown/iterations:6000",
          "BM_PublishWhileConnected/hidden/iterations:6000", 1.3}});
}
