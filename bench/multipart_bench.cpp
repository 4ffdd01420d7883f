// Parsing a 64 MiB multipart/form-data body (what the upload route buffers at most), beside a plain
// memmem scan for every occurrence of its delimiter over the same bytes in the same run. The parser
// hands out views into the body: the counter allocated_bytes shows what one parse allocates (the part
// list and the names), never a copy of the body.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TavlinMac/api/multipart_form.h"
#include "bench/alloc_counter.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr size_t kBodyBytes = 64 << 20;
constexpr std::string_view kBoundary = "----TavlinBoundary7MA4YWxkTrZu0gW";
constexpr std::string_view kContentType = "multipart/form-data; boundary=----TavlinBoundary7MA4YWxkTrZu0gW";

// Four files of random bytes (a photo and three documents) filling 64 MiB.
const std::vector<uint8_t>& body() {
    static const std::vector<uint8_t> bytes = [] {
        std::string text;
        text.reserve(kBodyBytes + 4096);
        std::mt19937_64 random(7);
        const size_t sizes[] = {40 << 20, 16 << 20, 6 << 20, (2 << 20) - 2048};
        int index = 0;
        for (size_t size : sizes) {
            text += "--";
            text += kBoundary;
            text += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"file" +
                    std::to_string(index++) + ".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            const size_t start = text.size();
            text.resize(start + size);
            for (size_t i = start; i + 8 <= text.size(); i += 8) {
                const uint64_t word = random();
                std::memcpy(&text[i], &word, 8);
            }
            text += "\r\n";
        }
        text += "--";
        text += kBoundary;
        text += "--\r\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

void BM_ParseMultipart64MiB(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = body();
    size_t allocated = 0;
    for (auto _ : state) {
        const size_t before = bench_support::allocatedBytes.load(std::memory_order_relaxed);
        auto parts = tavlin::parseMultipartFile(bytes, kContentType);
        allocated = bench_support::allocatedBytes.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(parts.data());
        if (parts.size() != 4) state.SkipWithError("wrong number of parts");
    }
    state.counters["allocated_bytes"] = static_cast<double>(allocated);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseMultipart64MiB)->Unit(benchmark::kMillisecond);

// Only the delimiter search the parse cannot do without.
void BM_Baseline_MemmemScan(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = body();
    const std::string delimiter = "--" + std::string(kBoundary);
    for (auto _ : state) {
        size_t found = 0;
        const uint8_t* at = bytes.data();
        const uint8_t* end = bytes.data() + bytes.size();
        while (const void* hit =
                   ::memmem(at, static_cast<size_t>(end - at), delimiter.data(), delimiter.size())) {
            ++found;
            at = static_cast<const uint8_t*>(hit) + delimiter.size();
        }
        benchmark::DoNotOptimize(found);
        if (found != 5) state.SkipWithError("wrong number of delimiters");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Baseline_MemmemScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv,
                                        {{"multipart parse / memmem delimiter scan", "BM_ParseMultipart64MiB",
                                          "BM_Baseline_MemmemScan", 1.5}});
}
