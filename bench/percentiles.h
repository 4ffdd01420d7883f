#pragma once

// Median and 99th percentile of a set of latency samples in nanoseconds, given in microseconds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace tavlin::bench
