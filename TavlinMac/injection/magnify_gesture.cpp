#include "TavlinMac/injection/magnify_gesture.h"

#include <algorithm>
#include <cstdlib>

#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/injection/injection_engine_core.h"

namespace tavlin {

MagnifyGesture::MagnifyGesture(InjectionEngineCore& engine, std::shared_ptr<ScrollHandler> scroll)
    : engine_(engine), scroll_(scroll ? std::move(scroll) : std::make_shared<ScrollHandler>()) {}

void MagnifyGesture::scroll(uint32_t phase, uint32_t momentum, double dx, double dy) {
    scroll_->scroll(phase, momentum, dx, dy);
}

void MagnifyGesture::armScrollAnchorsAfterClick(uint64_t nowNs, Point point) {
    scroll_->armScrollAnchorsAfterClick(nowNs, point);
}

void MagnifyGesture::surfaceProbed(Point point, const CursorSurfaceSnapshot& snapshot) {
    scroll_->surfaceProbed(point, snapshot);
}

void MagnifyGesture::resetScrollRouting() {
    magnifyAccumulator_ = 0;
    lastMagnifyEventNs_ = 0;
    scroll_->resetScrollRouting();
}

void MagnifyGesture::magnify(uint32_t phase, double delta) {
    const uint64_t nowNs = uptimeNs(*engine_.clock());
    // A stamp later than now (a clock that went back) is no gap.
    const bool gap =
        lastMagnifyEventNs_ != 0 && nowNs >= lastMagnifyEventNs_ && nowNs - lastMagnifyEventNs_ > pinchGapNs;
    const bool newPinch = lastMagnifyEventNs_ == 0 || phase == phaseBegan || gap;
    lastMagnifyEventNs_ = nowNs;

    if (newPinch) {
        // The surface is decided once per pinch, where the pointer really is now.
        magnifyAccumulator_ = 0;
        const Point point = engine_.currentCursorPosition(nowNs, true);
        magnifyTargetSnapshot_ = engine_.surfaceSnapshotForGesture(nowNs, true, point);
        magnifySurface_ = magnifyTargetSnapshot_.surface;
    }

    magnifyAccumulator_ += delta;
    std::optional<bool> zoomIn;
    // What lies beyond the threshold is dropped: one sample makes at most one step.
    if (magnifyAccumulator_ >= stepThreshold) {
        zoomIn = true;
        magnifyAccumulator_ = 0;
    } else if (magnifyAccumulator_ <= -stepThreshold) {
        zoomIn = false;
        magnifyAccumulator_ = 0;
    }

    if (phase == phaseEnded || phase == phaseCancelled) {
        magnifyAccumulator_ = 0;
        lastMagnifyEventNs_ = 0;
    }
    if (zoomIn) deliverStep(*zoomIn);
}

void MagnifyGesture::deliverStep(bool zoomIn) {
    const int32_t sign = zoomIn ? 1 : -1;
    const char* combo = zoomIn ? "zoom:in" : "zoom:out";
    switch (magnifySurface_) {
        case CursorSurfaceKind::standard:
        case CursorSurfaceKind::nestedTable:
            engine_.keyCombo(combo, 1);
            return;
        case CursorSurfaceKind::nativeMap:
            engine_.postZoomWheelSteps(sign * nativeMapWheelDelta, 0, 1);
            return;
        case CursorSurfaceKind::webCanvas:
            // The system's own scroll-to-zoom would take a control wheel for itself.
            if (engine_.systemScrollZoomEnabled()) {
                engine_.keyCombo(combo, 1);
            } else {
                engine_.postZoomWheelSteps(sign * webCanvasWheelDelta, EventFlags::control, 1);
            }
            return;
    }
}

void MagnifyGesture::postZoomWheelSteps(EventPoster& poster, Clock& clock, int32_t delta, uint64_t flags,
                                        int count) {
    const int n = std::clamp(count, 1, maxRepeat);
    for (int i = 0; i < n; ++i) {
        ScrollEvent event;
        event.units = ScrollUnit::pixel;
        event.wheel1 = delta;
        event.wheel2 = 0;
        event.isContinuous = true;
        event.pointDelta1 = delta;
        event.fixedPtDelta1 = delta / 10.0;
        event.flags = flags;
        event.tap = flags != 0 ? EventTap::session : EventTap::hid;
        poster.post(event);
        if (i + 1 < n) clock.sleep(wheelStepPause);
    }
}

std::optional<ZoomCombo> MagnifyGesture::zoomCombo(int steps) {
    if (steps == 0) return std::nullopt;
    // Widened first: the magnitude of the smallest int does not fit an int.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(steps));
    return ZoomCombo{steps > 0 ? "zoom:in" : "zoom:out",
                     static_cast<int>(std::clamp<int64_t>(magnitude, 1, maxRepeat))};
}

}  // namespace tavlin
