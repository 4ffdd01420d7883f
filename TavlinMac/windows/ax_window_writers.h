#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace tavlin {

// Whether the element lets its attribute be set.
bool isAXAttributeSettable(Accessibility& ax, AccessibilityElement element, const std::string& attribute);
// Sets a truth attribute when it is settable; whether the set took.
bool setAXBoolIfSettable(Accessibility& ax, AccessibilityElement element, const std::string& attribute, bool value);
// Presses the button the attribute names (waiting at most `timeout` on it); whether it pressed.
bool pressAXButtonAttribute(Accessibility& ax, AccessibilityElement element, const std::string& attribute,
                            double timeout = 0.35);
// Writes position, size, position again, each only where allowed; results ignored.
void applyWindowFrame(Accessibility& ax, AccessibilityElement window, const Rect& rect, bool sizeSettable,
                      bool positionSettable);

// An application's focused window, else its main window; none when neither is an element.
std::optional<AccessibilityElement> focusedOrMainWindow(Accessibility& ax, AccessibilityElement application);
// A window, a dialog or a sheet: what a grab or a window action may take.
bool isActionableWindowRole(const std::string& role);

// Moves and resizes from `current` to `target` in the order the window can follow inside `area`;
// the frame read back (none when it cannot be read).
std::optional<Rect> applyAXMoveResize(Accessibility& ax, AccessibilityElement window, bool canMove, bool canResize,
                                      const Rect& current, const Rect& target, const Rect& area);
// Resizes to `target`'s size (moving first when the window would leave `visible`), then puts the
// centre back on `anchor` when `recentre`; the frame read back.
std::optional<Rect> applyAXScaled(Accessibility& ax, AccessibilityElement window, Point anchor, bool recentre,
                                  bool canMove, const Rect& current, const Rect& target, const Rect& visible);

}  // namespace tavlin
