#include "TavlinMac/injection/scroll_routing_state_machine.h"

#include <algorithm>
#include <cmath>

#include "TavlinMac/injection/scroll_gap.h"

namespace tavlin {

namespace {

using Mode = StandardScrollGestureMode;
using M = ScrollRoutingStateMachine;

int64_t clampDelta(int64_t value) {
    return std::clamp<int64_t>(value, -M::maxDelta, M::maxDelta);
}

// Half away from zero, within the delta bound.
int64_t roundDelta(double value) {
    return static_cast<int64_t>(std::round(std::clamp(value, double(-M::maxDelta), double(M::maxDelta))));
}

bool isFreeMode(Mode mode) {
    return mode == Mode::horizontalFree || mode == Mode::clickedOmniFree;
}

bool isVerticalMode(Mode mode) {
    return mode == Mode::verticalPhased || mode == Mode::globalVerticalPassThrough;
}

}  // namespace

void ScrollRoutingStateMachine::clearIntents() {
    horizIntentSigned = 0;
    pendingVertDY = 0;
    verticalReclaimFrames = 0;
    verticalReclaimDY = 0;
}

void ScrollRoutingStateMachine::resetTo(Mode newMode) {
    mode = newMode;
    emittedPhaselessInGesture = false;
    awaitingMomentumAfterTouchEnd = false;
    phaselessMomentumActive = false;
    clearIntents();
}

void ScrollRoutingStateMachine::endPhaselessMomentum(ScrollPlan& plan) const {
    if (mode == Mode::clickedOmniFree && emittedPhaselessInGesture)
        plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
}

void ScrollRoutingStateMachine::closeVerticalPhases(ScrollPlan& plan) {
    if (verticalTouchPhaseOpen) {
        verticalTouchPhaseOpen = false;
        plan.push_back({0, 0, scroll_phase::ended, momentum_phase::none});
    }
    if (verticalMomentumPhaseOpen) {
        verticalMomentumPhaseOpen = false;
        plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
    }
}

ScrollPlan ScrollRoutingStateMachine::reset() {
    ScrollPlan plan;
    if (isFreeMode(mode) && emittedPhaselessInGesture)
        plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
    closeVerticalPhases(plan);
    *this = ScrollRoutingStateMachine{};
    return plan;
}

void ScrollRoutingStateMachine::verticalEmission(int64_t dy, ScrollPlan& plan) {
    if (dy == 0) return;
    plan.push_back(
        {0, dy, verticalTouchPhaseOpen ? scroll_phase::changed : scroll_phase::began, momentum_phase::none});
    verticalTouchPhaseOpen = true;
}

void ScrollRoutingStateMachine::freeEmission(int64_t dx, int64_t dy, ScrollPlan& plan) {
    if (dx == 0 && dy == 0) return;
    emittedPhaselessInGesture = true;
    plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
}

void ScrollRoutingStateMachine::advance(int64_t dx, int64_t dy, ScrollPlan& plan) {
    const double ax = std::abs(double(dx));
    const double ay = std::abs(double(dy));
    switch (mode) {
        case Mode::idle:
        case Mode::undecided:
            mode = Mode::undecided;
            if (ay > 0 && ay >= verticalDominance * ax) {
                const int64_t v = clampDelta(dy + pendingVertDY);
                horizIntentSigned = 0;
                pendingVertDY = 0;
                mode = Mode::verticalPhased;
                verticalTouchPhaseOpen = true;
                plan.push_back({0, v, scroll_phase::began, momentum_phase::none});
                return;
            }
            horizIntentSigned += double(dx);
            pendingVertDY = clampDelta(pendingVertDY + dy);
            if (std::abs(horizIntentSigned) >= horizontalLockIntent) {
                plan.push_back(
                    {roundDelta(horizIntentSigned), pendingVertDY, scroll_phase::none, momentum_phase::none});
                clearIntents();
                mode = Mode::horizontalFree;
                emittedPhaselessInGesture = true;
            } else if (std::abs(double(pendingVertDY)) >= minHeldVertical &&
                       std::abs(double(pendingVertDY)) >= heldVerticalWins * std::abs(horizIntentSigned)) {
                plan.push_back({0, pendingVertDY, scroll_phase::began, momentum_phase::none});
                horizIntentSigned = 0;
                pendingVertDY = 0;
                mode = Mode::verticalPhased;
                verticalTouchPhaseOpen = true;
            }
            return;
        case Mode::verticalPhased:
            if (ax > 0 && ax >= horizontalInVertical * ay) {
                horizIntentSigned += double(dx);
            } else if (ay >= 2 && ay >= verticalDominance * ax) {
                horizIntentSigned = 0;
                verticalEmission(dy, plan);
                return;
            } else {
                horizIntentSigned *= intentDecay;
            }
            if (std::abs(horizIntentSigned) >= verticalToHorizontalIntent) {
                if (verticalTouchPhaseOpen) {
                    plan.push_back({0, 0, scroll_phase::ended, momentum_phase::none});
                    verticalTouchPhaseOpen = false;
                }
                plan.push_back({roundDelta(horizIntentSigned), dy, scroll_phase::none, momentum_phase::none});
                horizIntentSigned = 0;
                verticalReclaimFrames = 0;
                verticalReclaimDY = 0;
                mode = Mode::horizontalFree;
                emittedPhaselessInGesture = true;
                return;
            }
            verticalEmission(dy, plan);
            return;
        case Mode::globalVerticalPassThrough:
            verticalEmission(dy, plan);
            return;
        case Mode::horizontalFree:
            if (ay >= minHeldVertical && ay >= reclaimDominance * ax) {
                verticalReclaimFrames += 1;
                verticalReclaimDY += ay;
                if (verticalReclaimFrames >= reclaimFrames && verticalReclaimDY >= reclaimPixels) {
                    mode = Mode::verticalPhased;
                    verticalTouchPhaseOpen = true;
                    emittedPhaselessInGesture = false;
                    clearIntents();
                    plan.push_back({0, dy, scroll_phase::began, momentum_phase::none});
                    return;
                }
            } else if (ax > 0 && verticalDominance * ax > ay) {
                verticalReclaimFrames = 0;
                verticalReclaimDY = 0;
            }
            freeEmission(dx, dy, plan);
            return;
        case Mode::clickedOmniFree:
            freeEmission(dx, dy, plan);
            return;
    }
}

ScrollPlan ScrollRoutingStateMachine::route(int64_t dx, int64_t dy, uint32_t phase, uint32_t momentumPhase,
                                            CursorSurfaceKind surface, uint64_t nowNs, bool clickedOmni,
                                            bool globalVertical) {
    ScrollPlan plan;
    // Callers round and clamp already; clamping again keeps every sum below within range.
    dx = clampDelta(dx);
    dy = clampDelta(dy);
    const bool phaseless = phase == scroll_phase::none && momentumPhase == momentum_phase::none;
    if (phaseless && dx == 0 && dy == 0) return plan;

    const bool verticalOnly = globalVertical || surface == CursorSurfaceKind::nestedTable;
    const Mode startMode = clickedOmni ? Mode::clickedOmniFree
                                       : (verticalOnly ? Mode::globalVerticalPassThrough : Mode::undecided);
    const bool stale = gestureGapElapsed(lastEventNs, nowNs, gestureGapNs);
    auto restart = [&] {
        closeVerticalPhases(plan);
        resetTo(startMode);
        lastEventNs = nowNs;
        advance(dx, dy, plan);
    };

    // The free surfaces pass straight through; any vertical gesture in progress is closed first.
    if (surface == CursorSurfaceKind::nativeMap || surface == CursorSurfaceKind::webCanvas) {
        closeVerticalPhases(plan);
        resetTo(Mode::idle);
        lastEventNs = nowNs;
        if (surface == CursorSurfaceKind::nativeMap) {
            plan.push_back({dx, dy, phase, momentumPhase});
        } else if (dx != 0 || dy != 0) {
            plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
        }
        return plan;
    }

    if (phaseless) {
        if (stale) {
            closeVerticalPhases(plan);
            resetTo(Mode::idle);
        }
        lastEventNs = nowNs;
        if (clickedOmni) {
            plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
        } else if (verticalOnly || dx == 0) {
            if (dy != 0) plan.push_back({0, dy, scroll_phase::none, momentum_phase::none});
        } else if (dy == 0) {
            plan.push_back({dx, 0, scroll_phase::none, momentum_phase::none});
        } else if (std::abs(double(dy)) >= verticalDominance * std::abs(double(dx))) {
            plan.push_back({0, dy, scroll_phase::none, momentum_phase::none});
        } else {
            plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
        }
        return plan;
    }

    if (phase == scroll_phase::began || phase == scroll_phase::mayBegin) {
        endPhaselessMomentum(plan);
        closeVerticalPhases(plan);
        resetTo(startMode);
        lastEventNs = nowNs;
        if (dx != 0 || dy != 0) advance(dx, dy, plan);
        return plan;
    }

    if (phase == scroll_phase::ended || phase == scroll_phase::cancelled) {
        const bool cancelled = phase == scroll_phase::cancelled;
        lastEventNs = nowNs;
        phaselessMomentumActive = false;
        clearIntents();
        if (isFreeMode(mode) && emittedPhaselessInGesture) {
            if (cancelled) {
                plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
                emittedPhaselessInGesture = false;
                mode = Mode::idle;
                awaitingMomentumAfterTouchEnd = false;
            } else {
                plan.push_back({0, 0, scroll_phase::ended, momentum_phase::none});
                awaitingMomentumAfterTouchEnd = true;
            }
        } else if (isVerticalMode(mode)) {
            if (verticalTouchPhaseOpen) {
                verticalTouchPhaseOpen = false;
                plan.push_back({0, 0, phase, momentum_phase::none});
            }
            awaitingMomentumAfterTouchEnd = !cancelled;
            if (cancelled) mode = Mode::idle;
        } else {
            mode = Mode::idle;
            awaitingMomentumAfterTouchEnd = false;
        }
        return plan;
    }

    if (momentumPhase == momentum_phase::begin || momentumPhase == momentum_phase::continued) {
        if (stale) {
            // Momentum of a gesture that is already over: only close what is still open.
            endPhaselessMomentum(plan);
            closeVerticalPhases(plan);
            resetTo(Mode::idle);
            lastEventNs = nowNs;
            return plan;
        }
        lastEventNs = nowNs;
        awaitingMomentumAfterTouchEnd = false;
        if (isFreeMode(mode)) {
            if (dx != 0 || dy != 0) {
                emittedPhaselessInGesture = true;
                phaselessMomentumActive = true;
                plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
            }
        } else if (isVerticalMode(mode) && dy != 0) {
            plan.push_back({0, dy, scroll_phase::none,
                            verticalMomentumPhaseOpen ? momentum_phase::continued : momentum_phase::begin});
            verticalMomentumPhaseOpen = true;
        }
        return plan;
    }

    if (momentumPhase == momentum_phase::end) {
        lastEventNs = nowNs;
        awaitingMomentumAfterTouchEnd = false;
        phaselessMomentumActive = false;
        clearIntents();
        if (isFreeMode(mode)) {
            if (dx != 0 || dy != 0) plan.push_back({dx, dy, scroll_phase::none, momentum_phase::none});
            if (dx != 0 || dy != 0 || emittedPhaselessInGesture)
                plan.push_back({0, 0, scroll_phase::none, momentum_phase::end});
            emittedPhaselessInGesture = false;
        } else if (isVerticalMode(mode) && (dy != 0 || verticalMomentumPhaseOpen)) {
            verticalMomentumPhaseOpen = false;
            plan.push_back({0, dy, scroll_phase::none, momentum_phase::end});
        }
        mode = Mode::idle;
        return plan;
    }

    if (mode == Mode::idle) {
        restart();
    } else if (awaitingMomentumAfterTouchEnd || verticalMomentumPhaseOpen || phaselessMomentumActive ||
               stale) {
        endPhaselessMomentum(plan);
        restart();
    } else {
        lastEventNs = nowNs;
        advance(dx, dy, plan);
    }
    return plan;
}

}  // namespace tavlin
