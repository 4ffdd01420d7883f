#pragma once

#include <cstdint>
#include <optional>

#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace tavlin {

// A window of the window level with what its attributes say of it.
struct StackedWindow {
    AccessibilityElement element;
    int32_t pid = 0;
    Rect frame;  // AXPosition and AXSize

    bool operator==(const StackedWindow&) const = default;
};

// How the windows of an accessibility tree's window level overlap, and which one is active.
class AccessibilityWindowStack {
  public:
    virtual ~AccessibilityWindowStack() = default;

    // The window that has the keyboard focus, of whichever program; absent when none of the listed
    // windows has it.
    virtual std::optional<StackedWindow> activeWindow() = 0;

    // The frontmost window whose frame holds a global point, by the window manager's stacking order;
    // minimised windows and those of other desktops lie nowhere.
    virtual std::optional<StackedWindow> frontWindowAt(Point point) = 0;
};

}  // namespace tavlin
