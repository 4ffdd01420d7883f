#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/services/cursor_surface.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/clock.h"
#include "platform/event_poster.h"

namespace tavlin {

class InjectionEngineCore;

// A zoom combination and how often it is repeated.
struct ZoomCombo {
    std::string spec;
    int repeatCount = 1;

    bool operator==(const ZoomCombo&) const = default;
};

// Turns the phone's pinch samples into whole zoom steps, each delivered the way the surface under the
// pointer at the pinch's start takes zooming: a plain wheel for a native map, a control wheel for a
// drawing surface in a web page, the application's zoom combinations elsewhere. It sits in front of
// the engine's scroll handler: scrolling passes through, and a reset of the scroll routing forgets the
// pinch too. Everything but construction runs on the mouse lane.
class MagnifyGesture final : public ScrollHandler {
  public:
    // Magnification (as the phone sends it) that makes one step.
    static constexpr double stepThreshold = 0.14;
    // A longer pause between samples starts a new pinch.
    static constexpr uint64_t pinchGapNs = 160'000'000;
    static constexpr int32_t nativeMapWheelDelta = 120;
    static constexpr int32_t webCanvasWheelDelta = 80;
    static constexpr int maxRepeat = 8;
    static constexpr double wheelStepPause = 0.014;

    // Phase values of the samples.
    static constexpr uint32_t phaseBegan = 1;
    static constexpr uint32_t phaseEnded = 4;
    static constexpr uint32_t phaseCancelled = 8;

    MagnifyGesture(InjectionEngineCore& engine, std::shared_ptr<ScrollHandler> scroll);

    void scroll(uint32_t phase, uint32_t momentum, double dx, double dy) override;
    void magnify(uint32_t phase, double delta) override;
    void armScrollAnchorsAfterClick(uint64_t nowNs, Point point) override;
    void resetScrollRouting() override;
    void surfaceProbed(Point point, const CursorSurfaceSnapshot& snapshot) override;

    // Posts `count` (clamped to 1...8) continuous pixel wheel steps of `delta`, 14 ms apart (no pause
    // after the last). With flags they carry them and enter at the session, else at the device level.
    static void postZoomWheelSteps(EventPoster& poster, Clock& clock, int32_t delta, uint64_t flags,
                                   int count);
    // "zoom:in" for positive steps, "zoom:out" for negative ones, repeated |steps| times (at most 8);
    // none for 0.
    static std::optional<ZoomCombo> zoomCombo(int steps);

  private:
    void deliverStep(bool zoomIn);

    InjectionEngineCore& engine_;
    std::shared_ptr<ScrollHandler> scroll_;

    double magnifyAccumulator_ = 0;
    uint64_t lastMagnifyEventNs_ = 0;
    CursorSurfaceKind magnifySurface_ = CursorSurfaceKind::standard;
    CursorSurfaceSnapshot magnifyTargetSnapshot_;
};

}  // namespace tavlin
