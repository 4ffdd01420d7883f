#include "platform/atspi/layered_accessibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavlin {

namespace {

// Title bar and borders a window manager draws around a program's own window.
constexpr double decorationAllowance = 64;

const std::vector<std::string> windowButtons = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton",
                                                "AXFullScreenButton"};

template <class T>
const T* as(const std::optional<AccessibilityValue>& value) {
    return value ? std::get_if<T>(&*value) : nullptr;
}
template <class T>
const T* as(const std::optional<AccessibilityValue>&& value) = delete;

std::optional<Rect> frameOf(const std::optional<AccessibilityValue>& position,
                            const std::optional<AccessibilityValue>& size) {
    const Point* p = as<Point>(position);
    const Size* s = as<Size>(size);
    if (!p || !s) return std::nullopt;
    return Rect{p->x, p->y, s->width, s->height};
}

}  // namespace

std::optional<AccessibilityElement> matchingWindow(const Rect& frame,
                                                   const std::vector<std::pair<AccessibilityElement, Rect>>& candidates) {
    const Rect widened{frame.x - decorationAllowance, frame.y - decorationAllowance,
                       frame.width + 2 * decorationAllowance, frame.height + 2 * decorationAllowance};
    std::optional<AccessibilityElement> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [element, rect] : candidates) {
        if (!widened.containsInclusive(rect.center())) continue;
        const double distance = std::abs(rect.x - frame.x) + std::abs(rect.y - frame.y) +
                                std::abs(rect.width - frame.width) + std::abs(rect.height - frame.height);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = element;
        }
    }
    return best;
}

LayeredAccessibility::LayeredAccessibility(std::shared_ptr<Accessibility> windowLevel,
                                           std::shared_ptr<AccessibilityNotifications> windowNotifications,
                                           std::shared_ptr<WindowContents> contents,
                                           std::shared_ptr<AccessibilityWindowStack> stack)
    : windows_(std::move(windowLevel)),
      notifications_(std::move(windowNotifications)),
      contents_(std::move(contents)),
      stack_(std::move(stack)) {}

Accessibility& LayeredAccessibility::owner(AccessibilityElement element) {
    return contents_->ownsElement(element) ? static_cast<Accessibility&>(*contents_) : *windows_;
}

bool LayeredAccessibility::isTrusted() { return windows_->isTrusted(); }

std::optional<AccessibilityElement> LayeredAccessibility::elementAtPoint(Point point, double timeout) {
    if (!stack_) {
        if (auto inside = contents_->elementAtPoint(point, timeout)) return inside;
        return windows_->elementAtPoint(point, timeout);
    }
    if (const std::optional<AccessibilityElement> window = contentsWindowAt(point))
        if (auto inside = contents_->elementAtPoint(*window, point, timeout)) return inside;
    return windows_->elementAtPoint(point, timeout);
}

std::optional<AccessibilityElement> LayeredAccessibility::contentsWindowAt(Point point) {
    const std::vector<std::pair<AccessibilityElement, Rect>> candidates = contents_->windowsAt(point);
    if (candidates.empty()) return std::nullopt;
    const std::optional<StackedWindow> front = stack_->frontWindowAt(point);
    // Over no window the window manager stacks (the desktop, a panel), only what the contents say.
    if (!front) return candidates.front().first;
    // Only the front program's windows: another program's window there lies behind it.
    std::vector<std::pair<AccessibilityElement, Rect>> own;
    for (const auto& candidate : candidates)
        if (contents_->pid(candidate.first) == front->pid) own.push_back(candidate);
    const std::optional<AccessibilityElement> matched = matchingWindow(front->frame, own);
    // A window of that program the window manager does not stack (a pop-up menu) lies above it.
    std::optional<std::vector<AccessibilityElement>> stacked;  // read once, when first needed
    for (const auto& [window, rect] : own) {
        if (window == matched) continue;
        if (!stacked) stacked = windowsStoodFor(front->pid);
        if (std::find(stacked->begin(), stacked->end(), window) == stacked->end()) return window;
    }
    return matched;
}

