#pragma once

#include <cstdint>
#include <vector>

namespace tavlin::test {

// An H.264 sequence parameter set written field by field, for picture sizes no encoder here makes
// (a phone may send any). High profile (100) writes the chroma fields as well.
struct CraftedSps {
    uint32_t widthInMacroblocks = 80;
    uint32_t heightInMapUnits = 45;
    bool framesOnly = true;
    uint32_t referenceFrames = 1;
    uint8_t profile = 66;
    uint8_t level = 51;
};

// The NAL unit (header byte first, emulation-prevention bytes in place), without start code.
std::vector<uint8_t> writeSps(const CraftedSps& fields);

}  // namespace tavlin::test
