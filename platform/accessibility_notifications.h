#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/accessibility.h"

namespace tavlin {

// Change reports of the accessibility tree, per process: the element that changed and the
// notification's name ("AXFocusedWindowChanged", "AXMainWindowChanged", "AXTitleChanged"...).
class AccessibilityNotifications {
  public:
    using Callback = std::function<void(AccessibilityElement element, const std::string& notification)>;

    virtual ~AccessibilityNotifications() = default;
    // Reports about process `pid`, delivered on the main thread; 0 when the process cannot be watched.
    virtual uint64_t subscribe(int32_t pid, Callback callback) = 0;
    // Once it returns the callback is not called again.
    virtual void unsubscribe(uint64_t id) = 0;
};

}  // namespace tavlin
