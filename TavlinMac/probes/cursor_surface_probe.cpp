#include "TavlinMac/probes/cursor_surface_probe.h"

#include <algorithm>

#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/probes/cursor_surface_classifier.h"

namespace tavlin {

namespace {

constexpr uint64_t gestureCacheAgeNs = 2'500 * nsPerMs;
constexpr double gestureCacheRadius = 160;
constexpr uint64_t quickCacheAgeNs = 3'000 * nsPerMs;
constexpr double quickCacheRadius = 180;
constexpr uint64_t ownWindowStampAgeNs = 1'000 * nsPerMs;
constexpr double ownWindowMargin = 32;

// Nothing on this platform runs phone or tablet apps in a wrapper.
constexpr bool isDesignedForIPadApp(const RunningApplication&) {
    return false;
}

CursorAppInfo appInfo(const RunningApplication& app) {
    return {app.identifier, app.name, isDesignedForIPadApp(app)};
}

}  // namespace

CursorSurfaceProbe::CursorSurfaceProbe(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = Clock::system();
}

uint64_t CursorSurfaceProbe::now() const {
    return uptimeNs(*deps_.clock);
}

void CursorSurfaceProbe::attach(std::function<void(Point)> reserve) {
    reserveLock_.withLock([&](std::function<void(Point)>& slot) { slot = std::move(reserve); });
}

void CursorSurfaceProbe::reserve(Point point) {
    const std::function<void(Point)> reserve = reserveLock_.snapshot();
    if (reserve) reserve(point);
}

std::optional<RunningApplication> CursorSurfaceProbe::frontApplication() {
    return deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
}

CursorSurfaceSnapshot CursorSurfaceProbe::fallbackSnapshot() {
    CursorSurfaceSnapshot snapshot;
    if (const std::optional<RunningApplication> front = frontApplication()) {
        snapshot.pid = front->pid;
        snapshot.bundleID = front->identifier;
        snapshot.appName = front->name;
        snapshot.isDesignedForIPad = isDesignedForIPadApp(*front);
    }
    return snapshot;
}

std::optional<CursorSurfaceSnapshot> CursorSurfaceProbe::freshEntry(uint64_t nowNs, Point point,
                                                                    uint64_t maxAgeNs, double radius) const {
    return cursorSurfaceCacheLock_.withLock([&](const Cache& c) -> std::optional<CursorSurfaceSnapshot> {
        const bool fresh = c.updatedNs != 0 && c.updatedNs <= nowNs && nowNs - c.updatedNs < maxAgeNs;
        if (fresh && distance(point, c.pos) <= radius) return c.snapshot;
        return std::nullopt;
    });
}

TimedSurfaceSnapshot CursorSurfaceProbe::latestSurfaceSnapshot() {
    return cursorSurfaceCacheLock_.withLock([](const Cache& c) {
        return TimedSurfaceSnapshot{c.snapshot, c.updatedNs};
    });
}

void CursorSurfaceProbe::store(const CursorSurfaceSnapshot& snapshot, Point point) {
    const uint64_t stamp = now();
    cursorSurfaceCacheLock_.withLock([&](Cache& c) { c = Cache{snapshot, point, stamp}; });
}

CursorSurfaceSnapshot CursorSurfaceProbe::surfaceSnapshotForGesture(uint64_t nowNs, bool allowSync,
                                                                    Point point) {
    const std::optional<RunningApplication> front = frontApplication();
    const int32_t frontPID = front ? front->pid : 0;
    std::optional<CursorSurfaceSnapshot> hit =
        freshEntry(nowNs, point, gestureCacheAgeNs, gestureCacheRadius);
    // A different application in front means the entry describes someone else's surface.
    if (hit && frontPID > 0 && hit->pid > 0 && frontPID != hit->pid) hit.reset();
    if (hit) {
        // Keeps the entry fresh while a gesture goes on over the same spot.
        quickSurfaceSnapshot(nowNs, point);
        return *hit;
    }
    if (allowSync && !deps_.preLoginMode) {
        const CursorSurfaceSnapshot snapshot = resolveCursorSurface(point, syncDepth, syncTimeout);
        store(snapshot, point);
        // The short walk may have stopped early; a deeper one follows.
        reserve(point);
        return snapshot;
    }
    return quickSurfaceSnapshot(nowNs, point).snapshot;
}

QuickSurfaceSnapshot CursorSurfaceProbe::cachedOrFallback(uint64_t nowNs, Point point) {
    CursorSurfaceSnapshot fallback = fallbackSnapshot();
    if (std::optional<CursorSurfaceSnapshot> entry =
            freshEntry(nowNs, point, quickCacheAgeNs, quickCacheRadius)) {
        return {std::move(*entry), true};
    }
    return {std::move(fallback), false};
}

QuickSurfaceSnapshot CursorSurfaceProbe::quickSurfaceSnapshot(uint64_t nowNs, Point point) {
    QuickSurfaceSnapshot result = cachedOrFallback(nowNs, point);
    reserve(point);
    return result;
}

CursorSurfaceSnapshot CursorSurfaceProbe::cachedSurfaceSnapshot(uint64_t nowNs, Point point) {
    return cachedOrFallback(nowNs, point).snapshot;
}

void CursorSurfaceProbe::probe(Point point) {
    store(resolveCursorSurface(point, backgroundDepth, backgroundTimeout), point);
}

CursorAXNodeInfo CursorSurfaceProbe::readNodeInfo(AccessibilityElement element) {
    Accessibility& ax = *deps_.accessibility;
    const auto text = [&](const char* name) { return ax.stringAttribute(element, name).value_or(""); };
    CursorAXNodeInfo info;
    info.role = text("AXRole");
    if (info.role == "AXWebArea") info.url = text("AXURL");
    info.subrole = text("AXSubrole");
    info.roleDescription = text("AXRoleDescription");
    info.identifier = text("AXIdentifier");
    info.description = text("AXDescription");
    info.title = text("AXTitle");
    info.domClassList =
        ax.stringListAttribute(element, "AXDOMClassList").value_or(std::vector<std::string>{});
    info.domIdentifier = text("AXDOMIdentifier");
    return info;
}

CursorSurfaceSnapshot CursorSurfaceProbe::resolveCursorSurface(Point point, int maxDepth, double axTimeout) {
    std::vector<CursorAXNodeInfo> chain;
    int32_t elementPID = 0;
    Accessibility* ax = deps_.accessibility.get();
    if (ax && !isPointOverOwnWindow(point) && ax->isTrusted()) {
        // The hit test is a message to the application under the pointer too, so it gets the same bound.
        const Point asked{static_cast<float>(point.x), static_cast<float>(point.y)};
        if (const std::optional<AccessibilityElement> leaf = ax->elementAtPoint(asked, axTimeout)) {
            ax->setMessagingTimeout(*leaf, axTimeout);
            elementPID = ax->pid(*leaf).value_or(0);
            AccessibilityElement node = *leaf;
            while (maxDepth > 0) {
                ax->setMessagingTimeout(node, axTimeout);
                chain.push_back(readNodeInfo(node));
                const std::string& role = chain.back().role;
                if (role == "AXWindow" || role == "AXApplication") break;
                if (static_cast<int>(chain.size()) >= maxDepth) break;
                const std::optional<AccessibilityElement> parent = ax->elementAttribute(node, "AXParent");
                if (!parent || parent->id == 0) break;
                node = *parent;
            }
        }
    }

    std::optional<RunningApplication> app;
    if (elementPID > 0 && elementPID != deps_.ownPID) {
        if (deps_.applicationForPID) {
            app = deps_.applicationForPID(elementPID);
        } else if (std::optional<RunningApplication> front = frontApplication();
                   front && front->pid == elementPID) {
            app = std::move(front);
        }
    } else {
        app = frontApplication();
    }

    CursorSurfaceSnapshot snapshot;
    snapshot.pid = app ? app->pid : elementPID;
    if (app) {
        snapshot.bundleID = app->identifier;
        snapshot.appName = app->name;
        snapshot.isDesignedForIPad = isDesignedForIPadApp(*app);
    }
    const auto window =
        std::find_if(chain.begin(), chain.end(), [](const auto& n) { return n.role == "AXWindow"; });
    if (window != chain.end()) snapshot.windowTitle = window->title;
    snapshot.isWebArea =
        std::any_of(chain.begin(), chain.end(), [](const auto& n) { return n.role == "AXWebArea"; });
    snapshot.surface = cursor_surface::classifyCursorSurface(
        chain, app ? std::optional<CursorAppInfo>(appInfo(*app)) : std::nullopt);
    return snapshot;
}

bool CursorSurfaceProbe::isPointOverOwnWindow(Point point) {
    const uint64_t stamp = deps_.ownWindowActiveStamp ? deps_.ownWindowActiveStamp() : 0;
    const uint64_t nowNs = now();
    if (stamp != 0 && nowNs >= stamp && nowNs - stamp < ownWindowStampAgeNs) return true;
    if (!deps_.windowList || deps_.ownPID <= 0) return false;
    const std::optional<std::vector<ScreenWindow>> windows = deps_.windowList();
    if (!windows) return false;
    return std::any_of(windows->begin(), windows->end(), [&](const ScreenWindow& w) {
        if (w.ownerPID != deps_.ownPID || !(w.bounds.width > 1) || !(w.bounds.height > 1)) return false;
        const Rect grown{w.bounds.x - ownWindowMargin, w.bounds.y - ownWindowMargin,
                         w.bounds.width + 2 * ownWindowMargin, w.bounds.height + 2 * ownWindowMargin};
        return grown.contains(point);
    });
}

}  // namespace tavlin
