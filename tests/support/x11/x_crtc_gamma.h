#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_gamma.h"

namespace tavlin {

// The gamma ramps of the test display's CRTCs, read and set straight through XRandR on a connection of
// its own, to check a backend against the server.
class XCrtcGamma {
  public:
    // The CRTCs that drive an output at the moment.
    static std::vector<uint32_t> activeCrtcs();
    static std::optional<GammaRamp> read(uint32_t crtc);
    static void write(uint32_t crtc, const GammaRamp& ramp);
    // The number of entries of a CRTC's ramp; 0 when it has none.
    static int size(uint32_t crtc);
};

}  // namespace tavlin
