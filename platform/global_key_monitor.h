#pragma once

#include <functional>

namespace tavlin {

// Key presses anywhere on the desktop, whichever program has the focus. Presses are only observed:
// they still reach the program that receives them.
class GlobalKeyMonitor {
  public:
    // Called on a thread of the monitor's own, once per key press.
    using OnKeyPress = std::function<void()>;

    virtual ~GlobalKeyMonitor() = default;

    // Starts reporting presses to `callback`, replacing an earlier one; false when presses cannot be
    // observed here (no display, no input extension).
    virtual bool start(OnKeyPress callback) = 0;
    // Stops reporting; once it returns the callback is not called again.
    virtual void stop() = 0;
};

}  // namespace tavlin
