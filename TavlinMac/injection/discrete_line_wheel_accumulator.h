#pragma once

#include <cstdint>

namespace tavlin {

// Whole wheel lines a feed produced, per axis.
struct WheelLines {
    int32_t linesX = 0;
    int32_t linesY = 0;

    bool operator==(const WheelLines&) const = default;
};

// Turns pixel scroll deltas into whole mouse-wheel lines for applications that only understand lines,
// carrying the remainder to the next sample of the same gesture.
struct DiscreteLineWheelAccumulator {
    static constexpr double pixelsPerLine = 24.0;
    static constexpr uint64_t gestureGapNs = 160'000'000;
    static constexpr double maxAccumulated = 2400.0;

    double accX = 0;
    double accY = 0;
    uint64_t lastEventNs = 0;

    WheelLines feed(uint32_t scrollPhase, uint32_t momentumPhase, uint64_t nowNs, double dx, double dy);
    void reset() { *this = DiscreteLineWheelAccumulator{}; }

    bool operator==(const DiscreteLineWheelAccumulator&) const = default;
};

}  // namespace tavlin
