// IO cycles of the microphone driver, 512 frames each (WriteMix on the feed device, then ReadInput on
// the microphone device, through the driver's table as the audio server calls them), beside two plain
// copies of the same samples into and out of a buffer of the ring's size, in the same run. A cycle
// must not touch the heap.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/ratio_reporter.h"
#include "mic-driver/corvane_mic.h"

using bench_support::allocations;

namespace {

using namespace tavlin::hal;
using namespace tavlin::corvane_mic;

constexpr UInt32 kFrames = 512;

AudioServerPlugInDriverRef loadDriver() {
    const AudioServerPlugInDriverRef driver = queryDriver(CorvaneMicPlugInFactory);
    (*driver)->Initialize(driver, nullptr);
    return driver;
}

void BM_TwoPlainCopies(benchmark::State& state) {
    std::vector<float> ring(32768, 0.0f);
    std::vector<float> feed(kFrames, 0.25f);
    std::vector<float> mic(kFrames);
    size_t position = 0;
    for (auto _ : state) {
        std::memcpy(ring.data() + position, feed.data(), kFrames * sizeof(float));
        benchmark::ClobberMemory();
        std::memcpy(mic.data(), ring.data() + position, kFrames * sizeof(float));
        benchmark::DoNotOptimize(mic.data());
        position = (position + kFrames) & 32767;
    }
}
BENCHMARK(BM_TwoPlainCopies);

void BM_IOCycle(benchmark::State& state) {
    static const AudioServerPlugInDriverRef driver = loadDriver();
    const auto& calls = **driver;
    calls.StartIO(driver, kObjectFeedDevice, 1);
    calls.StartIO(driver, kObjectMicDevice, 2);
    // At gain 1 each cycle reads back what it wrote, so the buffer keeps its samples.
    std::vector<float> buffer(kFrames, 0.25f);
    const long before = allocations.load();
    for (auto _ : state) {
        calls.DoIOOperation(driver, kObjectFeedDevice, kObjectFeedStream, 1,
                            kAudioServerPlugInIOOperationWriteMix, kFrames, nullptr, buffer.data(), nullptr);
        calls.DoIOOperation(driver, kObjectMicDevice, kObjectMicStream, 2,
                            kAudioServerPlugInIOOperationReadInput, kFrames, nullptr, buffer.data(), nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    const long allocs = allocations.load() - before;
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("allocated");
    calls.StopIO(driver, kObjectMicDevice, 2);
    calls.StopIO(driver, kObjectFeedDevice, 1);
}
BENCHMARK(BM_IOCycle);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv, {{"512-frame IO cycle vs two plain copies", "BM_IOCycle", "BM_TwoPlainCopies", 3.0}});
}
