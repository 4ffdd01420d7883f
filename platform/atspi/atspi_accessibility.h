#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/atspi/window_contents.h"

namespace tavlin {

// The elements inside windows, read over AT-SPI with libatspi. Applications and their top-level
// windows are found through the registry's desktop and matched to processes by pid; everything below
// them is read from the application that owns it. Every call runs on one thread of the backend's own
// (shared by all instances, as libatspi is not thread-safe) and waits at most the element's messaging
// time-out for its application; the caller waits at most a guard above that. An application that
// lets a call time out is remembered as slow for a few seconds and reads as absent meanwhile, so that
// a stopped program costs one time-out rather than one per read.
//
// Element ids have their top bit set, which ids of the window level never do, so both share one handle
// space. The handles of the last few thousand elements are kept; an older id reads as absent.
class AtspiAccessibility final : public WindowContents {
  public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    // Whether an id was handed out by this backend (its top bit).
    static bool isOwnElement(AccessibilityElement element);
    bool ownsElement(AccessibilityElement element) const override { return isOwnElement(element); }

    // Whether the accessibility bus answers; when it does not, every read is absent.
    bool isTrusted() override;
    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override;
    // The AT-SPI application element of a process.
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

    std::vector<std::pair<AccessibilityElement, Rect>> windows(int32_t pid) override;
    std::vector<std::pair<AccessibilityElement, Rect>> windowsAt(Point point) override;
    std::optional<AccessibilityElement> elementAtPoint(AccessibilityElement window, Point point,
                                                      double timeout) override;
    std::optional<AccessibilityElement> menuBar(int32_t pid) override;
    std::optional<AccessibilityElement> windowOf(AccessibilityElement element) override;
    // The focused element is the one the process's last focus event named while it keeps the focus,
    // else found from the focused states of the process's windows, active first.
    std::optional<AccessibilityElement> focusedElement(int32_t pid) override;
    std::optional<int32_t> focusedApplication() override;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace tavlin
