#pragma once

#include <QPointer>
#include <functional>

#include "TavlinMac/overlays/spotlight_surface.h"

namespace tavlin {

class SpotlightWindow;

// The spotlight and laser as one click-through Qt overlay window over the main screen. Main thread only.
class QtSpotlightSurface final : public SpotlightSurface {
  public:
    // `compositing` tells whether a compositing manager runs now; none counts as no.
    explicit QtSpotlightSurface(std::function<bool()> compositing);
    ~QtSpotlightSurface() override;

    std::optional<Rect> mainScreenFrame() override;
    std::optional<Rect> shownFrame() const override;
    void open(const Rect& frame) override;
    void drawSpotlight(const Rect& circle) override;
    void drawLaser(Point centre) override;
    void close() override;
    // Puts the window back on top of the stack (after another window was raised).
    void raise();

  private:
    std::function<bool()> compositing_;
    QPointer<SpotlightWindow> window_;
    Rect frame_;
};

}  // namespace tavlin
