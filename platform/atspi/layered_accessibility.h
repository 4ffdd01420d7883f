#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/accessibility_notifications.h"
#include "platform/accessibility_window_stack.h"
#include "platform/atspi/window_contents.h"

namespace tavlin {

// One tree of two readers: the window level answers for applications, their windows and window
// buttons, and `contents` for everything inside a window. A window's children are its own (its buttons)
// followed by those of the contents' window of the same process with the matching frame; an inner
// element's window, and the parent of the contents' top-level elements, are the window level's window.
// An application's menu bar and focused element come from the contents. Both readers' ids share one
// handle space: `contents` says which are its own. Trust, notifications and everything about windows
// stay the window level's, so window actions work without the contents answering.
//
// Where the window level has no system-wide element, the layers give one of their own (an id neither
// reader hands out): its focused application is the window level's application of the process whose
// window is active (as the contents tell it when there is no stack), and its focused element that
// process's.
class LayeredAccessibility final : public Accessibility, public AccessibilityNotifications {
  public:
    // `stack`, when given, tells which window lies in front at a point.
    LayeredAccessibility(std::shared_ptr<Accessibility> windowLevel,
                         std::shared_ptr<AccessibilityNotifications> windowNotifications,
                         std::shared_ptr<WindowContents> contents,
                         std::shared_ptr<AccessibilityWindowStack> stack = nullptr);

    bool isTrusted() override;
    // The contents' element at the point, inside the window the stack puts in front there (or a
    // pop-up of its program above it); the window level's when the contents have none. Without a
    // stack, inside the contents' active window there, else any.
    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override;
    std::optional<AccessibilityElement> systemWideElement() override;
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override;
    std::optional<int32_t> pid(AccessibilityElement element) override;
    void setMessagingTimeout(AccessibilityElement element, double seconds) override;
    std::optional<AccessibilityValue> attribute(AccessibilityElement element,
                                                const std::string& name) override;
    std::vector<std::optional<AccessibilityValue>> attributes(AccessibilityElement element,
                                                              const std::vector<std::string>& names) override;
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement element,
                                                             const std::string& name,
                                                             const AccessibilityValue& parameter) override;
    bool isAttributeSettable(AccessibilityElement element, const std::string& name) override;
    bool setAttribute(AccessibilityElement element, const std::string& name,
                      const AccessibilityValue& value) override;
    std::vector<std::string> actionNames(AccessibilityElement element) override;
    bool performAction(AccessibilityElement element, const std::string& name) override;

    uint64_t subscribe(int32_t pid, Callback callback) override;
    void unsubscribe(uint64_t id) override;

    // The id of the layers' own system-wide element: the window level's ids carry an element kind in
    // their top three bits and the contents' the top bit, so neither names this one.
    static constexpr AccessibilityElement systemWide{uint64_t(1) << 39};

  private:
    Accessibility& owner(AccessibilityElement element);
    std::optional<AccessibilityValue> systemWideAttribute(const std::string& name);
    // The contents' window in which a point is read.
    std::optional<AccessibilityElement> contentsWindowAt(Point point);
    // The window level's windows of a process with their frames.
    std::vector<std::pair<AccessibilityElement, Rect>> windowLevelWindows(int32_t pid);
    // The contents' windows of a process that some window of the window level stands for.
    std::vector<AccessibilityElement> windowsStoodFor(int32_t pid);
    // Whether the attribute of a window-level element is answered with the contents' help.
    static bool joined(const std::string& name);
    static bool joinedInside(const std::string& name);
    std::optional<AccessibilityValue> windowLevelAttribute(AccessibilityElement element, const std::string& name);
    std::optional<AccessibilityValue> insideAttribute(AccessibilityElement element, const std::string& name);
    // The window level's window standing for a contents' top-level window, and the other way round.
    std::optional<AccessibilityElement> outerWindow(AccessibilityElement innerWindow);
    std::optional<AccessibilityElement> innerWindow(AccessibilityElement outerWindow);

    std::shared_ptr<Accessibility> windows_;
    std::shared_ptr<AccessibilityNotifications> notifications_;
    std::shared_ptr<WindowContents> contents_;
    std::shared_ptr<AccessibilityWindowStack> stack_;
};

}  // namespace tavlin
