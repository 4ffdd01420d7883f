#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavlin::test {

// A planar 4:2:0 picture (video range), the encoder's input and the reference for comparisons.
struct Yuv420Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;
};

// Colour bars over a gradient that moves with `index`, so consecutive frames differ.
Yuv420Picture testPattern(int width, int height, int index);

// One encoded picture as the phone sends it: parameter sets apart, the rest length-prefixed.
struct H264Sample {
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    // NAL units each preceded by a 4-byte big-endian length.
    std::vector<uint8_t> accessUnit;
    bool keyFrame = false;
};

// libx264 through libavcodec: ultrafast, zero latency, no B-frames, parameter sets with every key frame.
class H264TestEncoder {
  public:
    // Nothing when this libavcodec has no H.264 encoder.
    static std::unique_ptr<H264TestEncoder> make(int width, int height, int fps, int keyInterval = 30);
    ~H264TestEncoder();

    // One sample per picture (the encoder holds nothing back).
    std::optional<H264Sample> encode(const Yuv420Picture& picture);

  private:
    struct Impl;
    explicit H264TestEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Splits an Annex B byte stream into its NAL units (start codes removed).
std::vector<std::vector<uint8_t>> splitAnnexB(const uint8_t* data, size_t size);

}  // namespace tavlin::test
