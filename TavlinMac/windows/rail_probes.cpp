#include "TavlinMac/windows/rail_probes.h"

#include <algorithm>
#include <cmath>

namespace tavlin {

namespace {

constexpr double minimumProbeSide = 40;
constexpr double minimumRailWidth = 200;
constexpr double minimumRailHeight = 140;

bool listed(const std::vector<AccessibilityElement>& list, AccessibilityElement element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

}  // namespace

std::string axRoleString(Accessibility& accessibility, AccessibilityElement element) {
    return accessibility.stringAttribute(element, "AXRole").value_or("");
}

std::optional<bool> axBool(Accessibility& accessibility, AccessibilityElement element,
                           const std::string& name) {
    const auto value = accessibility.attribute(element, name);
    if (!value) return std::nullopt;
    if (const bool* truth = std::get_if<bool>(&*value)) return *truth;
    if (const double* number = std::get_if<double>(&*value)) return *number != 0;
    return std::nullopt;
}

std::optional<Rect> axWindowFrame(Accessibility& accessibility, AccessibilityElement element) {
    const auto position = accessibility.attribute(element, "AXPosition");
    const auto size = accessibility.attribute(element, "AXSize");
    if (!position || !size) return std::nullopt;
    const Point* origin = std::get_if<Point>(&*position);
    const Size* extent = std::get_if<Size>(&*size);
    if (!origin || !extent) return std::nullopt;
    // A frame that is not finite is as unreadable as a missing one.
    if (!std::isfinite(origin->x) || !std::isfinite(origin->y) || !std::isfinite(extent->width) ||
        !std::isfinite(extent->height)) {
        return std::nullopt;
    }
    if (extent->width < minimumProbeSide || extent->height < minimumProbeSide) return std::nullopt;
    return Rect{origin->x, origin->y, extent->width, extent->height};
}

bool isRailStandardWindow(const std::string& role, const std::string& subrole, bool minimized,
                          const Rect& frame) {
    return !minimized && role == "AXWindow" && (subrole == "AXStandardWindow" || subrole == "AXDialog") &&
           frame.width >= minimumRailWidth && frame.height >= minimumRailHeight;
}

AXWindowProbe axWindowProbe(Accessibility& accessibility, AccessibilityElement window,
                            const std::vector<AccessibilityElement>& priority, double timeout) {
    accessibility.setMessagingTimeout(window, timeout);
    AXWindowProbe probe;
    probe.element = window;
    probe.role = axRoleString(accessibility, window);
    probe.subrole = accessibility.stringAttribute(window, "AXSubrole").value_or("");
    probe.frame = axWindowFrame(accessibility, window);
    probe.isMinimized = axBool(accessibility, window, "AXMinimized").value_or(false);
    probe.title = accessibility.stringAttribute(window, "AXTitle").value_or("");
    probe.isFocusedOrMain = listed(priority, window);
    return probe;
}

std::vector<AXWindowProbe> axWindowProbes(Accessibility& accessibility, int32_t pid, double timeout,
                                          int32_t ownPID) {
    if (pid <= 0 || pid == ownPID || !accessibility.isTrusted()) return {};
    const auto app = accessibility.applicationElement(pid);
    if (!app) return {};
    accessibility.setMessagingTimeout(*app, timeout);

    std::vector<AccessibilityElement> priority;
    for (const char* name : {"AXFocusedWindow", "AXMainWindow"}) {
        const auto window = accessibility.elementAttribute(*app, name);
        if (window && window->id != 0 && !listed(priority, *window)) priority.push_back(*window);
    }
    std::vector<AccessibilityElement> windows = priority;
    if (const auto all = accessibility.attribute(*app, "AXWindows")) {
        if (const auto* list = std::get_if<std::vector<AccessibilityElement>>(&*all)) {
            for (const auto& window : *list) {
                if (window.id != 0 && !listed(windows, window)) windows.push_back(window);
            }
        }
    }
    std::vector<AXWindowProbe> probes;
    probes.reserve(windows.size());
    for (const auto& window : windows)
        probes.push_back(axWindowProbe(accessibility, window, priority, timeout));
    return probes;
}

}  // namespace tavlin
