#pragma once

#include <cstdint>

namespace tavlin {

// What the window manager is told about one of this program's own top-level windows before it is
// first shown. Main thread.
class WindowHints {
  public:
    virtual ~WindowHints() = default;
    // The window shows on every desktop and above ordinary windows; false when the hints could not be
    // set (no display). Call it between creating the native window and showing it.
    virtual bool keepOnEveryDesktopAbove(uint64_t nativeWindow) = 0;
};

}  // namespace tavlin