std::vector<AccessibilityElement> LayeredAccessibility::windowsStoodFor(int32_t pid) {
    const auto inners = contents_->windows(pid);
    std::vector<AccessibilityElement> found;
    for (const auto& [outer, frame] : windowLevelWindows(pid))
        if (const std::optional<AccessibilityElement> inner = matchingWindow(frame, inners)) found.push_back(*inner);
    return found;
}

std::optional<AccessibilityElement> LayeredAccessibility::systemWideElement() {
    if (auto own = windows_->systemWideElement()) return own;
    if (!windows_->isTrusted()) return std::nullopt;
    return systemWide;
}

std::optional<AccessibilityValue> LayeredAccessibility::systemWideAttribute(const std::string& name) {
    if (name == "AXRole") return std::string("AXSystemWide");
    if (name != "AXFocusedApplication" && name != "AXFocusedUIElement") return std::nullopt;
    // The window manager knows which program has the keyboard; the contents only know the programs
    // that publish a tree, and a focused state may outlive its window's activation.
    std::optional<int32_t> pid;
    if (stack_) {
        if (const std::optional<StackedWindow> active = stack_->activeWindow()) pid = active->pid;
    } else {
        pid = contents_->focusedApplication();
    }
    if (!pid) return std::nullopt;
    std::optional<AccessibilityElement> found =
        name == "AXFocusedApplication" ? windows_->applicationElement(*pid) : contents_->focusedElement(*pid);
    if (!found) return std::nullopt;
    return *found;
}

std::optional<AccessibilityElement> LayeredAccessibility::applicationElement(int32_t pid) {
    return windows_->applicationElement(pid);
}

std::optional<int32_t> LayeredAccessibility::pid(AccessibilityElement element) {
    if (element == systemWide) return std::nullopt;
    return owner(element).pid(element);
}

void LayeredAccessibility::setMessagingTimeout(AccessibilityElement element, double seconds) {
    owner(element).setMessagingTimeout(element, seconds);
}

bool LayeredAccessibility::joined(const std::string& name) {
    return name == "AXChildren" || name == "AXMenuBar" || name == "AXFocusedUIElement";
}

bool LayeredAccessibility::joinedInside(const std::string& name) {
    return name == "AXParent" || name == "AXWindow" || name == "AXTopLevelUIElement";
}

std::optional<AccessibilityValue> LayeredAccessibility::attribute(AccessibilityElement element,
                                                                  const std::string& name) {
    if (element == systemWide) return systemWideAttribute(name);
    if (contents_->ownsElement(element)) {
        if (joinedInside(name)) return insideAttribute(element, name);
        return contents_->attribute(element, name);
    }
    if (joined(name)) return windowLevelAttribute(element, name);
    return windows_->attribute(element, name);
}

std::vector<std::optional<AccessibilityValue>> LayeredAccessibility::attributes(AccessibilityElement element,
                                                                                const std::vector<std::string>& names) {
    if (element == systemWide) return Accessibility::attributes(element, names);
    const bool inside = contents_->ownsElement(element);
    for (const std::string& name : names)
        if (inside ? joinedInside(name) : joined(name)) return Accessibility::attributes(element, names);
    return owner(element).attributes(element, names);
}

std::optional<AccessibilityValue> LayeredAccessibility::windowLevelAttribute(AccessibilityElement element,
                                                                             const std::string& name) {
    std::optional<AccessibilityValue> own = windows_->attribute(element, name);
    const std::optional<int32_t> pid = windows_->pid(element);
    if (!pid) return own;
    const std::optional<AccessibilityValue> roleValue = windows_->attribute(element, "AXRole");
    const auto* role = as<std::string>(roleValue);
    if (!role) return own;
    if (*role == "AXApplication") {
        if (name == "AXMenuBar") {
            if (auto bar = contents_->menuBar(*pid)) return *bar;
        } else if (name == "AXFocusedUIElement") {
            if (auto focused = contents_->focusedElement(*pid)) return *focused;
        }
        return own;
    }
    if (*role != "AXWindow" || name != "AXChildren") return own;
    const std::optional<AccessibilityElement> inner = innerWindow(element);
    if (!inner) return own;
    const std::optional<AccessibilityValue> innerValue = contents_->attribute(*inner, "AXChildren");
    const auto* innerChildren = as<std::vector<AccessibilityElement>>(innerValue);
    if (!innerChildren) return own;
    std::vector<AccessibilityElement> all;
    if (const auto* ownChildren = as<std::vector<AccessibilityElement>>(own)) {
        all = *ownChildren;
    } else {
        // A window level that lists no children still names the window's buttons.
        for (const auto& button : windows_->attributes(element, windowButtons))
            if (const auto* found = as<AccessibilityElement>(button); found && found->id != 0) all.push_back(*found);
    }
    all.insert(all.end(), innerChildren->begin(), innerChildren->end());
    return all;
}

