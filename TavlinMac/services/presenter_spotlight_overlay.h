#pragma once

#include "kit/packet.h"

namespace tavlin {

// The spotlight or laser dot a phone points with.
class PresenterSpotlightOverlay {
  public:
    virtual ~PresenterSpotlightOverlay() = default;

    // Shows or moves the pointer at a normalized point, or removes it for `hidden`; returns at once.
    virtual void update(CVPresenterPointerMode mode, float x, float y) = 0;
    // Main thread: closes the spotlight panel.
    virtual void hide() = 0;
};

}  // namespace tavlin
