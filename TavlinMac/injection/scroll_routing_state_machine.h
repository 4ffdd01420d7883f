#pragma once

#include <cstdint>

#include "TavlinMac/injection/planned_scroll_event.h"
#include "TavlinMac/services/surface_kind.h"

namespace tavlin {

// What the current scroll gesture has been decided to be.
enum class StandardScrollGestureMode : uint8_t {
    idle,
    undecided,
    verticalPhased,
    horizontalFree,
    clickedOmniFree,
    globalVerticalPassThrough
};

// Plans the scroll events of web pages, browser-engine editors and free two-axis surfaces: a gesture
// goes vertical (with touch phases) or horizontal (without), a clearly vertical movement may reclaim a
// horizontal gesture, and a gesture after a click may move freely. Posts nothing itself.
struct ScrollRoutingStateMachine {
    static constexpr double verticalDominance = 1.8;
    static constexpr double horizontalLockIntent = 14.0;
    static constexpr double heldVerticalWins = 1.2;
    static constexpr int minHeldVertical = 4;
    static constexpr int reclaimFrames = 4;
    static constexpr double horizontalInVertical = 1.15;
    static constexpr double intentDecay = 0.7;
    static constexpr double verticalToHorizontalIntent = 22.0;
    static constexpr double reclaimDominance = 2.5;
    static constexpr double reclaimPixels = 36.0;
    static constexpr uint64_t gestureGapNs = 160'000'000;
    static constexpr int64_t maxDelta = 2000;

    StandardScrollGestureMode mode = StandardScrollGestureMode::idle;
    bool verticalTouchPhaseOpen = false;
    bool verticalMomentumPhaseOpen = false;
    bool emittedPhaselessInGesture = false;
    bool awaitingMomentumAfterTouchEnd = false;
    bool phaselessMomentumActive = false;
    uint64_t lastEventNs = 0;
    double horizIntentSigned = 0;
    int64_t pendingVertDY = 0;
    int verticalReclaimFrames = 0;
    double verticalReclaimDY = 0;

    ScrollPlan route(int64_t dx, int64_t dy, uint32_t phase, uint32_t momentumPhase,
                     CursorSurfaceKind surface, uint64_t nowNs, bool clickedOmni, bool globalVertical);
    void advance(int64_t dx, int64_t dy, ScrollPlan& plan);
    void closeVerticalPhases(ScrollPlan& plan);
    ScrollPlan reset();

    bool operator==(const ScrollRoutingStateMachine&) const = default;

  private:
    void resetTo(StandardScrollGestureMode newMode);
    void clearIntents();
    void endPhaselessMomentum(ScrollPlan& plan) const;
    void verticalEmission(int64_t dy, ScrollPlan& plan);
    void freeEmission(int64_t dx, int64_t dy, ScrollPlan& plan);
};

}  // namespace tavlin
