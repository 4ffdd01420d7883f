#pragma once

#include <QRect>
#include <QWidget>

namespace tavlin {

// Whether overlay windows can be shown at all: an X display, not the offscreen start.
bool overlayWindowsPossible();

// Sets up a top-level overlay window: frameless, outside the window manager's care, above the
// others, never focused, and click-through when asked. Translucent only with a compositing manager;
// without one the window is opaque and shaped by its owner.
void prepareOverlayWindow(QWidget* window, const QRect& geometry, bool clickThrough, bool translucent);

}  // namespace tavlin
