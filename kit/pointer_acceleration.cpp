#include "kit/pointer_acceleration.h"

#include <cmath>

namespace tavlin::CVPhysics {

double pointerGain(double speed) {
    // -0.0 makes both exponentials 1, so a bad speed gives exactly the base gain.
    const double t = (std::isfinite(speed) && speed >= 0) ? -speed : -0.0;
    const double a = std::exp(t / normalFastTimeConstant);
    const double b = std::exp(t / normalSlowTimeConstant);
    return (normalFastTerm * (1 - a) + normalBaseGain) + normalSlowTerm * (1 - b);
}

double precisePointerGain(double speed) {
    if (!(std::isfinite(speed) && speed >= 0)) return preciseBaseGain;
    return (1 - std::exp(speed / -preciseTimeConstant)) * preciseTerm + preciseBaseGain;
}

Motion accelerate(uint16_t dtMs, bool precise, double dx, double dy, double sensitivity) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(sensitivity)) return {};
    const double speed = std::hypot(dx, dy);
    if (!(speed > 0) || !std::isfinite(speed)) return {};
    const double interval = dtMs == 0 ? defaultSampleIntervalMs : static_cast<double>(dtMs);
    const double scale = interval / referenceFrameMs;
    const double v = scale >= smallestTimeScale ? speed / scale : speed * (1 / smallestTimeScale);
    const double gain = precise ? precisePointerGain(v) : pointerGain(v);
    const double k = sensitivity * gain;
    const double x = dx * k;
    const double y = dy * k;
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    return {x, y};
}

}  // namespace tavlin::CVPhysics
