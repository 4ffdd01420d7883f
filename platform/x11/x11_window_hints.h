#pragma once

#include <memory>

#include "platform/window_hints.h"

namespace tavlin {

// EWMH hints written on the window while it is still unmapped (`_NET_WM_DESKTOP` all desktops,
// `_NET_WM_STATE` sticky and above, kept beside the states already there), which a window manager
// reads when the window is mapped. Its own connection, opened per call: this runs once per window.
class X11WindowHints final : public WindowHints {
  public:
    bool keepOnEveryDesktopAbove(uint64_t nativeWindow) override;
};

}  // namespace tavlin
