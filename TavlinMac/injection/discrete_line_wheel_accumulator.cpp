#include "TavlinMac/injection/discrete_line_wheel_accumulator.h"

#include <algorithm>
#include <cmath>

#include "TavlinMac/injection/planned_scroll_event.h"
#include "TavlinMac/injection/scroll_gap.h"

namespace tavlin {

namespace {

double clampAccumulated(double value) {
    return std::clamp(value, -DiscreteLineWheelAccumulator::maxAccumulated,
                      DiscreteLineWheelAccumulator::maxAccumulated);
}

// Takes the whole lines out of `acc`; the clamp above keeps the count within ±100.
int32_t takeLines(double& acc) {
    const auto lines = static_cast<int32_t>(std::trunc(acc / DiscreteLineWheelAccumulator::pixelsPerLine));
    if (lines != 0) acc -= lines * DiscreteLineWheelAccumulator::pixelsPerLine;
    return lines;
}

}  // namespace

WheelLines DiscreteLineWheelAccumulator::feed(uint32_t scrollPhase, uint32_t momentumPhase, uint64_t nowNs,
                                              double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return {};
    if (gestureGapElapsed(lastEventNs, nowNs, gestureGapNs) || scrollPhase == scroll_phase::began ||
        scrollPhase == scroll_phase::mayBegin) {
        accX = 0;
        accY = 0;
    }
    lastEventNs = nowNs;
    if (scrollPhase == scroll_phase::ended || scrollPhase == scroll_phase::cancelled ||
        momentumPhase == momentum_phase::end) {
        accX = 0;
        accY = 0;
        return {};
    }
    accX = clampAccumulated(accX + clampAccumulated(dx));
    accY = clampAccumulated(accY + clampAccumulated(dy));
    const int32_t linesX = takeLines(accX);
    const int32_t linesY = takeLines(accY);
    return {linesX, linesY};
}

}  // namespace tavlin
