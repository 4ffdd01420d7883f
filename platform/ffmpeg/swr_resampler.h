#pragma once

#include <memory>

#include "platform/resampler.h"

namespace tavlin {

// The converter on libswresample: planar float stereo in, planar float stereo at 48 kHz out, at high
// quality. Input rates from 8 kHz to 384 kHz; none outside them. Its output buffers are made once for
// pieces of up to `maxFrames` input frames, and grow only for a larger piece.
std::unique_ptr<Resampler> makeSwrResampler(double inputRate, size_t maxFrames = 2048);

}  // namespace tavlin