std::optional<AccessibilityValue> LayeredAccessibility::insideAttribute(AccessibilityElement element,
                                                                        const std::string& name) {
    const std::optional<AccessibilityElement> window = contents_->windowOf(element);
    if (name == "AXParent") {
        // Only the top-level elements have a parent on the window level.
        if (!window || *window != element) return contents_->attribute(element, name);
    } else if (!window) {
        return std::nullopt;
    }
    if (auto outer = outerWindow(*window)) return *outer;
    if (name == "AXParent") return contents_->attribute(element, name);
    return *window;
}

std::vector<std::pair<AccessibilityElement, Rect>> LayeredAccessibility::windowLevelWindows(int32_t pid) {
    std::vector<std::pair<AccessibilityElement, Rect>> framed;
    const std::optional<AccessibilityElement> app = windows_->applicationElement(pid);
    if (!app) return framed;
    const std::optional<AccessibilityValue> outerValue = windows_->attribute(*app, "AXWindows");
    const auto* outers = as<std::vector<AccessibilityElement>>(outerValue);
    if (!outers) return framed;
    for (const AccessibilityElement outer : *outers) {
        const auto read = windows_->attributes(outer, {"AXPosition", "AXSize"});
        if (auto frame = frameOf(read[0], read[1])) framed.emplace_back(outer, *frame);
    }
    return framed;
}

std::optional<AccessibilityElement> LayeredAccessibility::outerWindow(AccessibilityElement innerWindow) {
    const std::optional<int32_t> pid = contents_->pid(innerWindow);
    if (!pid) return std::nullopt;
    const auto values = contents_->attributes(innerWindow, {"AXPosition", "AXSize"});
    const std::optional<Rect> frame = frameOf(values[0], values[1]);
    if (!frame) return std::nullopt;
    return matchingWindow(*frame, windowLevelWindows(*pid));
}

std::optional<AccessibilityElement> LayeredAccessibility::innerWindow(AccessibilityElement outerWindow) {
    const std::optional<int32_t> pid = windows_->pid(outerWindow);
    if (!pid) return std::nullopt;
    const auto read = windows_->attributes(outerWindow, {"AXPosition", "AXSize"});
    const std::optional<Rect> frame = frameOf(read[0], read[1]);
    if (!frame) return std::nullopt;
    return matchingWindow(*frame, contents_->windows(*pid));
}

std::optional<AccessibilityValue> LayeredAccessibility::parameterizedAttribute(AccessibilityElement element,
                                                                               const std::string& name,
                                                                               const AccessibilityValue& parameter) {
    return owner(element).parameterizedAttribute(element, name, parameter);
}

bool LayeredAccessibility::isAttributeSettable(AccessibilityElement element, const std::string& name) {
    return owner(element).isAttributeSettable(element, name);
}

bool LayeredAccessibility::setAttribute(AccessibilityElement element, const std::string& name,
                                        const AccessibilityValue& value) {
    return owner(element).setAttribute(element, name, value);
}

std::vector<std::string> LayeredAccessibility::actionNames(AccessibilityElement element) {
    return owner(element).actionNames(element);
}

bool LayeredAccessibility::performAction(AccessibilityElement element, const std::string& name) {
    return owner(element).performAction(element, name);
}

uint64_t LayeredAccessibility::subscribe(int32_t pid, Callback callback) {
    return notifications_->subscribe(pid, std::move(callback));
}

void LayeredAccessibility::unsubscribe(uint64_t id) { notifications_->unsubscribe(id); }

}  // namespace tavlin
