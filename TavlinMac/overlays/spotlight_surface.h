#pragma once

#include <optional>

#include "platform/geometry.h"

namespace tavlin {

// The presenter's pointer overlay: one click-through window over the main screen. Coordinates of the
// drawing calls are the window's own (origin at its top left). Main thread only.
class SpotlightSurface {
  public:
    virtual ~SpotlightSurface() = default;

    // The main screen's frame, else the first screen's; none without screens.
    virtual std::optional<Rect> mainScreenFrame() = 0;
    // The frame of the window now shown; none when there is none.
    virtual std::optional<Rect> shownFrame() const = 0;
    // Closes a shown window and opens a new one over `frame`, above the other windows.
    virtual void open(const Rect& frame) = 0;
    // The screen dimmed except for the circle inside `circle`, with a ring around it; no laser dot.
    virtual void drawSpotlight(const Rect& circle) = 0;
    // The laser dot with its halo centred on `centre`; nothing dimmed.
    virtual void drawLaser(Point centre) = 0;
    virtual void close() = 0;
};

}  // namespace tavlin
