#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/system_ui/ax_search.h"
#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "TavlinMac/windows/action_result.h"
#include "base/serial_queue.h"

namespace tavlin {

// A menu-bar element found by hit-testing, with the point that found it.
struct MenuBarHit {
    AccessibilityElement element;
    Point point;
};

// The system's panels (Control Center, the Notification Center with its banners, the voice
// assistant) found through the menu bar's and the system processes' accessibility trees. The actions
// run one after another on a lane of their own; their bodies run on the main thread, for at most 3 s.
class SystemPanels {
  public:
    explicit SystemPanels(SystemUiDependencies dependencies);

    ActionResult controlCenter();
    ActionResult notificationCenterShow();
    ActionResult notificationCenterHide();

    // The main-thread bodies.
    ActionResult controlCenterOnMain();
    ActionResult notificationCenterShowOnMain();
    ActionResult notificationCenterHideOnMain();

    // Probes; main thread.
    std::optional<AccessibilityElement> findMenuBarExtra(const AXMatcher& matcher);
    std::optional<MenuBarHit> menuBarSafeScan(const AXMatcher& matcher);
    bool pressClockExtra();
    std::optional<AccessibilityElement> notificationCenterWindow();
    bool isNotificationCenterOpen();
    bool containsWidgetEditorButton(AccessibilityElement element, int depth);
    std::optional<AccessibilityElement> findSiriElement(AccessibilityElement element, int depth);
    bool isControlCenterOpen();
    void collectNotificationBanners(AccessibilityElement element, int depth,
                                    std::vector<AccessibilityElement>& list);
    bool dismissBanner(AccessibilityElement banner);

    // Whether a voice-assistant element shows in the Notification Center window; main thread.
    bool siriElementShown();

  private:
    ActionResult onMain(ActionResult (SystemPanels::*body)());
    std::vector<AccessibilityElement> applicationElements(const char* identifier);
    std::vector<AccessibilityElement> windowsOf(AccessibilityElement application);
    bool synthesizedClick(Point point);
    void postEscape();

    SystemUiDependencies deps_;
    std::unique_ptr<SerialQueue> lane_;
};

}  // namespace tavlin
