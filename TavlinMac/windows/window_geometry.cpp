#include "TavlinMac/windows/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TavlinMac/injection/numeric.h"

namespace tavlin {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

bool isValidArea(const std::optional<Rect>& area) {
    return area && !area->isEmpty();
}

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

// Size capped at the visible frame and raised to the centred-box minimum, centred in it.
Rect centredBox(const Rect& v, double widthShare, double heightShare) {
    double width = std::max(std::min(roundPoints(v.width * widthShare), v.width), 480.0);
    double height = std::max(std::min(roundPoints(v.height * heightShare), v.height), 360.0);
    return {roundPoints(v.minX() + (v.width - width) * 0.5), roundPoints(v.minY() + (v.height - height) * 0.5),
            width, height};
}

// Clamps into [low, max(high, low)].
double clampLow(double value, double low, double high) {
    return std::clamp(value, low, std::max(high, low));
}

// The first rect holding `point`, else the one overlapping `window` most (the earlier on ties).
template <class T, class RectOf>
std::optional<std::size_t> pickScreen(const std::vector<T>& screens, const Rect& window, RectOf rectOf) {
    if (screens.empty()) return std::nullopt;
    const Point mid = window.center();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (rectOf(screens[i]).contains(mid)) return i;
    }
    std::size_t best = 0;
    double bestArea = intersectionArea(rectOf(screens[0]), window);
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const double area = intersectionArea(rectOf(screens[i]), window);
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace

double roundPoints(double value) {
    return roundHalfAwayFromZero(value);
}

int framePoints(double value) {
    if (!std::isfinite(value)) return 0;
    const double rounded = roundHalfAwayFromZero(value);
    if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(rounded);
}

double intersectionArea(const Rect& a, const Rect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0 ? width * height : 0;
}

TilePlan planTile(const std::string& mode, const std::optional<Rect>& preZoom, const Rect& v, const Rect& w) {
    const double half = std::floor(v.width * 0.5);
    if (mode == "left") return {{v.minX(), v.minY(), half, v.height}};
    if (mode == "right") return {{v.minX() + half, v.minY(), v.width - half, v.height}};
    if (mode == "center") return {centredBox(v, 0.72, 0.82)};
    if (mode != "zoom_toggle") return {v};

    const bool filled = w.width >= 0.94 * v.width && w.height >= 0.94 * v.height &&
                        std::abs(w.minX() - v.minX()) <= 30 && std::abs(w.minY() - v.minY()) <= 30;
    if (!filled) return {v, false, true};
    if (preZoom && preZoom->width >= 200 && preZoom->height >= 140) {
        const double width = std::min(preZoom->width, v.width);
        const double height = std::min(preZoom->height, v.height);
        const double x = std::max(v.minX(), std::min(preZoom->minX(), v.maxX() - width));
        const double y = std::max(v.minY(), std::min(preZoom->minY(), v.maxY() - height));
        return {{roundPoints(x), roundPoints(y), roundPoints(width), roundPoints(height)}, true, false};
    }
    return {centredBox(v, 0.7, 0.78), true, false};
}

std::optional<Rect> PreZoomRectsLRU::lookup(const std::string& key) {
    const auto found = map_.find(key);
    if (found == map_.end()) return std::nullopt;
    std::erase(order_, key);
    order_.push_back(key);
    return found->second;
}

void PreZoomRectsLRU::remember(const std::string& key, const Rect& rect) {
    map_[key] = rect;
    std::erase(order_, key);
    order_.push_back(key);
    while (order_.size() > capacity) {
        map_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

void PreZoomRectsLRU::forget(const std::string& key) {
    map_.erase(key);
    std::erase(order_, key);
}

std::string preZoomKey(int32_t pid, const std::string& title) {
    return std::to_string(pid) + ":" + title;
}

Rect visibleFrameAmongScreens(const std::vector<ScreenFrame>& screens, const Rect& window, const Rect& mainBounds) {
    const auto chosen = pickScreen(screens, window, [](const ScreenFrame& s) { return s.frame; });
    return chosen ? screens[*chosen].visible : mainBounds;
}

Point clampOriginInto(const Rect& v, Point origin, Size size) {
    return {clampLow(origin.x, std::ceil(v.minX()), std::floor(v.maxX() - size.width)),
            clampLow(origin.y, std::ceil(v.minY()), std::floor(v.maxY() - size.height))};
}

Rect areaBelowTopStrip(const Rect& display, double minHeight) {
    return {display.minX(), display.minY() + 25, display.width, std::max(display.height - 25, minHeight)};
}

Rect visibleFrameFromDisplayBounds(const std::vector<Rect>& displays, const Rect& window, const Rect& mainBounds) {
    const auto chosen = pickScreen(displays, window, [](const Rect& r) { return r; });
    return areaBelowTopStrip(chosen ? displays[*chosen] : mainBounds, 100);
}

WindowStageState windowStageState(const std::optional<std::vector<WindowInfo>>& onScreen, int32_t pid,
                                  const Rect& frame) {
    if (!onScreen) return WindowStageState::onStage;
    if (onScreen->empty()) return WindowStageState::none;
    bool counted = false;
    double largest = 0;
    for (const WindowInfo& entry : *onScreen) {
        if (entry.pid != pid) continue;
        counted = true;
        const Rect& b = entry.frame;
        if (std::abs(b.x - frame.x) <= 12 && std::abs(b.y - frame.y) <= 12 && std::abs(b.width - frame.width) <= 16 &&
            std::abs(b.height - frame.height) <= 16)
            return WindowStageState::onStage;
        largest = std::max(largest, b.width * b.height);
    }
    if (!counted) return WindowStageState::none;
    const double area = frame.width * frame.height;
    if (area <= 0 || largest >= 0.6 * area) return WindowStageState::onStage;
    return WindowStageState::offStage;
}

Rect moveResizeTarget(bool canMove, bool canResize, const std::optional<Rect>& area, const Rect& r, Point move,
                      Size resize) {
    const double mx = finiteOrZero(move.x), my = finiteOrZero(move.y);
    const double dw = finiteOrZero(resize.width), dh = finiteOrZero(resize.height);
    const bool moving = canMove && (std::abs(mx) >= 0.1 || std::abs(my) >= 0.1);
    const bool resizing = canResize && (std::abs(dw) >= 0.1 || std::abs(dh) >= 0.1);
    if (!moving && !resizing) return r;
    const bool validArea = isValidArea(area);
    const Rect a = validArea ? *area : Rect{};

    double width = r.width, height = r.height;
    if (resizing) {
        const double maxW = validArea ? std::max(std::floor(a.width), 1.0) : unbounded;
        const double maxH = validArea ? std::max(std::floor(a.height), 1.0) : unbounded;
        width = std::clamp(roundPoints(r.width + dw), std::min(240.0, maxW), maxW);
        height = std::clamp(roundPoints(r.height + dh), std::min(160.0, maxH), maxH);
    }

    double x = r.x, y = r.y;
    if (moving) {
        x = roundPoints(r.x + mx);
        y = roundPoints(r.y + my);
        if (validArea) {
            const double keepW = std::min({a.width, 60.0, width});
            const double keepH = std::min({a.height, 60.0, height});
            x = clampLow(x, std::ceil(a.minX() + keepW - width), std::floor(a.maxX() - keepW));
            y = clampLow(y, std::ceil(a.minY()), std::floor(a.maxY() - keepH));
        }
    } else if (canMove && validArea) {
        // A growing window is pushed left or up to stay inside, never right or down.
        if (dw > 0 && r.x + width > a.maxX()) x = roundPoints(std::min(r.x, std::max(a.minX(), a.maxX() - width)));
        if (dh > 0 && r.y + height > a.maxY())
            y = roundPoints(std::min(r.y, std::max(a.minY(), a.maxY() - height)));
        if (y < a.minY()) y = std::ceil(a.minY());
    }
    return {x, y, width, height};
}

Rect scaledRect(const std::optional<Rect>& visible, const Rect& r, double factor) {
    if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(factor) || factor <= 0 ||
        std::abs(factor - 1) <= 1e-6)
        return r;
    double f = std::clamp(factor, 0.35, 2.8);
    const bool hasV = isValidArea(visible);
    const double maxW = hasV ? std::max(std::floor(visible->width), 1.0) : unbounded;
    const double maxH = hasV ? std::max(std::floor(visible->height), 1.0) : unbounded;
    const double minW = std::min(240.0, maxW), minH = std::min(160.0, maxH);

    double width = 0, height = 0;
    if (f <= 1 || !hasV) {
        if (f < 1 && r.width >= minW && r.height >= minH) {
            // The shrink stops at the minimum size in the binding dimension.
            f = std::max(f, std::min(std::max(minW / r.width, minH / r.height), 1.0));
        }
        width = std::max(std::min(roundPoints(r.width * f), maxW), minW);
        height = std::max(std::min(roundPoints(r.height * f), maxH), minH);
    } else {
        const auto fullHeight = [&](double h) { return h < maxH ? std::max(h, minH) : std::max(minH, maxH); };
        const bool atMaxWidth = r.width >= maxW - 0.5;
        const bool atMaxHeight = r.height >= maxH - 0.5;
        const double grownWidth = roundPoints(f * r.width);
        if (atMaxWidth || (atMaxHeight && grownWidth >= maxW)) {
            width = std::max(maxW, minW);
            height = fullHeight(atMaxHeight ? maxH : roundPoints(f * r.height));
        } else if (atMaxHeight) {
            width = std::max(grownWidth, minW);
            height = maxH >= minH ? maxH : minH;
        } else {
            const double k = std::min(maxH / r.height, maxW / r.width);
            const double kk = k >= 1 ? std::min(k, f) : std::min(f, 1.0);
            const double w = roundPoints(r.width * kk), h = roundPoints(r.height * kk);
            height = fullHeight(h);
            width = w >= maxW ? std::max(maxW, minW) : std::max(w, minW);
        }
    }
    const Point mid = r.center();
    double x = roundPoints(mid.x - width / 2), y = roundPoints(mid.y - height / 2);
    if (hasV) {
        const Point clamped = clampOriginInto(*visible, {x, y}, {width, height});
        x = clamped.x;
        y = clamped.y;
    }
    return {x, y, width, height};
}

Rect scaleTarget(bool canMove, bool canResize, const std::optional<Rect>& visible, const Rect& r, Point move,
                 double factor) {
    if (!canResize || !std::isfinite(factor) || factor <= 0 || std::abs(factor - 1) <= 1e-6)
        return moveResizeTarget(canMove, false, visible, r, move, {0, 0});
    const double mx = finiteOrZero(move.x), my = finiteOrZero(move.y);
    Rect shifted = r;
    if (canMove && (std::abs(mx) >= 1e-6 || std::abs(my) >= 1e-6)) {
        shifted.x += mx;
        shifted.y += my;
    }
    Rect scaled = scaledRect(visible, shifted, factor);
    if (!canMove) {
        scaled.x = r.x;
        scaled.y = r.y;
    }
    return scaled;
}

Rect reconcileAppliedRect(const std::optional<Rect>& readBack, const Rect& target, const Rect& current,
                          double deltaWidth, double deltaHeight) {
    if (!readBack || readBack->width < 80 || readBack->height < 80) return target;
    const auto side = [](double got, double wanted, double was, double delta) {
        const double d = std::abs(got - wanted);
        if (d >= 14) return got;
        const bool refusedShrink = delta < -0.5 && got >= was - 0.5 && got > wanted + 2;
        const bool refusedGrowth = delta > 0.5 && got <= was + 0.5 && got < wanted - 2;
        return d >= 6 && (refusedShrink || refusedGrowth) ? got : wanted;
    };
    return {readBack->x, readBack->y, side(readBack->width, target.width, current.width, deltaWidth),
            side(readBack->height, target.height, current.height, deltaHeight)};
}

}  // namespace tavlin
