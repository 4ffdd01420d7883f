#include <cmath>

#include "TavlinMac/injection/button_event_types.h"
#include "TavlinMac/injection/numeric.h"
#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "base/serial_queue.h"
#include "kit/pointer_acceleration.h"

namespace tavlin {

namespace {

constexpr double motionBound = 100000;
constexpr double frameMs = 8.333333333333334;
constexpr double frameFactorFloor = 0.35;
constexpr uint64_t cursorCacheAgeNs = 250 * nsPerMs;
constexpr uint64_t relativeRefreshNs = 1000 * nsPerMs;
constexpr uint64_t surfaceProbeIntervalNs = 400 * nsPerMs;
constexpr uint64_t anchorAgeNs = 30'000 * nsPerMs;
constexpr double omniAnchorRadius = 260;
constexpr double latchRadius = 180;

// How many 120 Hz frames the finger took: exactly one at 8 ms, never less than the floor.
double frameFactor(uint16_t dtMs) {
    if (dtMs == 8) return 1.0;
    return std::max(dtMs / frameMs, frameFactorFloor);
}

}  // namespace

void InjectionEngineCore::moveRelative(uint16_t dtMs, std::optional<double> gain, int samples, double dx,
                                   double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return;
    dx = std::clamp(dx, -motionBound, motionBound);
    dy = std::clamp(dy, -motionBound, motionBound);
    mouseQueue_->async(
        [this, dtMs, gain, samples, dx, dy] { applyRelativeMove(dtMs, gain, samples, dx, dy); });
}

void InjectionEngineCore::applyRelativeMove(uint16_t dtMs, std::optional<double> givenGain, int samples,
                                        double dx, double dy) {
    if (hooks_.windowMedia->scrubCancelPending()) return;
    MouseLaneState& m = mouse_;
    const uint64_t nowNs = now();
    const size_t held = m.heldButtons.size();

    double gain;
    if (givenGain && std::isfinite(*givenGain) && *givenGain > 0) {
        gain = *givenGain;
    } else if (dtMs != 0) {
        gain = CVPhysics::pointerGain(std::hypot(dx, dy) / frameFactor(dtMs));
    } else {
        const int k = samples >= 2 ? samples : 1;
        const GainFunction provider = gainProviderLock_.snapshot();
        gain = provider(std::hypot(dx, dy) / k, held > 0);
    }

    double moveX = gain * dx;
    double moveY = gain * dy;
    if (!std::isfinite(moveX) || !std::isfinite(moveY)) return;
    moveX = std::clamp(moveX, -motionBound, motionBound);
    moveY = std::clamp(moveY, -motionBound, motionBound);

    const bool stale = agedAtLeast(m.lastCursorUptimeNs, nowNs, cursorCacheAgeNs);
    if (stale && held == 0) {
        m.mouseDeltaRemX = 0;
        m.mouseDeltaRemY = 0;
    }

    if (agedAtLeast(m.lastRelativeCheckNs, nowNs, relativeRefreshNs)) {
        m.lastRelativeCheckNs = nowNs;
        surfaceProbeQueue_->async([this] { refreshRelativeMousePreference(); });
    }
    m.frontPrefersRelativeMouse = frontRelativeLock_.snapshot();
    const bool relative = m.frontPrefersRelativeMouse;

    // A burst that starts after the cache aged out puts the cursor where the engine thinks it is.
    const bool warp = stale && held == 0 && !relative;
    const Point base = currentCursorPosition(nowNs, warp);
    const Point target = clampIntoScreens({base.x + moveX, base.y + moveY});
    m.lastCursorPos = target;
    m.lastCursorUptimeNs = nowNs;

    expireScrollAnchors(0, nowNs, target);
    postMouseMotion(true, warp, nowNs, target, moveX, moveY);

    if (held == 0 && !isPreLoginMode_ && !relative &&
        agedAtLeast(m.lastCursorSurfaceScheduleNs, nowNs, surfaceProbeIntervalNs)) {
        m.lastCursorSurfaceScheduleNs = nowNs;
        scheduleCursorSurfaceProbe(target);
    }
}

void InjectionEngineCore::gotoXY(bool emitMove, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    mouseQueue_->async([this, emitMove, x, y] { applyAbsoluteMove(emitMove, x, y); });
}

void InjectionEngineCore::applyAbsoluteMove(bool emitMove, double x, double y) {
    MouseLaneState& m = mouse_;
    const uint64_t nowNs = now();
    const Point p = clampIntoScreens({x, y});
    m.lastCursorPos = p;
    m.lastCursorUptimeNs = nowNs;
    m.mouseDeltaRemX = 0;
    m.mouseDeltaRemY = 0;
    expireScrollAnchors(0, nowNs, p);
    postMouseMotion(emitMove, true, nowNs, p, 0, 0);
}

Point InjectionEngineCore::clampIntoScreens(Point point) {
    return clampToDisplays(point, screenBounds().displayRects);
}

Point InjectionEngineCore::systemCursorLocation() {
    return poster_->pointerLocation().value_or(Point{0, 0});
}

Point InjectionEngineCore::currentCursorPosition(uint64_t nowNs, bool force) {
    MouseLaneState& m = mouse_;
    if (!force && m.lastCursorUptimeNs != 0 && m.lastCursorUptimeNs <= nowNs &&
        nowNs - m.lastCursorUptimeNs < cursorCacheAgeNs)
        return m.lastCursorPos;
    m.lastCursorPos = systemCursorLocation();
    m.lastCursorUptimeNs = nowNs;
    return m.lastCursorPos;
}

void InjectionEngineCore::postMouseMotion(bool allowMoved, bool warp, uint64_t nowNs, Point point, double moveX,
                                      double moveY) {
    MouseLaneState& m = mouse_;
    const bool moved = moveX != 0 || moveY != 0;
    int64_t ix = 0;
    int64_t iy = 0;
    if (moved) {
        // The delta fields are whole points; what is left over carries into the next move.
        const double tx =
            clampFinite(clampFinite(moveX, motionBound) + clampFinite(m.mouseDeltaRemX, 1), motionBound);
        const double ty =
            clampFinite(clampFinite(moveY, motionBound) + clampFinite(m.mouseDeltaRemY, 1), motionBound);
        ix = roundToInt64(tx);
        iy = roundToInt64(ty);
        m.mouseDeltaRemX = std::clamp(tx - static_cast<double>(ix), -1.0, 1.0);
        m.mouseDeltaRemY = std::clamp(ty - static_cast<double>(iy), -1.0, 1.0);
    }

    if (warp && m.heldButtons.empty()) poster_->warp(point);

    if (!m.heldButtons.empty()) {
        // The set orders buttons left, right, middle.
        for (EngineMouseButton button : m.heldButtons) {
            auto number = m.heldButtonEventNumbers.find(button);
            if (number == m.heldButtonEventNumbers.end())
                number = m.heldButtonEventNumbers.emplace(button, newEventNumber()).first;
            if (auto down = m.heldButtonDownPos.find(button); down != m.heldButtonDownPos.end()) {
                const double d = distance(down->second, point);
                auto farthest = m.heldButtonMaxDragDist.find(button);
                if (farthest == m.heldButtonMaxDragDist.end()) {
                    if (d > 0) m.heldButtonMaxDragDist.emplace(button, d);
                } else if (d > farthest->second) {
                    farthest->second = d;
                }
            }
            if (moved) m.heldButtonDidDrag.insert(button);
            MouseEvent event;
            event.type = eventTypes(button).dragged;
            event.position = point;
            event.button = buttonNumber(button);
            event.clickState = 1;
            event.eventNumber = number->second;
            event.deltaX = ix;
            event.deltaY = iy;
            event.pressure = 1.0;
            poster_->post(event);
        }
        m.lastDragEmitNs = nowNs;
        return;
    }

    if (!allowMoved) return;
    MouseEvent event;
    event.type = EventType::mouseMoved;
    event.position = point;
    event.deltaX = ix;
    event.deltaY = iy;
    poster_->post(event);
    m.lastMouseMovedEmitNs = nowNs;
}

void InjectionEngineCore::expireScrollAnchors(int32_t pid, uint64_t nowNs, Point point) {
    auto expire = [&](std::optional<ScopedScrollAnchor>& anchor, double radius) {
        if (!anchor) return;
        const bool otherApp = pid > 0 && anchor->pid > 0 && anchor->pid != pid;
        const bool old = nowNs >= anchor->timestampNs && nowNs - anchor->timestampNs > anchorAgeNs;
        if (otherApp || old || distance(anchor->point, point) > radius) anchor.reset();
    };
    expire(mouse_.anchors.clickedOmniAnchor, omniAnchorRadius);
    expire(mouse_.anchors.postClickGlobalLatch, latchRadius);
}

void InjectionEngineCore::refreshRelativeMousePreference() {
    const std::optional<RunningApplication> front = workspace_->frontmostApplication();
    const bool prefers = front && hooks_.profiles->prefersRelativeMouse(front->identifier, front->name);
    frontRelativeLock_.withLock([&](bool& value) { value = prefers; });
}

CursorSurfaceSnapshot InjectionEngineCore::surfaceSnapshotForGesture(uint64_t nowNs, bool allowSync,
                                                                 Point point) {
    return hooks_.surfaceProbe->surfaceSnapshotForGesture(nowNs, allowSync, point);
}

QuickSurfaceSnapshot InjectionEngineCore::quickSurfaceSnapshot(uint64_t nowNs, Point point) {
    return hooks_.surfaceProbe->quickSurfaceSnapshot(nowNs, point);
}

CursorSurfaceSnapshot InjectionEngineCore::cachedSurfaceSnapshot(uint64_t nowNs, Point point) {
    return hooks_.surfaceProbe->cachedSurfaceSnapshot(nowNs, point);
}

void InjectionEngineCore::scheduleCursorSurfaceProbe(Point point) {
    const bool start = cursorSurfaceCacheLock_.withLock([&](SurfaceProbeSchedule& s) {
        if (s.inFlight) {
            s.pendingPos = point;
            return false;
        }
        s.inFlight = true;
        s.pendingPos.reset();
        return true;
    });
    if (start) surfaceProbeQueue_->async([this, point] { runSurfaceProbes(point); });
}

void InjectionEngineCore::runSurfaceProbes(Point point) {
    // Probes the position, then the latest one asked for meanwhile, until none is waiting.
    std::optional<Point> next = point;
    while (next) {
        const Point probed = *next;
        hooks_.surfaceProbe->probe(probed);
        // The scroll anchors learn what the click they were armed by landed on.
        const CursorSurfaceSnapshot found = hooks_.surfaceProbe->cachedSurfaceSnapshot(now(), probed);
        mouseQueue_->async([this, probed, found] { hooks_.scroll->surfaceProbed(probed, found); });
        next = cursorSurfaceCacheLock_.withLock([](SurfaceProbeSchedule& s) {
            std::optional<Point> pending = std::exchange(s.pendingPos, std::nullopt);
            if (!pending) s.inFlight = false;
            return pending;
        });
    }
}

}  // namespace tavlin
