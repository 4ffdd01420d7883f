#pragma once

#include <cstdint>

namespace tavlin {

// Acceleration curves for pointer motion: the speed of a motion (points per 120 Hz frame) gives a
// gain. Pure functions, no state; any thread may call them. They never fail: a speed that is
// negative, infinite or NaN gives the curve's base gain, and the complete step gives (0, 0) for
// any non-finite input or result.
namespace CVPhysics {

inline constexpr double normalBaseGain = 0.65;
inline constexpr double normalFastTerm = 0.8;
inline constexpr double normalFastTimeConstant = 0.85;
inline constexpr double normalSlowTerm = 7.05;
inline constexpr double normalSlowTimeConstant = 14.0;
inline constexpr double preciseBaseGain = 1.1;
inline constexpr double preciseTerm = 2.1;
inline constexpr double preciseTimeConstant = 12.0;
inline constexpr double referenceFrameMs = 1000.0 / 120.0;
inline constexpr double defaultSampleIntervalMs = 8.0;
inline constexpr double smallestTimeScale = 0.25;

struct Motion {
    double dx = 0;
    double dy = 0;
    bool operator==(const Motion&) const = default;
};

// The normal curve: 0.65 at rest, rising toward 8.5.
double pointerGain(double speed);
// The precise curve: 1.1 at rest, rising toward 3.2.
double precisePointerGain(double speed);
// One complete step: the motion (dx, dy) sampled over dtMs milliseconds (0 means 8), scaled by
// sensitivity times the gain of its speed.
Motion accelerate(uint16_t dtMs, bool precise, double dx, double dy, double sensitivity);

}  // namespace CVPhysics
}  // namespace tavlin
