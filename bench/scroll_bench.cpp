// Scroll samples through the input engine against pointer moves through it, in the same run: a batch
// of samples queued on the mouse lane and waited for, into a poster that only keeps the last event.
// Scrolling should manage at least half the moves' rate (time ratio at most 2).
#include <benchmark/benchmark.h>

#include <memory>

#include "TavlinMac/injection/planned_scroll_event.h"
#include "TavlinMac/probes/injection_engine.h"
#include "bench/ratio_reporter.h"
#include "bench/recording_poster.h"

namespace {

using namespace tavlin;

constexpr int batch = 64;

using bench_support::RecordingPoster;

std::shared_ptr<InjectionEngine> makeEngine(const std::shared_ptr<RecordingPoster>& poster) {
    InjectionEngine::Dependencies deps;
    deps.poster = poster;
    return std::make_shared<InjectionEngine>(false, std::move(deps));
}

void BM_EngineMoves(benchmark::State& state) {
    auto poster = std::make_shared<RecordingPoster>();
    auto engine = makeEngine(poster);
    double sign = 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) engine->moveRelative(8, std::nullopt, 1, 3 * sign, 2 * sign);
        engine->waitUntilIdle();
        sign = -sign;
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["events"] = static_cast<double>(poster->posted.load());
}
BENCHMARK(BM_EngineMoves)->UseRealTime();

void BM_EngineScrollSamples(benchmark::State& state) {
    auto poster = std::make_shared<RecordingPoster>();
    auto engine = makeEngine(poster);
    engine->scroll(scroll_phase::began, momentum_phase::none, 0, 3);
    engine->waitUntilIdle();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) engine->scroll(scroll_phase::changed, momentum_phase::none, 1, -4);
        engine->waitUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["events"] = static_cast<double>(poster->posted.load());
}
BENCHMARK(BM_EngineScrollSamples)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"scroll samples / moves (time per sample)", "BM_EngineScrollSamples/real_time",
          "BM_EngineMoves/real_time", 2.0}});
}
