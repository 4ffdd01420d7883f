// Encoding and decoding of the hottest packet (move) and of an ack, plus a check that decoding
// a move never allocates. The memcpy baseline in the same run gives the ratios a meaning on a
// noisy machine.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/alloc_counter.h"
#include "kit/packet.h"

using bench_support::allocations;

using tavlin::CVPacket;

namespace {

const CVPacket kMove = CVPacket::move{1.5f, -0.25f, 8};
const CVPacket kAck = CVPacket::ack{42, 1700000000123ULL, "Safari", "com.apple.Safari", true,
                                    tavlin::CVTransportKind::lan, "Start Page"};

void BM_Baseline_Memcpy11(benchmark::State& state) {
    uint8_t src[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    uint8_t dst[11];
    for (auto _ : state) {
        std::memcpy(dst, src, sizeof dst);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_Memcpy11);

void BM_EncodeMove(benchmark::State& state) {
    std::vector<uint8_t> out;
    out.reserve(64);
    for (auto _ : state) {
        out.clear();
        kMove.encodePayload(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeMove);

void BM_DecodeMove(benchmark::State& state) {
    const auto bytes = kMove.encodePayload();
    const long before = allocations.load();
    for (auto _ : state) {
        CVPacket p = CVPacket::decodePayload(bytes);
        benchmark::DoNotOptimize(p);
    }
    const long allocs = allocations.load() - before;
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("decoding a move packet allocated");
}
BENCHMARK(BM_DecodeMove);

void BM_EncodeAck(benchmark::State& state) {
    std::vector<uint8_t> out;
    out.reserve(128);
    for (auto _ : state) {
        out.clear();
        kAck.encodePayload(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeAck);

void BM_DecodeAck(benchmark::State& state) {
    const auto bytes = kAck.encodePayload();
    for (auto _ : state) {
        CVPacket p = CVPacket::decodePayload(bytes);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_DecodeAck);

}  // namespace

BENCHMARK_MAIN();
