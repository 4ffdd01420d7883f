#pragma once

#include <cstdint>
#include <vector>

namespace tavlin {

// Raw scroll phase values of a synthesized scroll event; 0 means no phase.
namespace scroll_phase {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t began = 1;
inline constexpr uint32_t changed = 2;
inline constexpr uint32_t ended = 4;
inline constexpr uint32_t cancelled = 8;
inline constexpr uint32_t mayBegin = 128;
}  // namespace scroll_phase

// Raw momentum phase values; 0 means no momentum.
namespace momentum_phase {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t begin = 1;
inline constexpr uint32_t continued = 2;
inline constexpr uint32_t end = 3;
}  // namespace momentum_phase

// One scroll event to post: pixel deltas and the raw phases to set (0 = leave unset).
struct PlannedScrollEvent {
    int64_t dx = 0;
    int64_t dy = 0;
    uint32_t scrollPhaseRaw = 0;
    uint32_t momentumPhaseRaw = 0;

    bool operator==(const PlannedScrollEvent&) const = default;
};

// The events of one sample, posted in order.
using ScrollPlan = std::vector<PlannedScrollEvent>;

}  // namespace tavlin
