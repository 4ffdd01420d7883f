#pragma once

#include <cstdint>

namespace tavlin {

// Whether a pause of at least `gapNs` separates `nowNs` from the last event. No last event, or one that
// lies in the future (a clock that went back), never counts as a pause.
constexpr bool gestureGapElapsed(uint64_t lastEventNs, uint64_t nowNs, uint64_t gapNs) {
    return lastEventNs != 0 && lastEventNs <= nowNs && nowNs - lastEventNs >= gapNs;
}

}  // namespace tavlin
