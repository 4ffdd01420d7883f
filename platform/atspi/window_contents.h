#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/accessibility.h"

namespace tavlin {

// What reads the elements inside windows offers beside the tree itself, for joining it to a window
// level that knows the applications and their windows.
class WindowContents : public Accessibility {
  public:
    // Whether an id was handed out here rather than by the window level.
    virtual bool ownsElement(AccessibilityElement element) const = 0;
    // The top-level windows a process shows, with their frames in global points.
    virtual std::vector<std::pair<AccessibilityElement, Rect>> windows(int32_t pid) = 0;
    // The top-level windows of every process whose frames hold a global point, active ones first.
    virtual std::vector<std::pair<AccessibilityElement, Rect>> windowsAt(Point point) = 0;
    // The deepest element at a global point inside one of those windows.
    virtual std::optional<AccessibilityElement> elementAtPoint(AccessibilityElement window, Point point,
                                                               double timeout) = 0;
    using Accessibility::elementAtPoint;
    // The first menu bar of a process's windows.
    virtual std::optional<AccessibilityElement> menuBar(int32_t pid) = 0;
    // The top-level window an element lies in (itself for a window).
    virtual std::optional<AccessibilityElement> windowOf(AccessibilityElement element) = 0;
    // The focused element of a process.
    virtual std::optional<AccessibilityElement> focusedElement(int32_t pid) = 0;
    // The process that holds the keyboard focus, as far as the contents can tell.
    virtual std::optional<int32_t> focusedApplication() = 0;
};

// The window among `candidates` that stands for a window framed `frame`: the one whose frame is
// closest, among those whose centre lies in `frame` widened by the decorations a window manager adds.
std::optional<AccessibilityElement> matchingWindow(const Rect& frame,
                                                   const std::vector<std::pair<AccessibilityElement, Rect>>& candidates);

}  // namespace tavlin
