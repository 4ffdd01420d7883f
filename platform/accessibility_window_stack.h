#pragma once

#include <optional>

#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace tavlin {

// How the windows of an accessibility tree's window level overlap.
class AccessibilityWindowStack {
  public:
    virtual ~AccessibilityWindowStack() = default;

    // The frontmost window element whose frame holds a global point, by the window manager's
    // stacking order; minimised windows and those of other desktops lie nowhere.
    virtual std::optional<AccessibilityElement> frontWindowAt(Point point) = 0;
};

}  // namespace tavlin
