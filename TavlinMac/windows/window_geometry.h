#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_system.h"

namespace tavlin {

// Whole points, halves away from zero.
double roundPoints(double value);
// A frame value as an int: only a finite value within int's range converts; anything else is 0.
int framePoints(double value);

// Where a tiling mode puts a window.
struct TilePlan {
    Rect rect;
    bool restores = false;   // the target is the size the window had before it was filled
    bool remembers = false;  // remember the current frame before filling

    bool operator==(const TilePlan&) const = default;
};

// The target of tiling mode `mode` (lower-cased) for window frame `current` in visible frame
// `visible`, given the frame remembered before the window was last filled.
TilePlan planTile(const std::string& mode, const std::optional<Rect>& preZoom, const Rect& visible,
                  const Rect& current);

// The frames windows had before "zoom_toggle" filled them, by window key, least recently used
// dropped beyond the capacity. A plain value: the owner locks.
class PreZoomRectsLRU {
  public:
    static constexpr std::size_t capacity = 64;

    std::optional<Rect> lookup(const std::string& key);
    void remember(const std::string& key, const Rect& rect);
    void forget(const std::string& key);

    const std::vector<std::string>& order() const { return order_; }

  private:
    std::map<std::string, Rect> map_;
    std::vector<std::string> order_;
};

// The key a window is remembered under: the pid, ":" and its title.
std::string preZoomKey(int32_t pid, const std::string& title);

// One screen: its bounds and the part windows may use, both in global points.
struct ScreenFrame {
    Rect frame;
    Rect visible;
};

// The usable area of the screen holding `window`: the first screen holding its midpoint, else the
// one it overlaps most (the earlier on ties, the first when none). No screens: `mainBounds`.
Rect visibleFrameAmongScreens(const std::vector<ScreenFrame>& screens, const Rect& window, const Rect& mainBounds);

// The usable area guessed from display bounds alone (no work area known): the display holding the
// window's midpoint, else the one it overlaps most, else `mainBounds`; less a 25-point top strip.
Rect visibleFrameFromDisplayBounds(const std::vector<Rect>& displays, const Rect& window, const Rect& mainBounds);

// Whether a window is shown at its size, only as smaller renderings, or not listed at all.
enum class WindowStageState { none, offStage, onStage };

// Compares the process's on-screen entries (none: the list could not be read) with its frame.
WindowStageState windowStageState(const std::optional<std::vector<WindowInfo>>& onScreen, int32_t pid,
                                  const Rect& frame);

// The frame after moving by `move` and resizing by `resize` within area `area` (ignored when absent
// or empty): whole points, at least 240 × 160 (or the area), never above the area's top, at least 60
// points (or the window) left inside it.
Rect moveResizeTarget(bool canMove, bool canResize, const std::optional<Rect>& area, const Rect& rect, Point move,
                      Size resize);

// The frame scaled by `factor` about its centre within `visible` (ignored when absent or empty).
Rect scaledRect(const std::optional<Rect>& visible, const Rect& rect, double factor);

// A pinch on the window: moved by `move` first when it can move, then scaled.
Rect scaleTarget(bool canMove, bool canResize, const std::optional<Rect>& visible, const Rect& rect, Point move,
                 double factor);

// What to believe after asking for `target` from `current`: the frame read back where the window
// clearly refused or changed the size, else the target.
Rect reconcileAppliedRect(const std::optional<Rect>& readBack, const Rect& target, const Rect& current,
                          double deltaWidth, double deltaHeight);

// The origin that keeps a frame of `size` inside `visible`: left and top edges first.
Point clampOriginInto(const Rect& visible, Point origin, Size size);

// A display-sized area less a 25-point top strip, at least `minHeight` high.
Rect areaBelowTopStrip(const Rect& display, double minHeight);

// Area of the intersection; 0 when they do not meet.
double intersectionArea(const Rect& a, const Rect& b);

}  // namespace tavlin
