#include "TavlinMac/injection/scroll_router.h"

#include <cmath>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/scroll_gap.h"
#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/injection/injection_engine_core.h"

namespace tavlin {

namespace {

bool isEndOrCancel(uint32_t phase) {
    return phase == scroll_phase::ended || phase == scroll_phase::cancelled;
}

// An anchor belongs to the application when either pid is still unknown or both agree.
bool samePid(int32_t anchorPid, int32_t pid) {
    return anchorPid == 0 || pid == 0 || anchorPid == pid;
}

}  // namespace

ScrollRouter::ScrollRouter(InjectionEngineCore& engine, std::shared_ptr<EventPoster> poster,
                           std::shared_ptr<Clock> clock, DelayedOnLane delayedOnLane)
    : engine_(engine),
      poster_(std::move(poster)),
      clock_(std::move(clock)),
      delayedOnLane_(std::move(delayedOnLane)) {}

ActiveScrollRoute ScrollRouter::scrollRoute(const CursorSurfaceSnapshot& snapshot) {
    if (snapshot.surface == CursorSurfaceKind::nativeMap) return ActiveScrollRoute::nativeMap360;
    if (snapshot.surface == CursorSurfaceKind::webCanvas) return ActiveScrollRoute::webCanvas360;
    const ScrollBehaviorPolicy policy =
        AppCompatibilityEngine::profile(snapshot.bundleID, snapshot.appName, snapshot.windowTitle,
                                        snapshot.isDesignedForIPad)
            .scroll;
    if (policy == ScrollBehaviorPolicy::discreteLineWheel) return ActiveScrollRoute::discreteLineWheel;
    if (snapshot.surface == CursorSurfaceKind::nestedTable || snapshot.isWebArea ||
        policy == ScrollBehaviorPolicy::webProtected)
        return ActiveScrollRoute::webProtected;
    return ActiveScrollRoute::nativePhased2D;
}

void ScrollRouter::scroll(uint32_t phase, uint32_t momentum, double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const int64_t rx = InjectionEngineCore::roundedClamp(-maxDelta, maxDelta, dx);
    const int64_t ry = InjectionEngineCore::roundedClamp(-maxDelta, maxDelta, dy);
    if (rx == 0 && ry == 0 && phase == scroll_phase::none && momentum == momentum_phase::none) return;
    applyScroll(phase, momentum, rx, ry);
}

void ScrollRouter::applyScroll(uint32_t phase, uint32_t momentum, int64_t dx, int64_t dy) {
    const uint64_t now = uptimeNs(*clock_);
    bool gestureActive = scrollGestureActive_;
    bool gapLong = gestureGapElapsed(lastScrollEventNs_, now, shortGapNs);
    if (gestureGapElapsed(lastScrollEventNs_, now, longGapNs + 1)) {
        scrollGestureActive_ = scrollMomentumActive_ = false;
        gestureActive = false;
        gapLong = true;
    }
    const bool momentumInFlight = scrollMomentumActive_ || (route_ == ActiveScrollRoute::webProtected &&
                                                            (scrollRouter_.awaitingMomentumAfterTouchEnd ||
                                                             scrollRouter_.verticalMomentumPhaseOpen ||
                                                             scrollRouter_.phaselessMomentumActive));

    enum class Target : uint8_t { keep, gestureStart, plain, cheap };
    Target target = Target::keep;
    if (phase == scroll_phase::began || phase == scroll_phase::mayBegin) {
        target = Target::gestureStart;
    } else if (phase == scroll_phase::changed && momentum == momentum_phase::none &&
               (momentumInFlight || gapLong || !gestureActive ||
                (route_ == ActiveScrollRoute::nativePhased2D && nativePhasedTracker_.momentumPhaseOpen))) {
        target = Target::gestureStart;
    } else if (gestureActive || momentum != momentum_phase::none || isEndOrCancel(phase) ||
               phase == scroll_phase::changed) {
        target = Target::keep;
    } else if (lastScrollTargetCheckNs_ != 0 &&
               (lastScrollTargetCheckNs_ > now || now - lastScrollTargetCheckNs_ < targetCheckAgeNs)) {
        target = Target::cheap;
    } else {
        target = Target::plain;
    }

    std::optional<Point> retargetedAt;
    if (target == Target::gestureStart || target == Target::plain)
        retargetedAt = retarget(now, target == Target::gestureStart);
    else if (target == Target::cheap)
        retargetCheaply(now);

    ScrollAnchors& anchors = engine_.scrollAnchors();
    switch (route_) {
        case ActiveScrollRoute::nativePhased2D:
            postPlannedScrollEvents(nativePhasedTracker_.plan(dx, dy, phase, momentum, now));
            break;
        case ActiveScrollRoute::discreteLineWheel:
            postLines(discreteWheelAcc_.feed(phase, momentum, now, static_cast<double>(dx),
                                             static_cast<double>(dy)));
            break;
        case ActiveScrollRoute::webProtected:
        case ActiveScrollRoute::webCanvas360:
        case ActiveScrollRoute::nativeMap360: {
            bool clickedOmni = false;
            bool globalVertical = false;
            const bool web = route_ == ActiveScrollRoute::webProtected;
            const int32_t pid = scrollTargetSnapshot_.pid;
            if (web && target == Target::gestureStart) {
                const bool surfaceTakesAnchor = scrollSurface_ == CursorSurfaceKind::nestedTable ||
                                                scrollSurface_ == CursorSurfaceKind::standard;
                if (phase == scroll_phase::began &&
                    scrollRouter_.mode == StandardScrollGestureMode::clickedOmniFree &&
                    !scrollRouter_.emittedPhaselessInGesture &&
                    !scrollRouter_.awaitingMomentumAfterTouchEnd) {
                    clickedOmni = true;
                } else if (anchors.clickedOmniAnchor && samePid(anchors.clickedOmniAnchor->pid, pid) &&
                           surfaceTakesAnchor) {
                    clickedOmni = true;
                    anchors.clickedOmniAnchor.reset();
                }
                if (!clickedOmni)
                    globalVertical =
                        scrollSurface_ == CursorSurfaceKind::nestedTable ||
                        (anchors.postClickGlobalLatch && samePid(anchors.postClickGlobalLatch->pid, pid));
            }
            const StandardScrollGestureMode before = scrollRouter_.mode;
            ScrollPlan plan = scrollRouter_.route(dx, dy, phase, momentum, scrollSurface_, now, clickedOmni,
                                                  globalVertical);
            if (web && before == StandardScrollGestureMode::clickedOmniFree && isEndOrCancel(phase))
                anchors.postClickGlobalLatch =
                    ScopedScrollAnchor{pid, retargetedAt.value_or(engine_.lastCursorPosition()), now};
            postPlannedScrollEvents(plan);
            break;
        }
    }
    finishScrollEvent(phase, momentum, now);
}

Point ScrollRouter::retarget(uint64_t nowNs, bool gestureStart) {
    const Point pos = engine_.currentCursorPosition(nowNs, true);
    const CursorSurfaceSnapshot snapshot = engine_.surfaceSnapshotForGesture(nowNs, gestureStart, pos);
    engine_.expireScrollAnchors(snapshot.pid, nowNs, pos);
    lastScrollTargetCheckNs_ = nowNs;
    adoptSnapshot(snapshot);
    std::optional<ScopedScrollAnchor>& anchor = engine_.scrollAnchors().clickedOmniAnchor;
    if (route_ != ActiveScrollRoute::webProtected && anchor && anchor->pid == 0) anchor.reset();
    return pos;
}

void ScrollRouter::retargetCheaply(uint64_t nowNs) {
    adoptSnapshot(engine_.cachedSurfaceSnapshot(nowNs, engine_.lastCursorPosition()));
}

void ScrollRouter::adoptSnapshot(const CursorSurfaceSnapshot& snapshot) {
    scrollTargetSnapshot_ = snapshot;
    scrollSurface_ = snapshot.surface;
    const ActiveScrollRoute route = scrollRoute(snapshot);
    if (route == route_) return;
    // Whatever the old route left open is closed before the new one starts.
    resetScrollRouting();
    route_ = route;
}

void ScrollRouter::postPlannedScrollEvents(const ScrollPlan& plan) {
    for (const PlannedScrollEvent& planned : plan) {
        ScrollEvent event;
        event.units = ScrollUnit::pixel;
        event.wheel1 = static_cast<int32_t>(planned.dy);
        event.wheel2 = static_cast<int32_t>(planned.dx);
        event.isContinuous = true;
        event.pointDelta1 = planned.dy;
        event.pointDelta2 = planned.dx;
        event.fixedPtDelta1 = static_cast<double>(planned.dy) / 10.0;
        event.fixedPtDelta2 = static_cast<double>(planned.dx) / 10.0;
        if (planned.scrollPhaseRaw != 0) event.scrollPhase = planned.scrollPhaseRaw;
        if (planned.momentumPhaseRaw != 0) event.momentumPhase = planned.momentumPhaseRaw;
        poster_->post(event);
    }
}

void ScrollRouter::postLines(WheelLines lines) {
    if (lines.linesX == 0 && lines.linesY == 0) return;
    ScrollEvent event;
    event.units = ScrollUnit::line;
    event.wheel1 = lines.linesY;
    event.wheel2 = lines.linesX;
    event.isContinuous = false;
    poster_->post(event);
}

void ScrollRouter::finishScrollEvent(uint32_t phase, uint32_t momentum, uint64_t nowNs) {
    lastScrollEventNs_ = nowNs;
    if (isEndOrCancel(phase)) {
        scrollGestureActive_ = scrollMomentumActive_ = false;
    } else if (momentum == momentum_phase::begin || momentum == momentum_phase::continued) {
        scrollGestureActive_ = scrollMomentumActive_ = true;
    } else if (momentum == momentum_phase::end) {
        scrollGestureActive_ = scrollMomentumActive_ = false;
    } else if (momentum == momentum_phase::none &&
               (phase == scroll_phase::began || phase == scroll_phase::changed ||
                phase == scroll_phase::mayBegin)) {
        scrollGestureActive_ = true;
        scrollMomentumActive_ = false;
    }
    armScrollPhaseWatchdog();
}

void ScrollRouter::armScrollPhaseWatchdog() {
    if (scrollPhaseWatchdog_) scrollPhaseWatchdog_->cancel();
    scrollPhaseWatchdog_.reset();
    const bool anythingOpen = nativePhasedTracker_.touchPhaseOpen || nativePhasedTracker_.momentumPhaseOpen ||
                              scrollRouter_.verticalTouchPhaseOpen ||
                              scrollRouter_.verticalMomentumPhaseOpen ||
                              scrollRouter_.emittedPhaselessInGesture || scrollGestureActive_;
    if (!anythingOpen) return;
    scrollPhaseWatchdog_ = delayedOnLane_(watchdogDelay, [this] {
        scrollPhaseWatchdog_.reset();
        closeOpenPhases();
        scrollGestureActive_ = false;
    });
}

void ScrollRouter::closeOpenPhases() {
    postPlannedScrollEvents(nativePhasedTracker_.closeOpenPhases());
    postPlannedScrollEvents(scrollRouter_.reset());
}

void ScrollRouter::resetScrollRouting() {
    if (scrollPhaseWatchdog_) scrollPhaseWatchdog_->cancel();
    scrollPhaseWatchdog_.reset();
    closeOpenPhases();
}

void ScrollRouter::armScrollAnchorsAfterClick(uint64_t nowNs, Point point) {
    const QuickSurfaceSnapshot quick = engine_.quickSurfaceSnapshot(nowNs, point);
    ScrollAnchors& anchors = engine_.scrollAnchors();
    if (scrollRoute(quick.snapshot) == ActiveScrollRoute::webProtected)
        anchors.clickedOmniAnchor =
            ScopedScrollAnchor{quick.fromCache ? quick.snapshot.pid : 0, point, nowNs};
    else if (quick.fromCache)
        anchors.clickedOmniAnchor.reset();
    else
        // Not known yet: a provisional anchor the background probe resolves.
        anchors.clickedOmniAnchor = ScopedScrollAnchor{0, point, nowNs};
    anchors.postClickGlobalLatch.reset();
}

void ScrollRouter::surfaceProbed(Point point, const CursorSurfaceSnapshot& snapshot) {
    resolveProvisionalClickAnchor(point, scrollRoute(snapshot) == ActiveScrollRoute::webProtected,
                                  snapshot.pid);
}

void ScrollRouter::resolveProvisionalClickAnchor(Point point, bool isWebProtected, int32_t pid) {
    std::optional<ScopedScrollAnchor>& anchor = engine_.scrollAnchors().clickedOmniAnchor;
    if (!anchor || anchor->pid != 0 || distance(point, anchor->point) > provisionalAnchorRadius) return;
    if (isWebProtected && pid > 0)
        anchor->pid = pid;
    else
        anchor.reset();
}

}  // namespace tavlin
