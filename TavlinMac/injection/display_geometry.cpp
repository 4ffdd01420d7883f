#include "TavlinMac/injection/display_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "TavlinMac/injection/uptime.h"

namespace tavlin {

namespace {

constexpr uint64_t cacheLifetimeNs = 2'000'000'000;
constexpr double usableDisplaySide = 50;
constexpr double trustedBoundsSide = 100;

double clampAxis(double value, double low, double high) {
    const double upper = std::max(high - 0.5, low);
    return std::min(upper, std::max(value, low));
}

}  // namespace

const Rect DisplayGeometry::fallbackRect{0, 0, 1920, 1080};

DisplayGeometry::DisplayGeometry(std::shared_ptr<Displays> displays, std::shared_ptr<Clock> clock)
    : displays_(std::move(displays)), clock_(std::move(clock)) {
    if (displays_) observer_ = displays_->addChangeObserver([this] { markDirty(); });
}

DisplayGeometry::~DisplayGeometry() {
    if (displays_) displays_->removeChangeObserver(observer_);
}

void DisplayGeometry::markDirty() {
    cache_.withLock([](ScreenBoundsCache& c) { c.dirty = true; });
}

ScreenGeometry DisplayGeometry::build(const std::vector<DisplayInfo>& displays) {
    ScreenGeometry geometry;
    for (const DisplayInfo& display : displays) {
        const Rect& r = display.bounds;
        if (!(r.width > usableDisplaySide && r.height > usableDisplaySide)) continue;
        geometry.bounds = geometry.displayRects.empty() ? r : geometry.bounds.united(r);
        geometry.displayRects.push_back(r);
    }
    if (geometry.displayRects.empty()) return {fallbackRect, {fallbackRect}};
    return geometry;
}

ScreenGeometry DisplayGeometry::screenBounds() {
    const uint64_t now = uptimeNs(*clock_);
    auto cached = cache_.withLock([&](const ScreenBoundsCache& c) -> std::optional<ScreenGeometry> {
        const bool fresh = !c.dirty && c.bounds.width > trustedBoundsSide &&
                           c.bounds.height > trustedBoundsSide && !c.displayRects.empty() &&
                           now >= c.updatedUptimeNs && now - c.updatedUptimeNs < cacheLifetimeNs;
        if (!fresh) return std::nullopt;
        return ScreenGeometry{c.bounds, c.displayRects};
    });
    if (cached) return *cached;

    // Built without the lock: two threads that miss together both build, and the later store wins.
    ScreenGeometry fresh = build(displays_ ? displays_->activeDisplays() : std::vector<DisplayInfo>{});
    cache_.withLock([&](ScreenBoundsCache& c) {
        c.bounds = fresh.bounds;
        c.displayRects = fresh.displayRects;
        c.updatedUptimeNs = now;
        c.dirty = false;
    });
    return fresh;
}

Point clampToDisplays(Point point, const std::vector<Rect>& rects) {
    std::vector<Rect> kept;
    for (const Rect& r : rects)
        if (r.width > 1 && r.height > 1) kept.push_back(r);
    if (kept.empty()) return point;
    for (const Rect& r : kept)
        if (r.contains(point)) return point;

    std::optional<Point> best;
    double bestDistance = 0;
    for (const Rect& r : kept) {
        const Point clamped{clampAxis(point.x, r.minX(), r.maxX()), clampAxis(point.y, r.minY(), r.maxY())};
        const double dx = point.x - clamped.x;
        const double dy = point.y - clamped.y;
        const double squared = dx * dx + dy * dy;
        if (std::isnan(squared)) continue;
        if (!best || squared < bestDistance) {
            best = clamped;
            bestDistance = squared;
        }
    }
    if (best) return *best;
    const Rect& first = kept.front();
    return {clampAxis(point.x, first.minX(), first.maxX()), clampAxis(point.y, first.minY(), first.maxY())};
}

}  // namespace tavlin
