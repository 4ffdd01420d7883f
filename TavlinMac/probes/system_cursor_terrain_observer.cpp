#include "TavlinMac/probes/system_cursor_terrain_observer.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include "TavlinMac/injection/uptime.h"
#include "base/serial_queue.h"
#include "kit/enum_support.h"

namespace tavlin {

namespace {

// The settle timer's time and the clock's nanoseconds are rounded separately; two microseconds of
// slack keep a timer that fires on time from counting as early (a re-armed one aims one early).
constexpr uint64_t settleSlackNs = 2'000;

}  // namespace

SystemCursorTerrainObserver::SystemCursorTerrainObserver(Dependencies deps)
    : cursor_(std::move(deps.cursor)),
      poster_(std::move(deps.poster)),
      displays_(std::move(deps.displays)),
      accessibility_(std::move(deps.accessibility)),
      clock_(deps.clock ? std::move(deps.clock) : Clock::system()),
      ownPID_(deps.ownPID != 0 ? deps.ownPID : static_cast<int32_t>(::getpid())),
      axQueue_(std::make_unique<SerialQueue>("com.tavlin.cursor.terrain.ax", clock_)),
      probeQueue_(std::make_unique<SerialQueue>("com.tavlin.cursor.terrain", clock_)) {}

SystemCursorTerrainObserver::~SystemCursorTerrainObserver() {
    // The probe lane queues onto the accessibility lane and may still register the display observer.
    probeQueue_.reset();
    axQueue_.reset();
    if (const auto id = screenObserver_.snapshot(); id && displays_) displays_->removeChangeObserver(*id);
}

uint64_t SystemCursorTerrainObserver::now() const {
    return uptimeNs(*clock_);
}

void SystemCursorTerrainObserver::waitUntilIdle() {
    probeQueue_->drain();
    axQueue_->drain();
}

void SystemCursorTerrainObserver::setEnabled(bool on) {
    lock_.withLock([&](State& s) {
        s.enabled = on;
        s.settleGeneration += 1;
        if (on) return;
        s.probeInFlight = false;
        s.axProbeInFlight = false;
        s.reported.lastKind = CVCursorTerrainKind::arrow;
        s.reported.lastEdgeMask = 0;
    });
    if (on && !sigLock_.snapshot().loaded && !startUpQueued_.exchange(true))
        probeQueue_->async([this] { startUp(); });
}

void SystemCursorTerrainObserver::setOnTerrainChange(TerrainChange callback) {
    lock_.withLock([&](State& s) { s.onTerrainChange = std::move(callback); });
}

void SystemCursorTerrainObserver::startUp() {
    loadSignatures();
    if (!displays_ || screenObserver_.snapshot()) return;
    // Runs on the display service's thread; it only reads the list and stores it.
    const DisplayObserverID id = displays_->addChangeObserver([this] {
        std::vector<Rect> bounds = activeDisplayBounds();
        sigLock_.withLock([&](CursorSignatures& s) { s.displayBounds = std::move(bounds); });
    });
    screenObserver_.withLock([&](std::optional<DisplayObserverID>& slot) { slot = id; });
}

void SystemCursorTerrainObserver::loadSignatures() {
    CursorSignatures loaded;
    if (cursor_) {
        const auto signature = [&](StandardCursor standard) -> std::optional<CursorGeom> {
            if (const auto shape = cursor_->standardMetrics(standard)) return cursorGeom(*shape);
            return std::nullopt;
        };
        loaded.arrow = signature(StandardCursor::arrow);
        loaded.iBeam = signature(StandardCursor::iBeam);
        loaded.pointing = signature(StandardCursor::pointingHand);
        loaded.openHand = signature(StandardCursor::openHand);
        loaded.closedHand = signature(StandardCursor::closedHand);
        loaded.resizeH = signature(StandardCursor::resizeLeftRight);
        loaded.resizeV = signature(StandardCursor::resizeUpDown);
    }
    loaded.displayBounds = activeDisplayBounds();
    loaded.loaded = true;
    sigLock_.withLock([&](CursorSignatures& s) { s = std::move(loaded); });
}

std::vector<Rect> SystemCursorTerrainObserver::activeDisplayBounds() {
    std::vector<Rect> bounds;
    if (!displays_) return bounds;
    for (const DisplayInfo& display : displays_->activeDisplays()) bounds.push_back(display.bounds);
    if (bounds.empty()) {
        if (const auto main = displays_->mainDisplay()) bounds.push_back(main->bounds);
    }
    return bounds;
}

void SystemCursorTerrainObserver::noteMotion(double dx, double dy) {
    const double step = std::hypot(dx, dy);
    const uint64_t nowNs = now();
    bool probeDue = false;
    bool arm = false;
    const bool active = lock_.withLock([&](State& s) {
        if (!s.enabled || !s.onTerrainChange) return false;
        s.lastStepGeneration = ++s.settleGeneration;
        s.lastStepNs = nowNs;
        if (!s.probeInFlight && agedAtLeast(s.lastProbeNs, nowNs, probeSpacingNs)) {
            s.lastProbeNs = nowNs;
            s.probeInFlight = true;
            probeDue = true;
        }
        // One timer waits for the pointer to settle; later steps push it back when it fires.
        arm = !s.settleArmed;
        s.settleArmed = true;
        return true;
    });
    if (!active) return;
    if (probeDue) {
        probeQueue_->async([this, fast = step > fastStep, slow = step <= slowStep] {
            probeCursor(fast, slow);
            clearProbeInFlight();
        });
    }
    if (arm) armSettle(settleDelayNs);
}

void SystemCursorTerrainObserver::armSettle(uint64_t delayNs) {
    probeQueue_->asyncAfter(std::chrono::nanoseconds(delayNs), [this] { settleCheck(); });
}

void SystemCursorTerrainObserver::settleCheck() {
    const uint64_t nowNs = now();
    std::optional<uint64_t> rearmIn;
    const bool probe = lock_.withLock([&](State& s) {
        if (s.enabled && s.onTerrainChange && s.settleGeneration == s.lastStepGeneration) {
            const uint64_t due = s.lastStepNs + settleDelayNs;
            if (nowNs + settleSlackNs < due) {
                rearmIn = due - nowNs - settleSlackNs / 2;
                return false;
            }
        }
        s.settleArmed = false;
        if (!s.enabled || !s.onTerrainChange || s.settleGeneration != s.lastStepGeneration || s.probeInFlight)
            return false;
        s.probeInFlight = true;
        s.lastProbeNs = s.lastStepNs;
        return true;
    });
    if (rearmIn) armSettle(*rearmIn);
    if (!probe) return;
    probeCursor(false, true);
    clearProbeInFlight();
}

void SystemCursorTerrainObserver::clearProbeInFlight() {
    lock_.withLock([](State& s) { s.probeInFlight = false; });
}

void SystemCursorTerrainObserver::probeCursor(bool fast, bool slow) {
    CursorSignatures signatures = sigLock_.snapshot();
    if (!signatures.loaded) {
        loadSignatures();
        signatures = sigLock_.snapshot();
    }
    const std::optional<Point> location = poster_ ? poster_->pointerLocation() : std::nullopt;
    const uint8_t edge = location ? terrainEdgeMask(*location, signatures.displayBounds) : 0;
    // During fast motion the kind is not looked at again: only the edges follow.
    if (fast) {
        report(CVCursorTerrainKind::arrow, edge, false);
        return;
    }
    const CVCursorTerrainKind kind =
        classifyCursor(cursor_ ? cursor_->currentMetrics() : std::nullopt, signatures);
    if (kind != CVCursorTerrainKind::arrow) {
        report(kind, edge, true);
    } else if (slow && location) {
        // An arrow over a link or a field still means something: the element under the pointer
        // decides, while an edge it touches is told at once.
        if (edge != 0) report(CVCursorTerrainKind::arrow, edge, false);
        scheduleAXProbe(edge, *location);
    } else {
        report(CVCursorTerrainKind::arrow, edge, true);
    }
}

void SystemCursorTerrainObserver::scheduleAXProbe(uint8_t edgeMask, Point point) {
    const uint64_t nowNs = now();
    const bool go = lock_.withLock([&](State& s) {
        if (!s.enabled || s.axProbeInFlight ||
            !agedAtLeast(s.lastAXProbeNs, nowNs, accessibilityProbeSpacingNs))
            return false;
        s.lastAXProbeNs = nowNs;
        s.axProbeInFlight = true;
        return true;
    });
    if (!go) return;
    axQueue_->async([this, edgeMask, point] {
        const std::optional<CVCursorTerrainKind> kind = axRoleKind(point);
        report(kind.value_or(CVCursorTerrainKind::arrow), edgeMask, true);
        lock_.withLock([](State& s) { s.axProbeInFlight = false; });
    });
}

std::optional<CVCursorTerrainKind> SystemCursorTerrainObserver::axRoleKind(Point point) {
    Accessibility* ax = accessibility_.get();
    if (!ax || !ax->isTrusted()) return std::nullopt;
    std::optional<AccessibilityElement> element =
        ax->elementAtPoint(point, Accessibility::defaultMessagingTimeout);
    if (!element) return std::nullopt;
    if (ax->pid(*element) == ownPID_) return std::nullopt;
    // The element under the pointer and at most two of its ancestors.
    for (int depth = 0; depth < 3; ++depth) {
        ax->setMessagingTimeout(*element, accessibilityTimeout);
        if (const auto role = ax->stringAttribute(*element, "AXRole")) {
            const TerrainRoleVerdict verdict = terrainRoleVerdict(*role);
            if (verdict.kind || verdict.stop) return verdict.kind;
        }
        if (depth == 2) break;
        element = ax->elementAttribute(*element, "AXParent");
        if (!element) return std::nullopt;
    }
    return std::nullopt;
}

void SystemCursorTerrainObserver::report(CVCursorTerrainKind kind, uint8_t edgeMask, bool kindKnown) {
    const uint64_t nowNs = now();
    TerrainChange callback;
    std::optional<TerrainReport> decided;
    lock_.withLock([&](State& s) {
        if (!s.enabled || !s.onTerrainChange) return;
        decided = decideTerrainReport(s.reported, kind, edgeMask, kindKnown, nowNs);
        if (decided) callback = s.onTerrainChange;
    });
    if (decided && callback) callback(static_cast<uint8_t>(caseIndex(decided->kind)), decided->edgeMask);
}

}  // namespace tavlin
