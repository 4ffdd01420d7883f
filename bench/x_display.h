// Whether a benchmark has an X display to work against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench_support {

// True when DISPLAY names a display; otherwise the benchmark is skipped with the reason.
inline bool haveXDisplay(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return true;
    state.SkipWithError("no X display: run under scripts/test-env.sh");
    return false;
}

}  // namespace bench_support
