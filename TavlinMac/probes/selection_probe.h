#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/services/engine_types.h"
#include "base/clock.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/workspace.h"

namespace tavlin {

// What the accessibility probes read besides the tree.
struct AXProbeContext {
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Clock> clock;
    int32_t ownPID = 0;
    // Where the pointer is now; absent when it cannot be read.
    std::function<std::optional<Point>()> pointerLocation;
    // Empty: never.
    std::function<bool(Point)> isPointOverOwnWindow;
    // Empty: never switches a tree on.
    std::function<bool(int32_t pid, bool synchronously)> ensureManualAccessibility;
    // The running application of a process. Empty: only the front application is known.
    std::function<std::optional<RunningApplication>(int32_t pid)> applicationForPID;
    // The bounds of the active displays; empty when they cannot be read.
    std::function<std::vector<Rect>()> displayBounds;
};

// What one element says about its selected text.
struct ExtractedAXSelection {
    bool exposesSelectionAPI = false;
    bool hasSelection = false;
    std::string text;
    std::optional<TextRange> cfRange;
    std::vector<Rect> boundsRects;

    bool operator==(const ExtractedAXSelection&) const = default;
};

// Decides whether selected text lies at the pointer: from the selection the elements under the
// pointer and the focused elements report, checked against the pointer by character position, by the
// selection's bounds or by its text; for applications that report no selection at all, from the last
// drag and their Copy menu item.
class SelectionProbe {
  public:
    // Messaging time-outs of the elements read, and of the children read for nearby text.
    static constexpr double elementTimeout = 0.15;
    static constexpr double childTimeout = 0.12;

    explicit SelectionProbe(AXProbeContext context);

    // The whole probe at the pointer; blocking, for the accessibility lane.
    bool selectionProbeOnLane(const std::optional<LastDragSelection>& lastDrag);
    // The decision for one point; `element` is the element under the pointer, `pid` its process
    // (0 or less: unknown).
    bool hasSelectionNear(Point point, std::optional<AccessibilityElement> element, int32_t pid,
                          std::optional<AccessibilityElement> systemWide,
                          const std::optional<LastDragSelection>& lastDrag);

    ExtractedAXSelection extractAXSelection(AccessibilityElement element);
    std::string textNearPoint(std::optional<AccessibilityElement> element, Point point);
    bool isCopyMenuItemEnabled(int32_t pid);
    Rect displaysUnionBounds();

    static bool isPlausibleSelectionRect(const Rect& rect, const Rect& searchBounds);
    static bool textsOverlap(std::string_view a, std::string_view b);

    // The element's frame in global coordinates; absent when its position or size cannot be read.
    static std::optional<Rect> axFrame(Accessibility& ax, AccessibilityElement element);
    // The element's role; empty when absent.
    static std::string axRoleString(Accessibility& ax, AccessibilityElement element);

    const AXProbeContext& context() const { return context_; }

  private:
    Accessibility& ax() const { return *context_.accessibility; }
    std::optional<AccessibilityElement> elementOf(std::optional<AccessibilityElement> element,
                                                  const char* name, double timeout);

    AXProbeContext context_;
};

// Grows a rectangle by `dx` left and right and `dy` up and down.
inline Rect grownBy(const Rect& r, double dx, double dy) {
    return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

}  // namespace tavlin
