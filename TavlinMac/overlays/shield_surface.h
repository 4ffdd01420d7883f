#pragma once

#include <functional>

namespace tavlin {

// The shield's windows, one panel per screen. Main thread only.
class ShieldSurface {
  public:
    virtual ~ShieldSurface() = default;

    // False where no window can cover the screens (no display, an offscreen start).
    virtual bool canCover() const = 0;
    // Called on the main thread for every mouse press on a panel.
    virtual void setOnPress(std::function<void()> onPress) = 0;
    // Closes any panels and makes one per screen, fading them in when `animated`.
    virtual void build(bool animated) = 0;
    // Fades every panel out and closes it.
    virtual void fadeOutAndClose() = 0;
    // Acknowledges a first dismissal press on the panel that shows the centre ring.
    virtual void acknowledgePress() = 0;
};

}  // namespace tavlin
