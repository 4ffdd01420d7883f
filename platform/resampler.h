#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tavlin {

// A sample-rate converter of stereo float audio from one input rate to 48 kHz, keeping its state from one
// call to the next so that a stream cut into pieces converts as one.
class Resampler {
  public:
    virtual ~Resampler() = default;
    virtual double inputRate() const = 0;
    // Converts `frames` planar frames and appends the 48 kHz output interleaved (left, right) to `out`;
    // false when the conversion failed (the caller drops the piece).
    virtual bool convert(const float* left, const float* right, size_t frames, std::vector<float>& out) = 0;
};

// Makes a converter for an input rate, or none when it cannot be built.
using ResamplerFactory = std::function<std::unique_ptr<Resampler>(double inputRate)>;

}  // namespace tavlin
