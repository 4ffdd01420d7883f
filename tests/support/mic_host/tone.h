#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavlin::test {

// The frequency of a tone recorded at 48 kHz from the median spacing of its zero crossings, so that a
// short gap left by a late packet on a busy machine does not count; 0 when too little of it is there.
inline double toneFrequency(const std::vector<float>& samples) {
    std::vector<size_t> spacings;
    size_t last = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) == (samples[i] < 0)) continue;
        if (last != 0) spacings.push_back(i - last);
        last = i;
    }
    if (spacings.size() < 100) return 0;
    std::nth_element(spacings.begin(), spacings.begin() + long(spacings.size() / 2), spacings.end());
    return 48000.0 / (2.0 * double(spacings[spacings.size() / 2]));
}

// The next `count` samples of a tone as a phone sends them: 16-bit little-endian PCM at `rate`, half
// of full scale. `sample` counts the samples made so far.
inline std::vector<uint8_t> tonePCM(double frequency, uint32_t rate, size_t count, uint64_t& sample) {
    std::vector<uint8_t> bytes;
    bytes.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(sample++) / rate;
        const auto value = int16_t(std::lround(16384 * std::sin(2 * M_PI * frequency * t)));
        bytes.push_back(uint8_t(uint16_t(value) & 0xff));
        bytes.push_back(uint8_t(uint16_t(value) >> 8));
    }
    return bytes;
}

}  // namespace tavlin::test
