#pragma once

// Median and 99th percentile of a set of latency samples in nanoseconds, given in microseconds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tavlin::bench {

struct Percentiles {
    double p50Us = 0;
    double p99Us = 0;
    size_t samples = 0;
};

inline Percentiles percentiles(std::vector<int64_t> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2] / 1000.0, samples[samples.size() * 99 / 100] / 1000.0,
            samples.size()};
}

// Prints the percentiles measured during an upload beside those of the idle server, and the ratio of
// their 99th percentiles against its target.
inline void reportBesideUpload(const char* label, const Percentiles& during, const Percentiles& idle,
                               double target) {
    if (idle.p99Us <= 0 || during.samples == 0) return;
    const double ratio = during.p99Us / idle.p99Us;
    std::printf(
        "%-34s idle p50 %7.1f us p99 %7.1f us | during upload p50 %7.1f us p99 %7.1f us (%zu samples)\n",
        label, idle.p50Us, idle.p99Us, during.p50Us, during.p99Us, during.samples);
    std::printf("ratio %-28s %.2f  (target <= %.2f: %s)\n", label, ratio, target,
                ratio <= target ? "met" : "NOT met");
}

}  // namespace tavlin::bench
