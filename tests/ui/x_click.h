#pragma once

namespace tavlin {

// Presses and releases an X pointer button at a root position of the current display, through XTest;
// false when the display or the extension cannot be used. Kept apart from Qt: X11's headers define
// names that Qt's use.
bool xClickAt(int x, int y, unsigned button);

}  // namespace tavlin
