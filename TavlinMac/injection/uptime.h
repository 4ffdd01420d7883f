#pragma once

#include <cmath>
#include <cstdint>

#include "base/clock.h"

namespace tavlin {

// Engine times: unsigned nanoseconds of the monotonic clock; 0 means never.
inline uint64_t uptimeNs(const Clock& clock) {
    const double seconds = clock.monotonic();
    // Checked before converting: a clock that reports nonsense gives 0 rather than undefined behaviour.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 1.8e10) return 0;
    return static_cast<uint64_t>(seconds * 1e9);
}

inline constexpr uint64_t nsPerMs = 1'000'000;

// Whether `now` is at or after `since` and at least `age` past it; a never-set `since` (0) counts as old.
inline bool agedAtLeast(uint64_t since, uint64_t now, uint64_t age) {
    return since == 0 || (now >= since && now - since >= age);
}

}  // namespace tavlin
