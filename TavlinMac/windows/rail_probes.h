#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tavlin {

// One window as accessibility sees it.
struct AXWindowProbe {
    AccessibilityElement element;
    std::string role;
    std::string subrole;
    std::optional<Rect> frame;
    bool isMinimized = false;
    std::string title;
    bool isFocusedOrMain = false;

    bool operator==(const AXWindowProbe&) const = default;
};

// "AXRole", or "" when absent or not a text.
std::string axRoleString(Accessibility& accessibility, AccessibilityElement element);
// A number or truth attribute read as a truth value; none when absent or of another kind.
std::optional<bool> axBool(Accessibility& accessibility, AccessibilityElement element,
                           const std::string& name);
// "AXPosition" and "AXSize" as one frame; none when either is missing or a side is below 40 points.
std::optional<Rect> axWindowFrame(Accessibility& accessibility, AccessibilityElement element);

// An unminimised standard window or dialog of at least 200 × 140 points.
bool isRailStandardWindow(const std::string& role, const std::string& subrole, bool minimized,
                          const Rect& frame);

// One window read with `timeout` per message; focused-or-main when it is one of `priority`.
AXWindowProbe axWindowProbe(Accessibility& accessibility, AccessibilityElement window,
                            const std::vector<AccessibilityElement>& priority, double timeout);
// An application's windows, its focused and main windows first. Empty for pid 0, this process
// (`ownPID`) and while the tree is not trusted.
std::vector<AXWindowProbe> axWindowProbes(Accessibility& accessibility, int32_t pid, double timeout,
                                          int32_t ownPID);

}  // namespace tavlin
