// The coordinator's fast values (latency, packet count, front application) published 10,000 times a
// second for 10 s of the main loop's time into the state slices of a Connect page (header and
// metrics) and of the menu-bar panel, beside the same publishes delivered to the same views with no
// slice, in one run. The main loop's clock is simulated, so the figures are the main thread's CPU for
// the work alone.
//
// The baseline the target is measured against is the plain fan-out the slices replace: every view
// subscribes to the coordinator's values itself, copies each value into its own state and asks for
// a redraw, on every publish (five subscriptions, as the slices hold). The slices' own cost is then
// what they add over that (their distinct check, throttle and timers), and the target is at most 1.2
// times it. Publishing with nobody listening is printed too, as the floor both stand on.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "base/main_actor.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace tavlin;

// A main loop on a simulated clock: posted work runs at the next turn, timers when the clock passes them.
class SimulatedLoop final : public MainActor {
  public:
    class SimTimer final : public Timer {
      public:
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };

    void post(Task task) override { posted_.push_back(std::move(task)); }
    std::shared_ptr<Timer> postAfter(double seconds, Task task) override {
        auto timer = std::make_shared<SimTimer>();
        timers_.emplace(now_ + seconds, std::make_pair(timer, std::move(task)));
        return timer;
    }
    bool isMainThread() const override { return true; }

    void turn(double step) {
        now_ += step;
        while (!timers_.empty() && timers_.begin()->first <= now_) {
            auto [timer, task] = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            if (!timer->cancelled) task();
        }
        auto posted = std::move(posted_);
        posted_.clear();
        for (auto& task : posted) task();
    }

  private:
    double now_ = 0;
    std::vector<Task> posted_;
    std::multimap<double, std::pair<std::shared_ptr<SimTimer>, Task>> timers_;
};

constexpr int perSecond = 10000;
constexpr int seconds = 10;
const std::string apps[] = {"Terminal", "Files", "Editor", "Browser"};

void publishFor10Seconds(MacAppCoordinator::PublishedState& s, SimulatedLoop& loop) {
    for (int i = 0; i < perSecond * seconds; ++i) {
        s.lastLatencyMs.set(8 + i % 23);
        s.packetsReceived.set(uint64_t(i));
        s.frontAppName.set(apps[(i / 1000) % 4]);
        loop.turn(1.0 / perSecond);
    }
}

void BM_PublishWithoutSlices(benchmark::State& state) {
    for (auto _ : state) {
        SimulatedLoop loop;
        MacAppCoordinator::PublishedState s{[] {}};
        publishFor10Seconds(s, loop);
        benchmark::DoNotOptimize(s.packetsReceived());
    }
}
BENCHMARK(BM_PublishWithoutSlices)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

// A view's copy of a value it shows, and whether it has asked for a redraw since.
template <class T>
struct ViewField {
    T value{};
    bool redrawAsked = false;
};

// The same views following the coordinator directly: each publish reaches every view at once.
void BM_PublishIntoViewsWithoutSlices(benchmark::State& state) {
    for (auto _ : state) {
        SimulatedLoop loop;
        MacAppCoordinator::PublishedState s{[] {}};
        ViewField<std::optional<int>> headerLatency, statsLatency, panelLatency;
        ViewField<uint64_t> statsPackets;
        ViewField<std::string> statsFrontApp;
        auto into = [](auto& field) {
            return [&field](const auto& value) {
                field.value = value;
                field.redrawAsked = true;
            };
        };
        const uint64_t subscriptions[] = {
            s.lastLatencyMs.subscribe(into(headerLatency)), s.lastLatencyMs.subscribe(into(statsLatency)),
            s.packetsReceived.subscribe(into(statsPackets)), s.frontAppName.subscribe(into(statsFrontApp)),
            s.lastLatencyMs.subscribe(into(panelLatency))};
        publishFor10Seconds(s, loop);
        benchmark::DoNotOptimize(statsPackets.value);
        benchmark::DoNotOptimize(panelLatency.redrawAsked);
        s.lastLatencyMs.unsubscribe(subscriptions[0]);
        s.lastLatencyMs.unsubscribe(subscriptions[1]);
        s.packetsReceived.unsubscribe(subscriptions[2]);
        s.frontAppName.unsubscribe(subscriptions[3]);
        s.lastLatencyMs.unsubscribe(subscriptions[4]);
    }
}
BENCHMARK(BM_PublishIntoViewsWithoutSlices)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

void BM_PublishIntoConnectAndPanelSlices(benchmark::State& state) {
    for (auto _ : state) {
        SimulatedLoop loop;
        MacAppCoordinator::PublishedState s{[] {}};
        ConnectHeaderModel header(s, loop, "Desk");
        DiagnosticsStatsModel stats(s, loop);
        MenuBarPanelModel panel(s, loop);
        publishFor10Seconds(s, loop);
        benchmark::DoNotOptimize(stats.packetsReceived());
        state.counters["stats_assignments"] = double(stats.packetsReceived.assignments());
    }
}
BENCHMARK(BM_PublishIntoConnectAndPanelSlices)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv,
                                        {{"slices / views without slices (main-thread CPU)",
                                          "BM_PublishIntoConnectAndPanelSlices/iterations:1/repeats:7",
                                          "BM_PublishIntoViewsWithoutSlices/iterations:1/repeats:7", 1.2},
                                         {"slices / publishing with nobody listening",
                                          "BM_PublishIntoConnectAndPanelSlices/iterations:1/repeats:7",
                                          "BM_PublishWithoutSlices/iterations:1/repeats:7", 0}});
}
