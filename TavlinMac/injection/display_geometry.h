#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/displays.h"
#include "platform/geometry.h"

namespace tavlin {

// The union of the usable display rectangles and the rectangles themselves, in the system's order.
struct ScreenGeometry {
    Rect bounds;
    std::vector<Rect> displayRects;

    bool operator==(const ScreenGeometry&) const = default;
};

struct ScreenBoundsCache {
    Rect bounds;
    std::vector<Rect> displayRects;
    uint64_t updatedUptimeNs = 0;
    bool dirty = true;
};

// The geometry every posting path clamps into, cached for 2 s or until the displays change.
class DisplayGeometry {
  public:
    // Without a display service the geometry is the 1920×1080 fallback.
    DisplayGeometry(std::shared_ptr<Displays> displays, std::shared_ptr<Clock> clock);
    ~DisplayGeometry();

    DisplayGeometry(const DisplayGeometry&) = delete;
    DisplayGeometry& operator=(const DisplayGeometry&) = delete;

    // Any thread. Never empty.
    ScreenGeometry screenBounds();
    void markDirty();

    // Displays of 50 points or less in either direction are left out; none usable gives the fallback.
    static ScreenGeometry build(const std::vector<DisplayInfo>& displays);
    static const Rect fallbackRect;

  private:
    std::shared_ptr<Displays> displays_;
    std::shared_ptr<Clock> clock_;
    DisplayObserverID observer_ = 0;
    Guarded<ScreenBoundsCache> cache_;
};

// The point when a usable rectangle (wider and taller than 1 point) holds it, with its maximum edges
// outside; otherwise its clamp into the nearest one (the first listed on a tie), at most half a point
// short of the maximum edges. With no usable rectangle the point comes back unchanged.
Point clampToDisplays(Point point, const std::vector<Rect>& rects);

}  // namespace tavlin
