#include "TavlinMac/screenshots/display_choice.h"

#include <algorithm>
#include <cmath>

namespace tavlin {

DisplayChoice pickDisplay(const std::vector<ActiveDisplayInfo>& displays, int64_t screenIndex,
                          bool followCursor, std::optional<uint32_t> displayID, std::optional<Point> cursor,
                          uint32_t mainDisplayID) {
    auto choice = [](const ActiveDisplayInfo& d) { return DisplayChoice{d.displayID, d.index, d.scale}; };
    if (displayID) {
        for (const ActiveDisplayInfo& d : displays) {
            if (d.displayID == *displayID) return choice(d);
        }
    }
    if (!followCursor && screenIndex >= 0) {
        if (screenIndex < int64_t(displays.size())) return choice(displays[size_t(screenIndex)]);
    } else if (followCursor && !displayID && cursor && std::isfinite(cursor->x) && std::isfinite(cursor->y)) {
        auto rectOf = [](const ActiveDisplayInfo& d) {
            return Rect{double(d.x), double(d.y), double(d.width), double(d.height)};
        };
        for (const ActiveDisplayInfo& d : displays) {
            if (rectOf(d).contains(*cursor)) return choice(d);
        }
        // A pointer on the right or bottom edge of a display lies outside every half-open rectangle.
        for (const ActiveDisplayInfo& d : displays) {
            if (rectOf(d).containsInclusive(*cursor)) return choice(d);
        }
    }
    if (!displays.empty()) return choice(displays.front());
    return {mainDisplayID, 0, 2.0};
}

std::optional<PixelSize> nativePixelSize(const DisplayModeSizes& modes) {
    std::optional<PixelSize> native;
    if (modes.native && modes.native->width > 0 && modes.native->height > 0) native = modes.native;
    std::optional<PixelSize> current;
    if (modes.current && modes.current->width >= 1 && modes.current->height >= 1) current = modes.current;
    if (!native) return current;
    if (!current) return native;
    PixelSize n = *native;
    const bool currentWide = current->height < current->width;
    const bool nativeWide = n.height < n.width;
    if (currentWide != nativeWide) std::swap(n.width, n.height);
    return PixelSize{std::min(current->width, n.width), std::min(current->height, n.height)};
}

PixelSize captureTargetSize(int width, int height, double scale, std::optional<PixelSize> native) {
    const double s = scale >= 0.5 && scale <= 4.0 ? scale : 2.0;
    int w = std::max(1, int(std::lround(width * s)));
    int h = std::max(1, int(std::lround(height * s)));
    if (native) {
        PixelSize n = *native;
        const bool targetWide = w > h;
        const bool nativeWide = n.width > n.height;
        if (targetWide != nativeWide) std::swap(n.width, n.height);
        if (n.width < w || n.height < h) {
            const double f = std::min(double(n.width) / w, double(n.height) / h);
            if (std::isfinite(f) && f > 0 && f < 1) {
                w = std::max(1, int(std::lround(w * f)));
                h = std::max(1, int(std::lround(h * f)));
            }
        }
    }
    return {w, h};
}

}  // namespace tavlin
