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

template <class T>
const T* as(const std::optional<AccessibilityValue>& value) {
    return value ? std::get_if<T>(&*value) : nullptr;
}

std::string textOf(const std::optional<AccessibilityValue>& value) {
    const auto* text = as<std::string>(value);
    return text ? *text : std::string();
}

std::optional<bool> boolOf(const std::optional<AccessibilityValue>& value) {
    if (const bool* truth = as<bool>(value)) return *truth;
    if (const double* number = as<double>(value)) return *number != 0;
    return std::nullopt;
}

std::optional<Rect> frameOf(const std::optional<AccessibilityValue>& position,
                            const std::optional<AccessibilityValue>& size) {
    const Point* origin = as<Point>(position);
    const Size* extent = as<Size>(size);
    if (!origin || !extent) return std::nullopt;
    // A frame that is not finite is as unreadable as a missing one.
    if (!std::isfinite(origin->x) || !std::isfinite(origin->y) || !std::isfinite(extent->width) ||
        !std::isfinite(extent->height)) {
        return std::nullopt;
    }
    if (extent->width < minimumProbeSide || extent->height < minimumProbeSide) return std::nullopt;
    return Rect{origin->x, origin->y, extent->width, extent->height};
}

}  // namespace

std::string axRoleString(Accessibility& accessibility, AccessibilityElement element) {
    return accessibility.stringAttribute(element, "AXRole").value_or("");
}

std::optional<bool> axBool(Accessibility& accessibility, AccessibilityElement element,
                           const std::string& name) {
    return boolOf(accessibility.attribute(element, name));
}

std::optional<Rect> axWindowFrame(Accessibility& accessibility, AccessibilityElement element) {
    // Asked together, so a service answers both from one read of the window.
    const auto values = accessibility.attributes(element, {"AXPosition", "AXSize"});
    if (values.size() != 2) return std::nullopt;
    return frameOf(values[0], values[1]);
}

bool isRailStandardWindow(const std::string& role, const std::string& subrole, bool minimized,
                          const Rect& frame) {
    return !minimized && role == "AXWindow" && (subrole == "AXStandardWindow" || subrole == "AXDialog") &&
           frame.width >= minimumRailWidth && frame.height >= minimumRailHeight;
}

AXWindowProbe axWindowProbe(Accessibility& accessibility, AccessibilityElement window,
                            const std::vector<AccessibilityElement>& priority, double timeout) {
    accessibility.setMessagingTimeout(window, timeout);
    // Asked together: the service may answer them all from one exchange with the window's owner.
    const auto values = accessibility.attributes(
        window, {"AXRole", "AXSubrole", "AXPosition", "AXSize", "AXMinimized", "AXTitle"});
    AXWindowProbe probe;
    probe.element = window;
    if (values.size() != 6) return probe;
    probe.role = textOf(values[0]);
    probe.subrole = textOf(values[1]);
    probe.frame = frameOf(values[2], values[3]);
    probe.isMinimized = boolOf(values[4]).value_or(false);
    probe.title = textOf(values[5]);
    probe.isFocusedOrMain = listed(priority, window);
    return probe;
}

std::vector<AXWindowProbe> axWindowProbes(Accessibility& accessibility, int32_t pid, double timeout,
                                          int32_t ownPID) {
    if (pid <= 0 || pid == ownPID || !accessibility.isTrusted()) return {};
    const auto app = accessibility.applicationElement(pid);
    if (!app) return {};
    accessibility.setMessagingTimeout(*app, timeout);

    const auto values = accessibility.attributes(*app, {"AXFocusedWindow", "AXMainWindow", "AXWindows"});
    if (values.size() != 3) return {};
    std::vector<AccessibilityElement> priority;
    for (const auto* value : {&values[0], &values[1]}) {
        const auto* window = as<AccessibilityElement>(*value);
        if (window && window->id != 0 && !listed(priority, *window)) priority.push_back(*window);
    }
    std::vector<AccessibilityElement> windows = priority;
    if (const auto* list = as<std::vector<AccessibilityElement>>(values[2])) {
        for (const auto& window : *list) {
            if (window.id != 0 && !listed(windows, window)) windows.push_back(window);
        }
    }
    std::vector<AXWindowProbe> probes;
    probes.reserve(windows.size());
    for (const auto& window : windows)
        probes.push_back(axWindowProbe(accessibility, window, priority, timeout));
    return probes;
}

}  // namespace tavlin
