#pragma once

#include <cstdint>

#include "TavlinMac/injection/planned_scroll_event.h"

namespace tavlin {

// Keeps synthesized trackpad scroll phases well formed: never a changed without a began, never momentum
// inside an open touch phase, and a long pause ends the old gesture before a new one begins.
struct NativePhasedScrollTracker {
    static constexpr uint64_t gestureGapNs = 160'000'000;

    bool touchPhaseOpen = false;
    bool momentumPhaseOpen = false;
    uint64_t lastEventNs = 0;

    ScrollPlan plan(int64_t dx, int64_t dy, uint32_t scrollPhase, uint32_t momentumPhase, uint64_t nowNs);
    ScrollPlan closeOpenPhases();
    void closeOpenPhases(ScrollPlan& plan);
    void reset() { *this = NativePhasedScrollTracker{}; }

    bool operator==(const NativePhasedScrollTracker&) const = default;

  private:
    bool isStale(uint64_t nowNs) const;
};

}  // namespace tavlin
