#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavlin {

// Half away from zero: add just under one half with the value's sign, then truncate.
inline double roundHalfAwayFromZero(double value) {
    return std::trunc(value + std::copysign(0.49999999999999994, value));
}

// The value within [-limit, limit]; not a number or infinite gives 0.
inline double clampFinite(double value, double limit) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, -limit, limit);
}

// Rounded half away from zero to a whole number; values beyond ±2^53 and non-finite ones are bounded
// first, so the conversion is always defined.
inline int64_t roundToInt64(double value) {
    constexpr double limit = 9007199254740992.0;
    return static_cast<int64_t>(roundHalfAwayFromZero(clampFinite(value, limit)));
}

}  // namespace tavlin
