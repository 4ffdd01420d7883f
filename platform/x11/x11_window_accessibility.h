#pragma once

#include <memory>

#include "platform/accessibility.h"
#include "platform/accessibility_notifications.h"
#include "platform/accessibility_window_stack.h"

namespace tavlin {

class MainThreadDispatcher;
class X11Displays;

// The accessibility tree of an X session down to its windows, read from EWMH and ICCCM properties.
// Applications are processes (_NET_WM_PID); their windows are their managed normal, dialog and
// utility windows on the current desktop, front to back, minimised ones included. A window element
// has a role and subrole, a title, a frame in global points, its minimised, full-screen, main and
// focused states, the AXRaise action and close, minimise, zoom and full-screen buttons; nothing below
// it can be read and no element is found at a point. A write asks the window manager and returns once
// it has applied it, waiting at most the element's messaging time-out. Trusted while an EWMH window
// manager runs. Title and activation changes are reported on `mainThread` (the installed main-thread
// dispatcher when none is given).
class X11WindowAccessibility final : public Accessibility,
                                     public AccessibilityNotifications,
                                     public AccessibilityWindowStack {
  public:
    explicit X11WindowAccessibility(std::shared_ptr<X11Displays> displays = nullptr,
                                    std::shared_ptr<MainThreadDispatcher> mainThread = nullptr);
    ~X11WindowAccessibility() override;
    X11WindowAccessibility(const X11WindowAccessibility&) = delete;
    X11WindowAccessibility& operator=(const X11WindowAccessibility&) = delete;

    bool isTrusted() override;
    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override;
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override;
    std::optional<int32_t> pid(AccessibilityElement element) override;
    void setMessagingTimeout(AccessibilityElement element, double seconds) override;
    std::optional<AccessibilityValue> attribute(AccessibilityElement element,
                                                const std::string& name) override;
    // A window's attributes come from one read of the window, an application's from one read of its
    // windows.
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

    // From _NET_CLIENT_LIST_STACKING and the windows' outer frames.
    std::optional<StackedWindow> frontWindowAt(Point point) override;
    // From _NET_ACTIVE_WINDOW.
    std::optional<StackedWindow> activeWindow() override;

    // AXFocusedWindowChanged and AXMainWindowChanged (the newly active window) when the active window
    // becomes one of the process's, AXTitleChanged (the window) when one of its windows is renamed.
    uint64_t subscribe(int32_t pid, Callback callback) override;
    void unsubscribe(uint64_t id) override;

    // The element of a window of process `pid`, for tests and callers that know the window; absent
    // when the numbers cannot name one.
    static std::optional<AccessibilityElement> windowElement(int32_t pid, uint32_t window);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
