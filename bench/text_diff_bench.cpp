// The text diff engine against a linear baseline (comparing the two texts byte by byte) on texts
// of growing length that mix Latin, combining marks, CJK and emoji, with one change in the middle
// or one character typed at the end: the ratio to the baseline stays flat when the diff is linear in the
// length of the texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kit/text_diff.h"

namespace {

using namespace tavlin;

std::string mixedText(std::size_t characters) {
    static const char* const pieces[] = {"a",      "e\u0301", "你", "好", " ", "\U0001F44D\U0001F3FD",
                                         "\uAC00", "z"};
    std::string out;
    for (std::size_t i = 0; i < characters; ++i) out += pieces[i % 8];
    return out;
}

struct Pair {
    std::string oldText;
    std::string newText;
};

Pair changedInTheMiddle(std::size_t characters) {
    Pair p{mixedText(characters), {}};
    const std::string half = mixedText(characters / 2);
    p.newText = half + "\U0001F1EF\U0001F1F5" + p.oldText.substr(half.size());
    return p;
}

void BM_Baseline_ByteCompare(benchmark::State& state) {
    const Pair p = changedInTheMiddle(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t i = 0;
        const std::size_t n = std::min(p.oldText.size(), p.newText.size());
        while (i < n && p.oldText[i] == p.newText[i]) ++i;
        std::size_t j = 0;
        while (j < n - i && p.oldText[p.oldText.size() - 1 - j] == p.newText[p.newText.size() - 1 - j]) ++j;
        benchmark::DoNotOptimize(i + j);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Baseline_ByteCompare)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

void BM_Diff(benchmark::State& state) {
    const Pair p = changedInTheMiddle(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TextDiffEngine::diff(p.oldText, p.newText));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Diff)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

// The usual case: one character typed at the end of the field.
void BM_DiffTypingAtEnd(benchmark::State& state) {
    const std::string oldText = mixedText(static_cast<std::size_t>(state.range(0)));
    const std::string newText = oldText + "\u00e9";
    for (auto _ : state) benchmark::DoNotOptimize(TextDiffEngine::diff(oldText, newText));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiffTypingAtEnd)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

void BM_CharacterDelta(benchmark::State& state) {
    const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(TextDiffEngine::characterDelta(text, 0, 1 << 30));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CharacterDelta)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
