#pragma once

#include <functional>
#include <memory>

#include "TavlinMac/overlays/frame_surface.h"
#include "platform/displays.h"

namespace tavlin {

// The selection frame's windows in Qt: one override-redirect, click-through window per frame,
// translucent while a compositing manager runs (asked when a window is made), shaped otherwise.
class QtFrameSurface final : public FrameSurface {
  public:
    // `displays` names the display a scale is asked for; `compositing` tells whether windows blend.
    QtFrameSurface(std::shared_ptr<Displays> displays, std::function<bool()> compositing);

    bool canDraw() const override;
    std::unique_ptr<FrameWindow> makeWindow() override;
    std::optional<double> scaleOf(uint32_t displayID) override;
    std::optional<double> mainScale() override;

  private:
    std::shared_ptr<Displays> displays_;
    std::function<bool()> compositing_;
};

}  // namespace tavlin
