// The onboarding's pair step on screen (Qt's off-screen platform) for 60 s with reduced motion, beside
// the Connect page for 60 s, in one run on one coordinator made of the program's stand-ins, serving
// (on this machine's network, without announcing itself) so that both show the pairing code and its
// countdown, as a user sees them. The pair step also reads the system status every second; the figure
// is the main thread's CPU time over each minute. Target: at most 1.5 times the Connect page.
//
//   BM_OnboardingPairStep60s   the pair step, its status refresh and its QR card and countdown
//   BM_Baseline_ConnectPage60s the main window's Connect page over the same coordinator
#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "bench/ratio_reporter.h"
#include "bench/stand_in_program.h"

namespace {

using namespace tavlin;

constexpr int sampleMs = 60'000;
constexpr int warmUpMs = 2'000;

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

MacAppCoordinator& coordinator() {
    return bench_support::StandInProgram::shared().coordinator();
}

// Starts the service and runs the event loop until it serves with a pairing code, at most 20 s.
bool serveWithPairingCode() {
    coordinator().start();
    const auto& state = coordinator().state();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(state.isRunning.get() && state.pairURI.get()) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return state.isRunning.get() && state.pairURI.get().has_value();
}

// Shows the widget for a minute of the event loop and reports the main thread's CPU time.
void runShown(benchmark::State& state, QWidget* widget) {
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(840, 560);
    // The event loop sleeps between events, so the figure is the work the widget makes.
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    for (auto _ : state) {
        // The first paint (layouts, the QR image, the viewfinder's glow) is made once per showing;
        // the figure is the minute after it.
        widget->show();
        runFor(warmUpMs);
        const double before = threadCPUSeconds();
        runFor(sampleMs);
        state.SetIterationTime(threadCPUSeconds() - before);
        widget->hide();
    }
    delete widget;
}

void BM_OnboardingPairStep60s(benchmark::State& state) {
    OnboardingView::Options options;
    options.step = OnboardingView::Step::pair;
    runShown(state, new OnboardingView(coordinator(), std::move(options)));
}
BENCHMARK(BM_OnboardingPairStep60s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Baseline_ConnectPage60s(benchmark::State& state) {
    MainWindowView::Options options;
    options.tab = MainTab::connect;
    runShown(state, new MainWindowView(coordinator(), std::move(options)));
}
BENCHMARK(BM_Baseline_ConnectPage60s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MotionPreference::setProvider([] { return true; });
    if (!serveWithPairingCode()) {
        std::fprintf(stderr, "the service did not start with a pairing code\n");
        return 1;
    }
    return bench_support::runWithRatios(argc, argv,
                                        {{"pair step / Connect page (main-thread CPU)",
                                          "BM_OnboardingPairStep60s/iterations:1/manual_time",
                                          "BM_Baseline_ConnectPage60s/iterations:1/manual_time", 1.5}});
}
