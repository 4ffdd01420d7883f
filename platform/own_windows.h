#pragma once

#include <functional>

namespace tavlin {

enum class OwnWindowCommand { close, minimize, toggleFullScreen };

// This program's own top-level windows. Main thread only.
class OwnWindows {
  public:
    virtual ~OwnWindows() = default;
    // Acts on the active window, else the first visible one that can take focus; false when there is
    // none. `beforeClose` runs just before a window is closed.
    virtual bool perform(OwnWindowCommand command, const std::function<void()>& beforeClose) = 0;
};

}  // namespace tavlin
