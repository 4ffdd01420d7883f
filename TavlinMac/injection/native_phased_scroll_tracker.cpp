#include "TavlinMac/injection/native_phased_scroll_tracker.h"

#include "TavlinMac/injection/scroll_gap.h"

namespace tavlin {

bool NativePhasedScrollTracker::isStale(uint64_t nowNs) const {
    return gestureGapElapsed(lastEventNs, nowNs, gestureGapNs);
}

ScrollPlan NativePhasedScrollTracker::closeOpenPhases() {
    ScrollPlan plan;
    closeOpenPhases(plan);
    return plan;
}

void NativePhasedScrollTracker::closeOpenPhases(ScrollPlan& plan) {
    if (touchPhaseOpen) {
        touchPhaseOpen = false;
        plan.push_back({0, 0, scroll_phase::ended, momentum_phase::none});
    }
    if (momentumPhaseOpen) {
        momentumPhaseOpen = false;
        plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
    }
}

ScrollPlan NativePhasedScrollTracker::plan(int64_t dx, int64_t dy, uint32_t scrollPhase,
                                           uint32_t momentumPhase, uint64_t nowNs) {
    ScrollPlan out;
    const bool moved = dx != 0 || dy != 0;
    const bool phaseless = scrollPhase == scroll_phase::none && momentumPhase == momentum_phase::none;
    if (phaseless && !moved) return out;

    // The touch phase ends before any momentum event may follow it.
    auto endTouch = [&] {
        if (!touchPhaseOpen) return;
        touchPhaseOpen = false;
        out.push_back({0, 0, scroll_phase::ended, momentum_phase::none});
    };

    if (scrollPhase == scroll_phase::began || scrollPhase == scroll_phase::mayBegin) {
        closeOpenPhases(out);
        lastEventNs = nowNs;
        if (moved) {
            touchPhaseOpen = true;
            out.push_back({dx, dy, scroll_phase::began, momentum_phase::none});
        }
    } else if (scrollPhase == scroll_phase::ended || scrollPhase == scroll_phase::cancelled) {
        lastEventNs = nowNs;
        if (touchPhaseOpen) {
            touchPhaseOpen = false;
            out.push_back({0, 0, scrollPhase, momentum_phase::none});
        }
    } else if (phaseless) {
        if (isStale(nowNs)) closeOpenPhases(out);
        lastEventNs = nowNs;
        out.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
    } else if (momentumPhase == momentum_phase::begin || momentumPhase == momentum_phase::continued) {
        if (isStale(nowNs)) {
            // A late momentum sample belongs to a gesture that is over; only close it.
            closeOpenPhases(out);
            lastEventNs = nowNs;
            return out;
        }
        lastEventNs = nowNs;
        endTouch();
        if (moved) {
            out.push_back({dx, dy, scroll_phase::none,
                           momentumPhaseOpen ? momentum_phase::continued : momentum_phase::begin});
            momentumPhaseOpen = true;
        }
    } else if (momentumPhase == momentum_phase::end) {
        lastEventNs = nowNs;
        endTouch();
        if (moved || momentumPhaseOpen) {
            momentumPhaseOpen = false;
            out.push_back({dx, dy, scroll_phase::none, momentum_phase::end});
        }
    } else {
        if (isStale(nowNs) || momentumPhaseOpen) closeOpenPhases(out);
        lastEventNs = nowNs;
        if (moved) {
            out.push_back(
                {dx, dy, touchPhaseOpen ? scroll_phase::changed : scroll_phase::began, momentum_phase::none});
            touchPhaseOpen = true;
        }
    }
    return out;
}

}  // namespace tavlin
