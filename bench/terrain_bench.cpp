// Move packets through the input engine with the cursor terrain observer switched on, against the same
// moves with it switched off, in the same run: a batch of packets handed to the engine and waited for.
// The observer must keep at least 0.9 of the moves' rate (time ratio at most 1/0.9 ≈ 1.11).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/system_cursor_terrain_observer.h"
#include "bench/ratio_reporter.h"
#include "bench/recording_poster.h"

namespace {

using namespace tavlin;
using bench_support::RecordingPoster;

constexpr int batch = 64;

// A text cursor that never changes.
class FixedCursor final : public Cursor {
  public:
    bool available() const override { return true; }
    std::optional<CursorMetrics> currentMetrics() override { return metrics(); }
    std::optional<CursorImage> currentImage() override { return CursorImage{metrics(), 0, 0, {}}; }
    std::optional<CursorMetrics> standardMetrics(StandardCursor) override { return std::nullopt; }

  private:
    static CursorMetrics metrics() { return {16, 16, 8, 8, "xterm", 1}; }
};

void moves(benchmark::State& state, bool terrainOn) {
    auto poster = std::make_shared<RecordingPoster>();
    SystemCursorTerrainObserver::Dependencies terrain;
    terrain.cursor = std::make_shared<FixedCursor>();
    terrain.poster = poster;
    auto observer = std::make_shared<SystemCursorTerrainObserver>(std::move(terrain));
    std::atomic<long> reports{0};
    observer->setOnTerrainChange([&](uint8_t, uint8_t) { reports.fetch_add(1, std::memory_order_relaxed); });
    observer->setEnabled(terrainOn);
    InjectionEngine::Dependencies deps;
    deps.poster = poster;
    deps.hooks.motion = observer;
    auto engine = std::make_shared<InjectionEngine>(false, std::move(deps));

    float sign = 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) engine->handlePacket(CVPacket::move{3 * sign, 2 * sign, 8});
        engine->waitUntilIdle();
        sign = -sign;
    }
    observer->setEnabled(false);
    observer->waitUntilIdle();
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["events"] = static_cast<double>(poster->posted.load());
    state.counters["reports"] = static_cast<double>(reports.load());
}

void BM_MovesTerrainOff(benchmark::State& state) {
    moves(state, false);
}
BENCHMARK(BM_MovesTerrainOff)->UseRealTime();

void BM_MovesTerrainOn(benchmark::State& state) {
    moves(state, true);
}
BENCHMARK(BM_MovesTerrainOn)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"moves with terrain on / off (time per move)", "BM_MovesTerrainOn/real_time",
          "BM_MovesTerrainOff/real_time", 1.0 / 0.9}});
}
