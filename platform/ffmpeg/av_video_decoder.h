#pragma once

#include <vector>

#include "platform/video_decoder.h"

namespace tavlin::platform {

// H.264 decoding on libavcodec (one thread, low delay) with the conversion to NV12 on libswscale.
class AvVideoDecoder final : public VideoDecoder {
  public:
    Made makeH264Session(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                         int64_t maxPixels) override;
};

// The decoder configuration record ("avcC") for one SPS and one PPS with 4-byte NAL lengths;
// empty when the parameter sets cannot form one.
std::vector<uint8_t> avcDecoderConfiguration(std::span<const uint8_t> sps, std::span<const uint8_t> pps);

}  // namespace tavlin::platform
