// Pointer gain and the complete acceleration step, run once per motion packet, against a baseline
// of the two bare exponentials they need; the momentum scroller's per-sample operations. Each of
// them must run without touching the heap.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/alloc_counter.h"
#include "kit/momentum_scroller.h"
#include "kit/pointer_acceleration.h"

using bench_support::allocations;

namespace {

using namespace tavlin;

void expectNoAllocations(benchmark::State& state, long before) {
    const long allocs = allocations.load() - before;
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("allocated");
}

void BM_Baseline_TwoExp(benchmark::State& state) {
    double v = 3.25;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        const double r = std::exp(-v / 0.85) + std::exp(-v / 14.0);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Baseline_TwoExp);

void BM_PointerGain(benchmark::State& state) {
    double v = 3.25;
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(CVPhysics::pointerGain(v));
    }
    expectNoAllocations(state, before);
}
BENCHMARK(BM_PointerGain);

void BM_Accelerate(benchmark::State& state) {
    double dx = 2.5, dy = -1.5;
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dx);
        benchmark::DoNotOptimize(CVPhysics::accelerate(8, false, dx, dy, 1.2));
    }
    expectNoAllocations(state, before);
}
BENCHMARK(BM_Accelerate);

void BM_ScrollerTouchMoved(benchmark::State& state) {
    MomentumScroller scroller(MomentumScroller::Configuration(0.35, 2.8, 45, 8, 6000, 1, 0.8, 1.4));
    scroller.touchBegan();
    const long before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(scroller.touchMoved(3.3, -1.7, 1.0 / 120));
    expectNoAllocations(state, before);
}
BENCHMARK(BM_ScrollerTouchMoved);

void BM_ScrollerTick(benchmark::State& state) {
    MomentumScroller scroller;
    long setupAllocs = 0;  // the sample lists of starting a new coast do not count
    const long before = allocations.load();
    for (auto _ : state) {
        if (!scroller.isCoasting()) {
            state.PauseTiming();
            const long setupStart = allocations.load();
            scroller.touchBegan();
            scroller.touchMoved(30, 0, 0.01);
            scroller.touchEnded(false);
            setupAllocs += allocations.load() - setupStart;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(scroller.tick(1.0 / 120));
    }
    expectNoAllocations(state, before + setupAllocs);
}
BENCHMARK(BM_ScrollerTick);

}  // namespace

BENCHMARK_MAIN();
