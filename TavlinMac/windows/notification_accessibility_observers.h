#pragma once

#include <memory>

#include "TavlinMac/windows/front_app_sources.h"
#include "platform/accessibility_notifications.h"

namespace tavlin {

// Accessibility observers over a service's per-process change reports. An observer takes
// registrations for AXFocusedWindowChanged, AXMainWindowChanged and AXTitleChanged on elements of its
// own process, and passes on a report when the element it is about, or the process's application
// element, holds a registration of that name: registering on the application covers all its windows.
class NotificationAccessibilityObservers final : public AccessibilityObservers {
  public:
    NotificationAccessibilityObservers(std::shared_ptr<Accessibility> accessibility,
                                       std::shared_ptr<AccessibilityNotifications> notifications);

    std::unique_ptr<AccessibilityObserver> makeObserver(int32_t pid, Callback callback) override;

  private:
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<AccessibilityNotifications> notifications_;
};

}  // namespace tavlin
